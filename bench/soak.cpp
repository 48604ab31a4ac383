// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: the real main window with all ten demo pads, each started again whenever it ends, for a
// given time (seconds, default 600). Pad 1 holds a hostile copy of its demo sound: the jingle
// followed by 10 GiB of zeros (sparse), what an interrupted download leaves, so every round its
// stream reads into the tail while the others play. Prints JSON lines: resident memory at the
// start and the end, underruns, and the largest gap between two ticks of any pad's timer.
#include "bench_support.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "presets/preset_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;

    media::AudioEngine engine;
    bench::CountingPrompts prompts;
    board::MainWindow mainWindow(engine, prompts);
    presets::PresetCommands lists(mainWindow.board(), prompts,
                                  QCoreApplication::applicationDirPath() + "/");
    lists.openDemoList();
    if (prompts.shown != 0)
        return 1;
    QTemporaryDir hostileDir;
    const QString hostile = hostileDir.filePath(QStringLiteral("Happy Jingle, cut off.mp3"));
    {
        QFile::copy(mainWindow.board().pad(board::PadNumber(1)).fileName(), hostile);
        QFile tail(hostile);
        if (!tail.resize(tail.size() + (qint64(10) << 30)))
            return 1;
        mainWindow.board().assign(board::PadNumber(1), hostile);
    }

    // Per pad, the gap between two ticks of its timer while it keeps running.
    std::array<QElapsedTimer, board::kPadCount> sinceTick;
    std::array<bool, board::kPadCount> running{};
    qint64 largestGapMs = 0;
    for (board::PadNumber n : board::allPads()) {
        const QTimer* timer = &mainWindow.board().pad(n).timer();
        const int i = n.index();
        // Connected after the window's own handler, so a tick that stopped the pad is seen.
        QObject::connect(timer, &QTimer::timeout, [&, timer, i] {
            if (running[i])
                largestGapMs = std::max(largestGapMs, sinceTick[i].restart());
            else
                sinceTick[i].start();
            running[i] = timer->isActive();
        });
    }
    // Start every idle pad; one that has ended by itself is idle again. Memory is first read once
    // every pad has played through twice, when every clip and stream buffer has been made.
    std::array<int, board::kPadCount> starts{};
    double rssStart = 0;
    qint64 longestStartUs = 0; // one click on an idle pad: open and play
    QElapsedTimer clickTime;
    QTimer restarter;
    restarter.setInterval(50);
    QObject::connect(&restarter, &QTimer::timeout, [&] {
        for (board::PadNumber n : board::allPads()) {
            if (!mainWindow.board().pad(n).playing()) {
                clickTime.start();
                mainWindow.pad(n).button->click();
                longestStartUs = std::max(longestStartUs, clickTime.nsecsElapsed() / 1000);
                ++starts[n.index()];
            }
        }
        if (rssStart == 0 && *std::min_element(starts.begin(), starts.end()) >= 3)
            rssStart = bench::residentMegabytes();
    });
    restarter.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double rssEnd = bench::residentMegabytes();

    bench::metric("soak_seconds", seconds, "s");
    bench::metric("soak_rss_start_mb", rssStart, "MB");
    bench::metric("soak_rss_end_mb", rssEnd, "MB");
    bench::metric("soak_rss_growth_mb", rssEnd - rssStart, "MB");
    bench::metric("soak_underruns", double(engine.underruns()), "count");
    bench::metric("soak_largest_tick_gap_ms", double(largestGapMs), "ms");
    bench::metric("soak_longest_start_ms", double(longestStartUs) / 1000.0, "ms");
    bench::metric("soak_boxes", prompts.shown, "count");
    bench::metric("soak_hostile_pad_starts", starts[0], "count");
    return prompts.shown == 0 ? 0 : 1;
}
