// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"
#include "shell/midi_map.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace board {
class PadBoard;
class Prompts;
} // namespace board
namespace media {
class MidiPorts;
struct MidiController;
} // namespace media

namespace shell {

// The pad controller: notes from its MIDI ports fire the pads (or stop them all), and its lights
// follow the pads: a pad's note goes out with velocity 127 while the pad plays and with velocity 0
// when it stops. Every mapped note is sent afresh once the controller is linked and whenever a
// list loads. The choice and the notes are kept in tobermix.conf through MidiMap.
//
// Threading: GUI thread only. The notes come from PipeWire's data thread through MidiPorts'
// lock-free queue; its eventfd wakes this object through a QSocketNotifier, so nothing here ever
// runs on the data thread.
class MidiControl : public QObject {
    Q_OBJECT
public:
    // `press` and `stopAll` are what a pad's key and Esc do.
    MidiControl(board::PadBoard& board, board::Prompts& prompts, QString settingsFile,
                std::function<void(board::PadNumber)> press, std::function<void()> stopAll);
    ~MidiControl() override;

    // False where no PipeWire answered at the start: the MIDI part is then off for this run.
    bool available() const { return m_ports != nullptr; }
    const MidiMap& map() const { return m_map; }
    // The MIDI sources present now.
    std::vector<media::MidiController> controllers() const;
    // Links the named controller (empty: none) and keeps the choice.
    void chooseController(const QString& nodeName);
    void startLearning(MidiTarget target);
    void cancelLearning();
    // How MIDI stands, in the program's words.
    QString stateText() const;

    static const QString kNeedsPipeWire;

signals:
    // The map changed (a note learnt) or learning ended.
    void mapChanged();

private:
    void notesArrived();
    void sendLight(board::PadNumber number, bool force);
    void sendAllLights();
    void save();

    board::PadBoard& m_board;
    board::Prompts& m_prompts;
    QString m_settingsFile;
    std::function<void(board::PadNumber)> m_press;
    std::function<void()> m_stopAll;
    MidiMap m_map;
    std::unique_ptr<media::MidiPorts> m_ports;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // What each pad's light was last told, so a pad that changes only its caption sends nothing.
    std::array<bool, board::kPadCount> m_lit{};
};

} // namespace shell
