// SPDX-License-Identifier: GPL-3.0-or-later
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
    // The size hint depends on the font, so this has to follow setFont; the top-left corner set by
    // move stays put and the label grows right and down.
    label->adjustSize();
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("Form5");
    setWindowTitle(QStringLiteral("About - Tobermix v.0.3 beta"));
    // CustomizeWindowHint drops the default title-bar hints, so only the ones listed here apply: a
    // title, a system menu and a close button, with no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));
    placeWindow(*this, {688, 233}, {421, 386}, true);

    m_nameLabel = addLabel(this, "Label3", QStringLiteral("Tobermix"), {144, 30}, 16);
    m_versionLabel = new QLabel(QStringLiteral("v. 0.3.0.8 beta"), this);
    m_versionLabel->setObjectName("Label1");
    m_versionLabel->setFont(QFont(board::kTahoma, 12));
    m_versionLabel->setWordWrap(true);
    // Unlike the labels from addLabel, this one keeps a fixed 145 by 19 box, so longer text wraps
    // inside it instead of widening the label.
    m_versionLabel->setGeometry(160, 61, 145, 19);
    m_webAddressLabel = addLabel(this, "Label6", board::kWebAddress, {116, 86}, 8, true);
    m_webAddressLabel->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so its mouse events are routed through eventFilter, which
    // recognises the label by this pointer.
    m_webAddressLabel->installEventFilter(this);
    m_copyrightLabel = addLabel(this, "Label5", board::kCopyrightNotice, {144, 110}, 11);
    m_makerLabel = addLabel(this, "Label4", board::kMakerName, {129, 134}, 12);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName("Image1");
    m_iconLabel->setGeometry(152, 173, 128, 128);
    m_iconLabel->setPixmap(QPixmap::fromImage(drawAppIcon(128)));

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName("Button1");
    m_okButton->setGeometry(296, 322, 89, 41);
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
    // press OK from anywhere in the dialog. With both flags off, keyPressEvent decides.
    m_okButton->setAutoDefault(false);
    m_okButton->setDefault(false);
    connect(m_okButton, &QPushButton::clicked, this, [this] { pressOk(); });

    m_dateLabel = addLabel(this, "Label2", QStringLiteral("Date - 202212110238"), {41, 335}, 8);
    // Enter works only while OK has the focus, so it starts there.
    m_okButton->setFocus();
}

void AboutWindow::pressOk() {
    accept();
}

void AboutWindow::openWebPage() {
    // With no handler set, a click on the address does nothing.
    if (m_openWebPage)
        m_openWebPage();
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, since only mouse events may be read as
    // QMouseEvent. Returning true keeps the release from the label itself.
    if (watched == m_webAddressLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openWebPage();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // QDialog would reject and close on Escape; accepting the event here without passing it on
    // keeps the window open.
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusWidget() == m_okButton) {
            event->accept();
            // click() emits clicked, so the keyboard takes the same path through pressOk as the
            // mouse.
            m_okButton->click();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

} // namespace shell
