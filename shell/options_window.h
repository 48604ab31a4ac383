// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/audio_output.h"
#include "shell/settings_file.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace shell {

// The Options window: the timer check box, read by the pads each time one starts, kept for the
// whole run and never saved; below it the two choices of the virtual microphone "Tobermix",
// which whoever owns the window saves, and a line that tells how the microphone stands.
class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    explicit OptionsWindow(QWidget* parent = nullptr);

    void setDefaults();
    bool showTimer() const;

    // The boxes as chosen before (no virtualMicChosen for it).
    void setVirtualMicWish(const media::VirtualMicWish& wish);
    media::VirtualMicWish virtualMicWish() const;
    // The microphones there are to choose the voice's from; the choice stays as it is (shown
    // as "(not there)" when it is not in the list).
    void showMicrophones(const std::vector<media::Microphone>& microphones);
    // Tells how the virtual microphone stands, in the program's words.
    void showVirtualMic(media::VirtualMicState state);
    static QString virtualMicText(media::VirtualMicState state);

    // The controls, for those that click them as the user would.
    QCheckBox* showTimerBox() const { return m_showTimerBox; }
    QCheckBox* sendToVirtualMicBox() const { return m_sendToVirtualMicBox; }
    QCheckBox* mixUserMicBox() const { return m_mixUserMicBox; }
    QComboBox* microphoneBox() const { return m_microphoneBox; }
    QLabel* virtualMicStateLabel() const { return m_virtualMicStateLabel; }
    QPushButton* closeButton() const { return m_closeButton; }
    // "Fire the pads from other programs" and what became of its keys.
    QCheckBox* fireFromOtherProgramsBox() const { return m_fireFromOtherProgramsBox; }
    QLabel* globalKeysLabel() const { return m_globalKeysLabel; }
    QPushButton* keysButton() const { return m_keysButton; }
    void setFireFromOtherPrograms(bool on);
    // "Even out the pads' loudness".
    QCheckBox* evenLoudnessBox() const { return m_evenLoudnessBox; }
    void setEvenLoudness(bool on);
    void showGlobalKeys(const QString& text);
    // Opens the MIDI controller's window, which whoever owns this window makes.
    QPushButton* midiButton() const { return m_midiButton; }

    // The levels of the pads and the voice on the speakers and on "Tobermix" (no levelsChosen
    // for it), as the user sets them.
    void setLevels(const RouteLevels& levels);
    RouteLevels levels() const;
    QDoubleSpinBox* speakersLevelBox() const { return m_speakersLevelBox; }
    QDoubleSpinBox* micPadsLevelBox() const { return m_micPadsLevelBox; }
    QDoubleSpinBox* voiceLevelBox() const { return m_voiceLevelBox; }
    QCheckBox* padsOnlyOnMicBox() const { return m_padsOnlyOnMicBox; }

signals:
    // The user changed one of the virtual microphone's boxes or its microphone.
    void virtualMicChosen(const media::VirtualMicWish& wish);
    // The user turned "Fire the pads from other programs" on or off.
    void fireFromOtherProgramsChosen(bool on);
    // The user turned "Even out the pads' loudness" on or off.
    void evenLoudnessChosen(bool on);
    // The user changed a level or "Pads only on the microphone".
    void levelsChosen(const shell::RouteLevels& levels);
    // "Keys..." beside it: the keys window is wanted.
    void keysWindowWanted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Their object names stay those of the original design: CheckBox1..3, Label1, Button1.
    QCheckBox* m_showTimerBox = nullptr;
    QCheckBox* m_sendToVirtualMicBox = nullptr;   // send the pads to the virtual microphone
    QCheckBox* m_mixUserMicBox = nullptr;         // mix the user's microphone into it
    QComboBox* m_microphoneBox = nullptr;         // which microphone is mixed in
    QLabel* m_virtualMicStateLabel = nullptr;     // how the virtual microphone stands
    std::vector<media::Microphone> m_microphones; // as the box lists them
    QString m_chosenMicrophone;                   // the server's name; empty: the default
    void enableMicrophoneChoice();
    void fillMicrophoneBox();
    QCheckBox* m_fireFromOtherProgramsBox = nullptr;
    QLabel* m_globalKeysLabel = nullptr; // the keys, or why they do not work
    QCheckBox* m_evenLoudnessBox = nullptr;
    QPushButton* m_keysButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_midiButton = nullptr;
    // The levels' part, below the keys' part: made by addLevels(), which returns its bottom.
    int addLevels(int top, int width);
    QDoubleSpinBox* m_speakersLevelBox = nullptr;
    QDoubleSpinBox* m_micPadsLevelBox = nullptr;
    QDoubleSpinBox* m_voiceLevelBox = nullptr;
    QCheckBox* m_padsOnlyOnMicBox = nullptr;
};

} // namespace shell
