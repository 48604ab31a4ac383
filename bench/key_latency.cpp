// SPDX-License-Identifier: GPL-3.0-or-later
// Key-to-sound latency of the real main window: from a digit key event delivered to the window
// to the start of the output callback's period that carries the pad's first frame. Prints JSON
// lines like tobermix-bench. Runs on whatever platform and audio driver the environment names;
// by default the offscreen platform and SDL's dummy driver.
#include "bench_support.h"
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "presets/preset_commands.h"
#include "presets/preset_list.h"
#include "shell/program.h"
#include "shell/url_opener.h"
#include "support/writer/audio_file_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool writeToneWav(const QString& path, std::int64_t frames = 24000) {
    // A 1 kHz tone at 48 kHz, half a second unless told otherwise.
    try {
        media::writeWav(path, media::sineWave(2, 48000, frames, 1000.0, 0.2), 2, 48000);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void pressDigit(QWidget* window, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar('0' + (key - Qt::Key_0))));
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier,
                      QString(QChar('0' + (key - Qt::Key_0))));
    QApplication::sendEvent(window, &release);
}

// Presses the pad's digit and returns the milliseconds from the key to the start of the period
// that carries its first frame, or nothing when it did not sound within 5 s; then presses it
// again to stop it. With `runEvents` the event loop turns while it waits.
std::optional<double> timePress(QApplication& app, board::MainWindow& window,
                                board::PadNumber number, bool runEvents) {
    const board::Pad& pressed = window.board().pad(number);
    const auto key = Qt::Key(Qt::Key_0 + number.number() % 10);
    const Clock::time_point t0 = Clock::now();
    pressDigit(&window, key);
    QElapsedTimer waited;
    waited.start();
    const auto stamped = [&] {
        return pressed.player().lastStartPeriodTime() != Clock::time_point{} &&
               pressed.player().lastStartPeriodTime() >= t0;
    };
    while (!stamped() && waited.elapsed() < 5000) {
        if (runEvents)
            app.processEvents();
        QThread::usleep(20);
    }
    if (!stamped())
        return std::nullopt;
    const double took =
        std::chrono::duration<double, std::milli>(pressed.player().lastStartPeriodTime() - t0)
            .count();
    pressDigit(&window, key);
    app.processEvents();
    return took;
}

// The first press right after the program's window has mapped with a list named on its command
// line: a new engine and program each round, and a key at once. Empty when a press did
// not sound. Runs before any other engine holds the output (SDL's dummy driver opens one device).
// Harsher than a real start: there the engine is made before the application, whose start-up
// gives the file-checking server time to load; here the application is up already, so the
// press finds the server still loading (tens of milliseconds). A real start is measured from
// outside, key to sound, with the latency rig.
std::vector<double> firstPressesAfterStart(QApplication& app, bench::CountingPrompts& prompts,
                                           int rounds) {
    std::vector<double> startPresses;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir listDir;
        presets::PadPaths paths;
        for (int n = 0; n < board::kPadCount; ++n) {
            paths[std::size_t(n)] = listDir.filePath(QString("pad%1.wav").arg(n + 1));
            if (!writeToneWav(paths[std::size_t(n)], 3 * 48000))
                return {};
        }
        const QString list = listDir.filePath("show.tbmx");
        presets::savePresetList(list, paths);
        // In the program's own order: the engine (which starts the helpers that check files),
        // the program's windows, the main window shown, the list opened once the event loop
        // runs, the output opened in the background.
        media::AudioEngine freshEngine;
        shell::DesktopUrlOpener urlOpener;
        shell::Program program(freshEngine, prompts, urlOpener, listDir.path() + '/');
        board::MainWindow& window = program.mainWindow();
        window.show();
        program.openListWhenShown(list);
        freshEngine.openOutputInBackground();
        app.processEvents();
        const board::PadNumber number((round * 3) % board::kPadCount + 1);
        // The output opens on a helper thread and is adopted by the engine's watch on the event
        // loop, as in the program.
        const std::optional<double> took = timePress(app, window, number, true);
        if (!took) {
            std::fprintf(stderr, "first press after start on pad %d: no sound\n", number.number());
            return {};
        }
        startPresses.push_back(*took);
    }
    return startPresses;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    // The program's windows read their settings: the run's own, none chosen.
    const QTemporaryDir config;
    if (!bench::useOwnSettings(config, ""))
        return 1;
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(100, atoi(argv[1])) : 200;

    bench::CountingPrompts startPrompts;
    const std::vector<double> startPresses = firstPressesAfterStart(app, startPrompts, 20);
    if (startPresses.empty())
        return 1;

    QTemporaryDir dir;
    const QString wav = dir.filePath("click.wav");
    if (!writeToneWav(wav))
        return 1;

    media::AudioEngine engine;
    bench::CountingPrompts prompts;
    board::MainWindow mainWindow(engine, prompts);
    mainWindow.board().setShowTimerOption([] { return true; });
    mainWindow.show();
    mainWindow.board().assign(board::PadNumber(1), wav);
    const board::Pad& pad = mainWindow.board().pad(board::PadNumber(1));

    // An idle PulseAudio null sink sleeps out its long idle period once a new stream joins it,
    // so the very first sound after opening may come a second or more later; users press later
    // than that. One unmeasured press waits for it.
    {
        const auto before = pad.player().lastStartPeriodTime();
        pressDigit(&mainWindow, Qt::Key_1);
        QElapsedTimer waited;
        waited.start();
        while (pad.player().lastStartPeriodTime() == before && waited.elapsed() < 5000)
            QThread::usleep(100);
        pressDigit(&mainWindow, Qt::Key_1);
        app.processEvents();
    }

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(0, 6000);
    std::vector<double> latencies;
    std::vector<double> handled; // key event in, play() returned: the program's own share
    for (int i = 0; i < presses; ++i) {
        const auto before = pad.player().lastStartPeriodTime();
        // Land the key anywhere within an output period.
        QThread::usleep(jitterUs(rng));
        const Clock::time_point t0 = Clock::now();
        pressDigit(&mainWindow, Qt::Key_1);
        handled.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        QElapsedTimer waited;
        waited.start();
        // The stamp reads as the epoch from play() until the first period has carried the pad.
        const auto stamped = [&] {
            const auto t = pad.player().lastStartPeriodTime();
            return t != before && t != Clock::time_point{};
        };
        while (!stamped() && waited.elapsed() < 1000)
            QThread::usleep(20);
        const auto start = pad.player().lastStartPeriodTime();
        if (!stamped() || !pad.playing()) {
            std::fprintf(
                stderr, "press %d: no sound (pad %s, position %lld ms, output %s%s%s)\n", i,
                pad.playing() ? "playing" : "idle", static_cast<long long>(pad.player().position()),
                engine.outputName().c_str(), pad.player().lastPlayError().empty() ? "" : ", ",
                pad.player().lastPlayError().c_str());
            return 1;
        }
        latencies.push_back(
            std::max(0.0, std::chrono::duration<double, std::milli>(start - t0).count()));
        pressDigit(&mainWindow, Qt::Key_1); // stop it again
        app.processEvents();
    }
    // The first press right after a list was opened, before the program has had a moment with
    // the list's files: ten new files each round, and a different pad pressed each time, so the
    // pressed one sits anywhere in the queue of heads being decoded ahead.
    std::vector<double> firstPresses;
    presets::PresetCommands commands(mainWindow.board(), prompts, QString());
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir listDir;
        presets::PadPaths paths;
        for (int n = 0; n < board::kPadCount; ++n) {
            paths[std::size_t(n)] = listDir.filePath(QString("pad%1.wav").arg(n + 1));
            // Three seconds: long enough that the checks of the heads take a while.
            if (!writeToneWav(paths[std::size_t(n)], 3 * 48000))
                return 1;
        }
        const QString list = listDir.filePath("show.tbmx");
        presets::savePresetList(list, paths);
        commands.openListFile(list);
        const board::PadNumber number((round * 3) % board::kPadCount + 1);
        const std::optional<double> took = timePress(app, mainWindow, number, false);
        if (!took) {
            std::fprintf(stderr, "first press on pad %d: no sound\n", number.number());
            return 1;
        }
        firstPresses.push_back(*took);
    }
    bench::metric("first_press_after_open_ms_p50", bench::percentile(firstPresses, 50), "ms");
    bench::metric("first_press_after_open_ms_p90", bench::percentile(firstPresses, 90), "ms");
    bench::metric("first_press_after_open_ms_max", bench::percentile(firstPresses, 100), "ms");

    bench::metric("first_press_after_start_ms_p50", bench::percentile(startPresses, 50), "ms");
    bench::metric("first_press_after_start_ms_p90", bench::percentile(startPresses, 90), "ms");
    bench::metric("first_press_after_start_ms_max", bench::percentile(startPresses, 100), "ms");

    if (qEnvironmentVariableIsSet("TOBERMIX_BENCH_VERBOSE")) {
        for (int p = 0; p <= 100; p += 10)
            std::fprintf(stderr, "p%d %.3f\n", p, bench::percentile(latencies, p));
    }
    bench::metric("key_to_sound_ms_p50", bench::percentile(latencies, 50), "ms");
    bench::metric("key_to_sound_ms_p99", bench::percentile(latencies, 99), "ms");
    bench::metric("key_handler_ms_p50", bench::percentile(handled, 50), "ms");
    bench::metric("key_handler_ms_p99", bench::percentile(handled, 99), "ms");
    bench::metric("key_presses", double(latencies.size()), "count");
    return prompts.shown == 0 && startPrompts.shown == 0 ? 0 : 1;
}
