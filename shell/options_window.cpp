// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/options_window.h"

#include "board/window/fonts.h"
#include "shell/window_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace shell {

// The controls are placed by hand from top to bottom, without a layout. Each part's position
// follows from the one above it, so a change in height must be carried down to the window's size
// at the end.
OptionsWindow::OptionsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Options - Tobermix v.0.3 beta"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));

    m_showTimerBox = new QCheckBox(QStringLiteral("Show Timer when playing the Sample"), this);
    m_showTimerBox->setObjectName("CheckBox1");
    m_showTimerBox->setFont(QFont(board::kTahoma, 9));
    m_showTimerBox->setGeometry(40, 20, 249, 17);

    // The virtual microphone's part sits between the timer box and "Close": the window is
    // taller (and as wide as its texts need) than the timer box alone wanted.
    m_sendToVirtualMicBox =
        new QCheckBox(QStringLiteral("Send the pads to the virtual microphone \"Tobermix\""), this);
    m_sendToVirtualMicBox->setObjectName("CheckBox2");
    m_mixUserMicBox = new QCheckBox(QStringLiteral("Mix my microphone into it"), this);
    m_mixUserMicBox->setObjectName("CheckBox3");
    // The width follows the longest check box: 40 to its left and 20 to its right, but at least
    // 351. A size hint of 300 gives 360, one of 280 would give 340 and so becomes 351.
    const int width = std::max(351, 40 + m_sendToVirtualMicBox->sizeHint().width() + 20);
    m_sendToVirtualMicBox->setGeometry(40, 46, width - 60, 17);
    // Indented by 18 under the box it depends on, with the same right edge: at width 360 both end
    // at 340.
    m_mixUserMicBox->setGeometry(58, 68, width - 78, 17);
    // Which microphone is mixed in: the desktop's default unless one is chosen.
    auto* microphoneLabel = new QLabel(QStringLiteral("&From:"), this);
    microphoneLabel->setObjectName("Label6");
    microphoneLabel->setGeometry(76, 92, 40, 17);
    m_microphoneBox = new QComboBox(this);
    m_microphoneBox->setObjectName("ComboBox1");
    m_microphoneBox->setGeometry(116, 90, width - 136, 21);
    m_microphoneBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    microphoneLabel->setBuddy(m_microphoneBox);
    // No microphones are known yet, so this leaves the default entry alone in the box, and
    // virtualMicWish() has something to read from the start.
    fillMicrophoneBox();
    m_virtualMicStateLabel = new QLabel(this);
    m_virtualMicStateLabel->setObjectName("Label1");
    m_virtualMicStateLabel->setWordWrap(true);
    m_virtualMicStateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_virtualMicStateLabel->setGeometry(40, 116, width - 60, 44);
    // The three controls share this handler, and each sends the whole wish rather than the one
    // part that changed. It is bound to clicked and activated, which setChecked() and
    // setCurrentIndex() do not raise, so setVirtualMicWish() stays silent.
    const auto chosen = [this] {
        enableMicrophoneChoice();
        emit virtualMicChosen(virtualMicWish());
    };
    connect(m_sendToVirtualMicBox, &QCheckBox::clicked, this, chosen);
    connect(m_mixUserMicBox, &QCheckBox::clicked, this, chosen);
    connect(m_microphoneBox, &QComboBox::activated, this, chosen);
    enableMicrophoneChoice();

    // Keys that work while another program has the keyboard, below the microphone's part.
    m_fireFromOtherProgramsBox =
        new QCheckBox(QStringLiteral("Fire the pads from other programs"), this);
    m_fireFromOtherProgramsBox->setObjectName("CheckBox4");
    m_keysButton = new QPushButton(QStringLiteral("Keys..."), this);
    m_keysButton->setObjectName("Button2");
    m_keysButton->setAutoDefault(false);
    m_keysButton->setGeometry(width - 95, 161, 75, 23);
    // The box ends at width - 100, 5 before the "Keys..." button that begins at width - 95.
    m_fireFromOtherProgramsBox->setGeometry(40, 164, width - 140, 17);
    connect(m_keysButton, &QPushButton::clicked, this, &OptionsWindow::keysWindowWanted);
    m_globalKeysLabel = new QLabel(this);
    m_globalKeysLabel->setObjectName("Label2");
    m_globalKeysLabel->setWordWrap(true);
    m_globalKeysLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_globalKeysLabel->setGeometry(40, 184, width - 60, 30);
    connect(m_fireFromOtherProgramsBox, &QCheckBox::clicked, this,
            &OptionsWindow::fireFromOtherProgramsChosen);

    // The levels start at 220 and take three rows of 24 and a check box of 22, so 314 comes back.
    // The loudness box then sits at 316, "Close" at 342, and the window is 379 high.
    const int levelsBottom = addLevels(220, width);
    m_evenLoudnessBox = new QCheckBox(QStringLiteral("&Even out the pads' loudness"), this);
    m_evenLoudnessBox->setObjectName("CheckBox6");
    m_evenLoudnessBox->setGeometry(40, levelsBottom + 2, width - 60, 17);
    connect(m_evenLoudnessBox, &QCheckBox::clicked, this, &OptionsWindow::evenLoudnessChosen);
    const int bottom = levelsBottom + 22;

    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName("Button1");
    m_closeButton->setGeometry(232, bottom + 6, 75, 25);
    placeWindow(*this, {640, 216}, {width, bottom + 43}, true);
    // A push button in a dialog is auto-default unless told otherwise. With that off for every
    // button here, Enter in a level box does not close the window.
    m_closeButton->setAutoDefault(false);
    m_closeButton->setDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    // The pad controller has a window of its own; its button sits left of "Close".
    m_midiButton = new QPushButton(QStringLiteral("MIDI controller..."), this);
    // No click handler is connected here, unlike for "Keys...": the button is reached through
    // midiButton().
    m_midiButton->setObjectName("MidiButton");
    m_midiButton->setGeometry(40, bottom + 6, 120, 25);
    m_midiButton->setAutoDefault(false);
    // "Close" stays last in the tab order: Shift+Tab from the first box reaches it.
    setTabOrder(m_midiButton, m_closeButton);

    // Ticks the timer box only. The other check boxes stay unticked until the setters are called.
    setDefaults();
}

// Makes one labelled box for each table row, then the check box below them, and returns the y
// where the next part may begin. It must run before levels() or setLevels(), which use all four
// controls.
int OptionsWindow::addLevels(int top, int width) {
    struct Row {
        const char* label;
        const char* labelName;
        const char* boxName;
        // A pointer to member: it tells the loop which of the window's fields receives the box
        // made for this row.
        QDoubleSpinBox* OptionsWindow::*box;
    };
    // clang-format off
    static constexpr Row kRows[] = {
        {"Pads on the &speakers:",          "Label3", "SpinBox1", &OptionsWindow::m_speakersLevelBox},
        {"Pads on the mi&crophone:",        "Label4", "SpinBox2", &OptionsWindow::m_micPadsLevelBox},
        {"My &voice on the microphone:",    "Label5", "SpinBox3", &OptionsWindow::m_voiceLevelBox},
    };
    // clang-format on
    int y = top;
    for (const Row& row : kRows) {
        auto* label = new QLabel(QString::fromUtf8(row.label), this);
        label->setObjectName(row.labelName);
        label->setGeometry(40, y + 2, width - 160, 17);
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(row.boxName);
        // The limits and decimals are set before valueChanged is connected. Setting them can
        // change the value, and the handler's levels() would then read boxes that do not exist
        // yet.
        box->setRange(RouteLevels::kLowestDb, RouteLevels::kHighestDb);
        box->setDecimals(1);
        box->setSingleStep(0.5);
        box->setSuffix(QStringLiteral(" dB"));
        box->setKeyboardTracking(false); // one change when typing ends, not one a digit
        box->setGeometry(width - 110, y, 90, 21);
        label->setBuddy(box);
        // valueChanged also comes from setValue(), not only from the user, which is why
        // setLevels() has to block it. The signal carries all the levels, whichever box changed.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { emit levelsChosen(levels()); });
        this->*row.box = box;
        y += 24;
    }
    m_padsOnlyOnMicBox = new QCheckBox(QStringLiteral("Pads &only on the microphone"), this);
    m_padsOnlyOnMicBox->setObjectName("CheckBox5");
    m_padsOnlyOnMicBox->setGeometry(40, y + 2, width - 60, 17);
    connect(m_padsOnlyOnMicBox, &QCheckBox::clicked, this, [this] { emit levelsChosen(levels()); });
    return y + 22;
}

void OptionsWindow::setLevels(const RouteLevels& levels) {
    // Without the blockers each setValue() could send levelsChosen with a mix of new and old
    // levels. The check box needs none, since it is connected to clicked, which setChecked() does
    // not raise.
    const QSignalBlocker speakers(m_speakersLevelBox);
    const QSignalBlocker micPads(m_micPadsLevelBox);
    const QSignalBlocker voice(m_voiceLevelBox);
    // The box rounds to one decimal and keeps to its range, so levels() may return something else
    // than was set: -3.26, if within range, comes back as -3.3.
    m_speakersLevelBox->setValue(levels.speakersDb);
    m_micPadsLevelBox->setValue(levels.micPadsDb);
    m_voiceLevelBox->setValue(levels.voiceDb);
    m_padsOnlyOnMicBox->setChecked(levels.micOnly);
}

RouteLevels OptionsWindow::levels() const {
    // The values are matched by position, and the first three are all doubles. Swapping two of
    // them would still compile and send a level to the wrong place.
    return {m_speakersLevelBox->value(), m_micPadsLevelBox->value(), m_voiceLevelBox->value(),
            m_padsOnlyOnMicBox->isChecked()};
}

// Only a click is connected to evenLoudnessChosen, so setting the box from code does not report
// back. setFireFromOtherPrograms() relies on the same.
void OptionsWindow::setEvenLoudness(bool on) {
    m_evenLoudnessBox->setChecked(on);
}

void OptionsWindow::setFireFromOtherPrograms(bool on) {
    m_fireFromOtherProgramsBox->setChecked(on);
}

void OptionsWindow::showGlobalKeys(const QString& text) {
    m_globalKeysLabel->setText(text);
}

void OptionsWindow::setDefaults() {
    m_showTimerBox->setChecked(true);
}

bool OptionsWindow::showTimer() const {
    return m_showTimerBox->isChecked();
}

void OptionsWindow::setVirtualMicWish(const media::VirtualMicWish& wish) {
    m_sendToVirtualMicBox->setChecked(wish.send);
    m_mixUserMicBox->setChecked(wish.passthrough);
    // The name must be stored before the box is filled, because fillMicrophoneBox() selects by it.
    // The enabling comes last, as it depends on both ticks.
    m_chosenMicrophone = QString::fromStdString(wish.microphone);
    fillMicrophoneBox();
    enableMicrophoneChoice();
}

// Reads the ticks whether or not their boxes are enabled, so "mix my microphone" stays in the wish
// while sending is off. The microphone is the entry's data, not its text, which may end in "(not
// there)".
media::VirtualMicWish OptionsWindow::virtualMicWish() const {
    return {m_sendToVirtualMicBox->isChecked(), m_mixUserMicBox->isChecked(),
            m_microphoneBox->currentData().toString().toStdString()};
}

// Each choice depends on the one above it: the mix box on sending, the microphone on both. Only
// the enabling changes; ticks and selection are kept for when sending is turned on again.
void OptionsWindow::enableMicrophoneChoice() {
    m_mixUserMicBox->setEnabled(m_sendToVirtualMicBox->isChecked());
    m_microphoneBox->setEnabled(m_sendToVirtualMicBox->isChecked() && m_mixUserMicBox->isChecked());
}

void OptionsWindow::showMicrophones(const std::vector<media::Microphone>& microphones) {
    // The user's choice stays while the list changes under it; once the user picks another,
    // that is the choice.
    if (microphones == m_microphones)
        return;
    // A pick by the user lives only in the box until now, and filling clears the box, so it has to
    // be read first. A chosen microphone that vanishes becomes the "(not there)" entry, whose data
    // is still its name, and turns into an ordinary entry when it returns.
    m_chosenMicrophone = m_microphoneBox->currentData().toString();
    m_microphones = microphones;
    fillMicrophoneBox();
}

void OptionsWindow::fillMicrophoneBox() {
    // Clearing and refilling moves the current index several times; listeners should not hear of
    // these steps.
    const QSignalBlocker blocker(m_microphoneBox);
    m_microphoneBox->clear();
    m_microphoneBox->addItem(QStringLiteral("The desktop's default microphone"), QString());
    // An empty name stands for the default, which is the entry just added, so it counts as found.
    bool chosenThere = m_chosenMicrophone.isEmpty();
    for (const media::Microphone& microphone : m_microphones) {
        const QString name = QString::fromStdString(microphone.name);
        m_microphoneBox->addItem(QString::fromStdString(microphone.description), name);
        // The tooltip shows the server's name, which tells two microphones with the same
        // description apart.
        m_microphoneBox->setItemData(m_microphoneBox->count() - 1, name, Qt::ToolTipRole);
        chosenThere = chosenThere || name == m_chosenMicrophone;
    }
    // Unplugged, or the server has not listed it yet: kept, and the voice comes from the
    // default meanwhile.
    if (!chosenThere)
        m_microphoneBox->addItem(m_chosenMicrophone + QStringLiteral(" (not there)"),
                                 m_chosenMicrophone);
    // findData() gives -1 when nothing matches, and an index of -1 would leave the box blank, so
    // 0, the default entry, is the lowest allowed.
    m_microphoneBox->setCurrentIndex(std::max(0, m_microphoneBox->findData(m_chosenMicrophone)));
}

void OptionsWindow::showVirtualMic(media::VirtualMicState state) {
    const QString text = virtualMicText(state);
    // Repeated calls with the same state leave the label alone.
    if (m_virtualMicStateLabel->text() != text)
        m_virtualMicStateLabel->setText(text);
}

QString OptionsWindow::virtualMicText(media::VirtualMicState state) {
    using media::VirtualMicState;
    // There is no default case, so a compiler can warn when a new state is not handled. A value
    // outside the list falls through to the empty text at the end, the same as Off, and leaves the
    // line blank.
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

void OptionsWindow::keyPressEvent(QKeyEvent* event) {
    // "Close" is not the cancel button: Esc leaves the window open.
    if (event->key() == Qt::Key_Escape) {
        // Accepting and returning keeps the key from QDialog, whose own handling of Esc would
        // reject the dialog and hide it.
        event->accept();
        return;
    }
    // Enter clicks the focused button, as everywhere else; "Close" is no auto-default button,
    // so the dialog would not.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The cast gives null for a spin box, a combo box, a check box or no focus at all; Enter
        // then goes on to QDialog, which finds no default button to press.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            event->accept();
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace shell
