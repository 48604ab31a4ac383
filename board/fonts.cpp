/*
 * Registers fallback families, tried in the listed order, for systems lacking kArialNarrow or
 * kTahoma.
 */
#include "board/fonts.h"

#include <QFont>

namespace board {

void installFontSubstitutes() {
    QFont::insertSubstitutions(kArialNarrow, {"Liberation Sans Narrow", "DejaVu Sans Condensed"});
    QFont::insertSubstitutions(kTahoma, {"DejaVu Sans", "Liberation Sans", "Sans Serif"});
}

} // namespace board
