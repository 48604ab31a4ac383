#include "shell/options_window.h"

#include "board/fonts.h"
#include "shell/window_setup.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

namespace shell {

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Options - Tobermix v.0.3 beta"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));
    placeWindow(*this, {640, 216}, {351, 123}, true);

    CheckBox1 = new QCheckBox(QStringLiteral("Show Timer when playing the Sample"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setFont(QFont(board::kTahoma, 9));
    CheckBox1->setGeometry(40, 20, 249, 17);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(232, 80, 75, 25);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TForm3::FormCreate() {
    CheckBox1->setChecked(true);
}

bool TForm3::showTimer() const {
    return CheckBox1->isChecked();
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    // "Close" is not the cancel button: Esc leaves the window open.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Enter clicks the focused button, as everywhere else; "Close" is no auto-default button,
    // so the dialog would not.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            event->accept();
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace shell
