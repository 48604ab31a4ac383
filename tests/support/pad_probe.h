// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_board.h"
#include "board/window/main_window.h"
#include "media/engine/media_player.h"
#include "support/wait_until.h"

#include <QTest>

namespace testing {

// One pad as a test looks at it: the window's controls beside the board's state.
struct PadProbe {
    QPushButton* button = nullptr;
    board::PadLabel* label = nullptr;
    board::PadLabel* timerLabel = nullptr;
    const media::MediaPlayer* player = nullptr;
    QTimer* timer = nullptr; // the board's own, to hold its ticks back
    const board::Pad* state = nullptr;

    bool playing() const { return state->playing(); }
};

inline PadProbe probe(board::MainWindow& window, board::PadNumber number) {
    const board::MainWindow::Pad& p = window.pad(number);
    const board::Pad& state = window.board().pad(number);
    auto* timer = window.board().findChild<QTimer*>("Timer" + number.text());
    return {p.button, p.label, p.timerLabel, &state.player(), timer, &state};
}

} // namespace testing
