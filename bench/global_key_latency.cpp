// SPDX-License-Identifier: GPL-3.0-or-later
// A key from another program against a key in the window, in one run of the real program's
// windows on an X display (run it under xvfb-run): from the moment the key reaches the program
// (an X key press on the root window, handed to Qt's native event filters as Qt's X connection
// hands them; a digit key event sent to the main window) to the start of the output callback's
// period that carries the pad's first frame. The two kinds alternate, so both meet the same
// output periods. Prints JSON lines like tobermix-bench.
#include "bench_support.h"
#include "board/model/pad_board.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "shell/program.h"
#include "shell/url_opener.h"
#include "support/writer/audio_file_writer.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Ctrl+Alt and the number row's first key, pressed and released on the root window, as the X
// server sends them to the client that grabbed it.
void pressGlobalKey(xcb_window_t root, std::uint32_t& time) {
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = 10;
        event.time = ++time;
        event.root = root;
        event.event = root;
        event.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event,
                                                                &result);
    }
}

void pressWindowKey(QWidget* window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(window, &release);
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    // The setting on, in a settings folder of the run's own.
    const QTemporaryDir config;
    if (!bench::useOwnSettings(config, "[Keys]\nFireFromOtherPrograms=true\n"))
        return 1;
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "needs an X display: run it under xvfb-run\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
    const int presses = argc > 1 ? std::max(100, atoi(argv[1])) : 200;

    QTemporaryDir dir;
    const QString wav = dir.filePath("click.wav");
    media::writeWav(wav, media::sineWave(2, 48000, 24000, 1000.0, 0.2), 2, 48000);
    media::AudioEngine engine;
    bench::CountingPrompts prompts;
    shell::DesktopUrlOpener urlOpener;
    shell::Program program(engine, prompts, urlOpener, dir.path() + '/');
    board::MainWindow& window = program.mainWindow();
    window.show();
    window.board().assign(board::PadNumber(1), wav);
    const board::Pad& pad = window.board().pad(board::PadNumber(1));
    engine.openOutputInBackground();

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(0, 6000);
    std::vector<double> global;
    std::vector<double> inWindow;
    std::uint32_t time = 0;
    // The first sound after the output opens may come late: one unmeasured press and stop.
    for (int i = -1; i < 2 * presses; ++i) {
        const bool fromElsewhere = i % 2 == 0;
        const auto before = pad.player().lastStartPeriodTime();
        std::this_thread::sleep_for(std::chrono::microseconds(jitterUs(rng)));
        const Clock::time_point t0 = Clock::now();
        if (fromElsewhere)
            pressGlobalKey(root, time);
        else
            pressWindowKey(&window);
        const auto stamped = [&] {
            const auto t = pad.player().lastStartPeriodTime();
            return t != before && t != Clock::time_point{};
        };
        const Clock::time_point limit = t0 + std::chrono::seconds(i < 0 ? 5 : 1);
        while (!stamped() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (!stamped() || !pad.playing()) {
            std::fprintf(stderr, "press %d: no sound\n", i);
            return 1;
        }
        const double ms = std::max(
            0.0, std::chrono::duration<double, std::milli>(pad.player().lastStartPeriodTime() - t0)
                     .count());
        if (i >= 0)
            (fromElsewhere ? global : inWindow).push_back(ms);
        pressWindowKey(&window); // stop it again
        const Clock::time_point stopped = Clock::now();
        while (Clock::now() - stopped < std::chrono::milliseconds(30))
            app.processEvents();
    }
    bench::metric("global_key_to_sound_ms_p50", bench::percentile(global, 50), "ms");
    bench::metric("global_key_to_sound_ms_p99", bench::percentile(global, 99), "ms");
    bench::metric("window_key_to_sound_ms_p50", bench::percentile(inWindow, 50), "ms");
    bench::metric("window_key_to_sound_ms_p99", bench::percentile(inWindow, 99), "ms");
    bench::metric("presses_each", double(global.size()), "count");
    return prompts.shown == 0 ? 0 : 1;
}
