// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace shell {

// The text a message box shows for `text`: unchanged for every message the program writes
// itself, but a long path or a line read from a file (a list line may be a megabyte) has its
// middle elided, so the box keeps a sane width and lays out at once.
QString fitForMessageBox(const QString& text);

} // namespace shell
