// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace shell {

// What a controller's note does: fires a pad, or stops every pad.
struct MidiTarget {
    std::optional<board::PadNumber> pad; // none: stop all

    static MidiTarget stopAll() { return {}; }
    static MidiTarget forPad(board::PadNumber number) { return {number}; }
    bool isStopAll() const { return !pad; }
    friend bool operator==(const MidiTarget&, const MidiTarget&) = default;
};

// The MIDI controller's settings and its learning: the controller's node name, the note of each
// pad (36..45 unless learnt otherwise, where most 4x4 pad controllers start) and of stop-all
// (none unless learnt), and which of them waits for a note to learn. Kept in tobermix.conf under
// [Midi]: Controller, Pad1..Pad10, StopAll (-1 for no note).
//
// Threading: GUI thread only; a plain value without widgets, so tests drive it as it is.
class MidiMap {
public:
    static constexpr int kNoNote = -1;
    static constexpr int kFirstDefaultNote = 36;

    MidiMap();

    // Node name of the chosen controller; empty for none.
    QString controller() const { return m_controller; }
    void setController(const QString& nodeName) { m_controller = nodeName; }

    int note(MidiTarget target) const;
    // What the note does, if anything.
    std::optional<MidiTarget> targetOf(int note) const;

    // Learning: the next note heard becomes the target's (and no other's).
    void startLearning(MidiTarget target) { m_learning = target; }
    void cancelLearning() { m_learning.reset(); }
    std::optional<MidiTarget> learning() const { return m_learning; }
    // While learning, takes the note for the target and returns true; otherwise false.
    bool learn(int note);

    // Reads [Midi] from the settings file. A value that is no note leaves the default in its
    // place; what was wrong is told, in the program's words, by problems().
    void load(const QString& filePath);
    // False when the file cannot be written.
    bool save(const QString& filePath) const;
    QStringList problems() const { return m_problems; }

    // The note's name as a keyboard player reads it (36 is C1, as most controllers print it).
    static QString noteName(int note);

private:
    int& slot(MidiTarget target);

    QString m_controller;
    std::array<int, board::kPadCount> m_padNotes{};
    int m_stopAllNote = kNoNote;
    std::optional<MidiTarget> m_learning;
    QStringList m_problems;
};

} // namespace shell
