// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QHash>
#include <QSet>

#include <optional>

class QKeyEvent;

namespace board {

// The pad a key fires: a digit alone, with Shift (layouts such as AZERTY put the digits there),
// with Alt or from the keypad, with NumLock on or off; and on X11 and Wayland the physical
// number-row keys themselves, whatever they type on the current layout. Ctrl and Meta chords fire
// nothing.
std::optional<PadNumber> padForKey(const QKeyEvent& event);

// Enter, Return or Space: they click the focused pad button.
bool clicksFocusedButton(const QKeyEvent& event);

// Tells a key's physical press from its repeats, so a held key, a foot pedal or a macro pad
// fires once per press. X11 repeats a held key as a release and a press that carry the same
// server timestamp, and Qt marks few of those pairs as repeats; a key still held down, or a
// press stamped with the time of the same key's release, is a repeat.
class KeyPresses {
public:
    // True for a new physical press.
    bool press(const QKeyEvent& event);
    void release(const QKeyEvent& event);
    // The window lost the keyboard: releases will not come, so every key counts as up.
    void forgetAll();

private:
    QSet<quint64> m_held;
    QHash<quint64, quint64> m_releasedAt; // key -> timestamp of its last release, milliseconds
};

} // namespace board
