// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/fonts.h"

#include <QFont>
#include <QStringList>

namespace board {

// Registers fallback families, which Qt tries in the listed order when Arial Narrow or Tahoma is
// missing; MainWindow calls it before setting its fonts.
void installFontSubstitutes() {
    QFont::insertSubstitutions(kArialNarrow,
                               QStringList{"Liberation Sans Narrow", "DejaVu Sans Condensed"});
    QFont::insertSubstitutions(kTahoma,
                               QStringList{"DejaVu Sans", "Liberation Sans", "Sans Serif"});
}

} // namespace board
