// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace board {

// A pad's path may hold at most this many UTF-16 code units.
inline constexpr int kPathLimit = 127;

// Display names longer than this are cut to kDisplayKeep code units and "...".
inline constexpr int kDisplayLimit = 18;
inline constexpr int kDisplayKeep = 15;

// Everything after the last "/": on this platform "\" and ":" are ordinary name characters.
QString fileNamePart(const QString& path);

// The name a pad label shows for a path.
QString padDisplayName(const QString& path);

bool exceedsPathLimit(const QString& path);

// A pad's file is present when a regular file of exactly that path exists (or a link to one);
// relative paths are taken from the current folder. An empty path never exists, nor one holding
// a NUL, which no file name can. A folder, FIFO, device or socket is no file: opening a FIFO
// would block the GUI thread until some other program writes to it.
bool padFileExists(const QString& path);

// The folder of the running executable, ending in "/".
QString programFolder();

// The timer label's text: the position padded with zeros to four digits, "/", the length.
QString timerText(std::int64_t position, std::int64_t length);

} // namespace board
