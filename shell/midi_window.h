// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace shell {

class MidiControl;

// The MIDI controller's window, reached from Options: which controller ("none" or a MIDI source
// present), and per pad and for stop-all its note and a Learn button. A view of MidiControl:
// every change goes there, and the window shows what it holds.
//
// Threading: GUI thread only.
class MidiWindow : public QDialog {
    Q_OBJECT
public:
    MidiWindow(MidiControl& control, QWidget* parent = nullptr);
    ~MidiWindow() override;

    // Reads the controllers present and the notes afresh.
    void refresh();

    QComboBox* controllerBox() const { return m_controllerBox; }
    QLabel* stateLabel() const { return m_stateLabel; }
    // Learn buttons: pads 1..10, then stop-all.
    QPushButton* learnButton(board::PadNumber number) const { return m_learn[number.index()]; }
    QPushButton* learnStopAllButton() const { return m_learn.back(); }
    QLabel* noteLabel(board::PadNumber number) const { return m_notes[number.index()]; }

    // How often the open window looks for controllers that came or went.
    static constexpr int kWatchMilliseconds = 500;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillControllers();

    MidiControl& m_control;
    QComboBox* m_controllerBox = nullptr;
    QLabel* m_stateLabel = nullptr;
    std::array<QPushButton*, board::kPadCount + 1> m_learn{};
    std::array<QLabel*, board::kPadCount + 1> m_notes{};
    QTimer* m_watch = nullptr;
};

} // namespace shell
