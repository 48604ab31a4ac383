#include "shell/about_window.h"

#include "board/model/app_texts.h"
#include "board/window/fonts.h"
#include "shell/app_icon.h"
#include "shell/window_setup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace shell {

namespace {

// Labels size themselves to their text from their left edge.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, QPoint at, int points,
                 bool underline = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font(board::kTahoma, points);
    font.setUnderline(underline);
    label->setFont(font);
    label->move(at);
    label->adjustSize();
    return label;
}

} // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName("Form5");
    setWindowTitle(QStringLiteral("About - Tobermix v.0.3 beta"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));
    placeWindow(*this, {688, 233}, {421, 386}, true);

    Label3 = addLabel(this, "Label3", QStringLiteral("Tobermix"), {144, 30}, 16);
    Label1 = new QLabel(QStringLiteral("v. 0.3.0.8 beta"), this);
    Label1->setObjectName("Label1");
    Label1->setFont(QFont(board::kTahoma, 12));
    Label1->setWordWrap(true);
    Label1->setGeometry(160, 61, 145, 19);
    Label6 = addLabel(this, "Label6", board::kWebAddress, {116, 86}, 8, true);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->installEventFilter(this);
    Label5 = addLabel(this, "Label5", board::kCopyrightNotice, {144, 110}, 11);
    Label4 = addLabel(this, "Label4", board::kMakerName, {129, 134}, 12);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(152, 173, 128, 128);
    Image1->setPixmap(QPixmap::fromImage(drawAppIcon(128)));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(296, 322, 89, 41);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Label2 = addLabel(this, "Label2", QStringLiteral("Date - 202212110238"), {41, 335}, 8);
    Button1->setFocus();
}

void TForm5::Button1Click() {
    accept();
}

void TForm5::Label6Click() {
    if (m_openWebPage)
        m_openWebPage();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label6 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label6Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm5::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusWidget() == Button1) {
            event->accept();
            Button1->click();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

} // namespace shell
