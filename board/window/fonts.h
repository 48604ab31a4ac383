// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace board {

inline constexpr const char* kTahoma = "Tahoma";
inline constexpr const char* kArialNarrow = "Arial Narrow";

// Asks for the program's fonts by name and, where a machine lacks them, for close families:
// Liberation Sans Narrow has Arial Narrow's metrics; Tahoma falls back to the system's sans.
void installFontSubstitutes();

} // namespace board
