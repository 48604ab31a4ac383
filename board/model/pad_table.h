// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QPoint>
#include <QString>

namespace board {

// What differs from pad to pad, in one table: positions on the main window (client pixels),
// the timer label's name, texts and sizes.
struct PadTraits {
    QPoint button;
    QPoint nameLabel;
    QPoint timerLabel;
    const char* timerLabelName;
    const char* noFileMessage;
    int playingPointSize;      // 0: the board's playingPointSize()
    bool handCursor;           // pad 6's name label keeps the arrow
    bool timerLabelBeforeOpen; // pads 6 to 9 show their timer label before opening the file
};

// clang-format off
inline constexpr PadTraits kPadTraits[kPadCount] = {
    {{24,51}, {27,137}, {27,30}, "Label6x", "The Pad file 1 is not selected", 0, true, false},
    {{138,51}, {141,137}, {141,30}, "Label11", "The Pad file 2 is not selected", 0, true, false},
    {{255,51}, {258,137}, {258,30}, "Label12", "The Pad file 3 is not selected", 0, true, false},
    {{374,51}, {377,137}, {377,30}, "Label13", "The Pad file 4 is not selected", 0, true, false},
    {{490,51}, {493,137}, {493,30}, "Label14", "The Pad 5 file is not selected", 0, true, false},
    {{24,210}, {27,296}, {27,195}, "Label15", "The Pad 6 file is not selected", 0, false, true},
    {{138,210}, {141,296}, {141,194}, "Label16", "The Pad 7 file is not selected", 0, true, true},
    {{255,210}, {258,296}, {258,194}, "Label17", "The Pad 8 file is not selected", 0, true, true},
    {{374,210}, {377,296}, {377,194}, "Label18", "The Pad 9 file is not selected", 0, true, true},
    {{490,210}, {494,296}, {493,194}, "Label19", "The Pad file 10 is not selected", 16, true,
     false},
};
// clang-format on

inline const PadTraits& traits(PadNumber pad) {
    return kPadTraits[pad.index()];
}

inline QString emptyPadCaption(PadNumber pad) {
    return "Select a Pad file " + pad.text();
}

// The button caption: "&1".."&9", "&0" for pad 10.
inline QString buttonCaption(PadNumber pad) {
    return "&" + QString::number(pad.digit());
}

} // namespace board
