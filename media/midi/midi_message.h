// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace media {

// The lowest and highest MIDI note numbers.
inline constexpr int kLowestNote = 0;
inline constexpr int kHighestNote = 127;

// The note a raw MIDI message presses, if it presses one: a note-on with a velocity above 0 on
// any channel. A note-on with velocity 0 is a note-off by the MIDI standard, and a note-off
// presses nothing: a pad fires when it is hit, not when it is let go.
//
// Threading: pure arithmetic over the bytes, called on PipeWire's data thread.
inline std::optional<int> pressedNote(const std::uint8_t* bytes, std::size_t size) noexcept {
    if (size < 3 || (bytes[0] & 0xf0) != 0x90)
        return std::nullopt;
    const int note = bytes[1] & 0x7f;
    const int velocity = bytes[2] & 0x7f;
    if (velocity == 0)
        return std::nullopt;
    return note;
}

} // namespace media
