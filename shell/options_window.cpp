#include "shell/options_window.h"

#include "board/window/fonts.h"
#include "shell/window_setup.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace shell {

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Options - Tobermix v.0.3 beta"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));

    CheckBox1 = new QCheckBox(QStringLiteral("Show Timer when playing the Sample"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setFont(QFont(board::kTahoma, 9));
    CheckBox1->setGeometry(40, 20, 249, 17);

    // The virtual microphone's part sits between the timer box and "Close": the window is
    // taller (and as wide as its texts need) than the timer box alone wanted.
    CheckBox2 =
        new QCheckBox(QStringLiteral("Send the pads to the virtual microphone \"Tobermix\""), this);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox3 = new QCheckBox(QStringLiteral("Mix my microphone into it"), this);
    CheckBox3->setObjectName("CheckBox3");
    const int width = std::max(351, 40 + CheckBox2->sizeHint().width() + 20);
    CheckBox2->setGeometry(40, 46, width - 60, 17);
    CheckBox3->setGeometry(58, 68, width - 78, 17);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(40, 92, width - 60, 44);
    const auto chosen = [this] {
        CheckBox3->setEnabled(CheckBox2->isChecked());
        emit virtualMicChosen(virtualMicWish());
    };
    connect(CheckBox2, &QCheckBox::clicked, this, chosen);
    connect(CheckBox3, &QCheckBox::clicked, this, chosen);
    CheckBox3->setEnabled(false);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(232, 146, 75, 25);
    placeWindow(*this, {640, 216}, {width, 183}, true);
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

void TForm3::setVirtualMicWish(media::VirtualMicWish wish) {
    CheckBox2->setChecked(wish.send);
    CheckBox3->setChecked(wish.passthrough);
    CheckBox3->setEnabled(wish.send);
}

media::VirtualMicWish TForm3::virtualMicWish() const {
    return {CheckBox2->isChecked(), CheckBox3->isChecked()};
}

void TForm3::showVirtualMic(media::VirtualMicState state) {
    const QString text = virtualMicText(state);
    if (Label1->text() != text)
        Label1->setText(text);
}

QString TForm3::virtualMicText(media::VirtualMicState state) {
    using media::VirtualMicState;
    switch (state) {
    case VirtualMicState::Off:
        return QString();
    case VirtualMicState::Making:
        return QStringLiteral("Making the virtual microphone \"Tobermix\"...");
    case VirtualMicState::Ready:
        return QStringLiteral("Calls and streaming programs can now choose \"Tobermix\" as "
                              "their microphone.");
    case VirtualMicState::VoiceMissing:
        return QStringLiteral("Your microphone cannot be recorded (is one plugged in?): "
                              "\"Tobermix\" carries the pads only.");
    case VirtualMicState::Unsupported:
        return QStringLiteral("No virtual microphone here: it needs PipeWire or PulseAudio, and "
                              "the sound goes out through SDL. The pads still play here.");
    case VirtualMicState::Refused:
        return QStringLiteral("The sound server refused to make the virtual microphone. The "
                              "pads still play here.");
    case VirtualMicState::NoServer:
        return QStringLiteral("No sound server answers, so there is no virtual microphone yet; "
                              "it comes with the server.");
    }
    return QString();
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
