#pragma once

#include "media/output/audio_output.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace shell {

// The Options window: the timer check box, read by the pads each time one starts, kept for the
// whole run and never saved; below it the two choices of the virtual microphone "Tobermix",
// which whoever owns the window saves, and a line that tells how the microphone stands.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    void FormCreate();
    bool showTimer() const;

    // The boxes as chosen before (no virtualMicChosen for it).
    void setVirtualMicWish(media::VirtualMicWish wish);
    media::VirtualMicWish virtualMicWish() const;
    // Tells how the virtual microphone stands, in the program's words.
    void showVirtualMic(media::VirtualMicState state);
    static QString virtualMicText(media::VirtualMicState state);

    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr; // send the pads to the virtual microphone
    QCheckBox* CheckBox3 = nullptr; // mix the user's microphone into it
    QLabel* Label1 = nullptr;       // how the virtual microphone stands
    QPushButton* Button1 = nullptr;

signals:
    // The user changed one of the two virtual microphone boxes.
    void virtualMicChosen(media::VirtualMicWish wish);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace shell
