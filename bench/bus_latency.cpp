// SPDX-License-Identifier: GPL-3.0-or-later
// Latency of press-pad over the session bus: from the moment another client sends
// org.freedesktop.Application.ActivateAction("press-pad", [<1>]) to the start of the output
// callback's period that carries the pad's first frame, with the real program (its windows, its
// bus service, its engine) on a private dbus-daemon. Prints JSON lines like tobermix-bench. Runs
// on whatever platform and audio driver the environment names; by default the offscreen
// platform and SDL's dummy driver.
#include "bench_support.h"
#include "board/model/pad_board.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "shell/command_line.h"
#include "shell/program.h"
#include "shell/session_bus_service.h"
#include "shell/url_opener.h"
#include "support/writer/audio_file_writer.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    const int presses = argc > 1 ? std::max(50, atoi(argv[1])) : 200;

    // A private session bus, so the figures never reach a Tobermix the user runs.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    if (!bus.waitForReadyRead(10000)) {
        std::fprintf(stderr, "no dbus-daemon\n");
        return 1;
    }
    const QByteArray address = bus.readLine().trimmed();
    // A failed run ends at once, from either thread, and takes its bus daemon with it.
    const pid_t busPid = pid_t(bus.processId());
    const auto fail = [busPid](const char* what, const char* why) {
        std::fprintf(stderr, "%s: %s\n", what, why);
        ::kill(busPid, SIGTERM);
        std::_Exit(1);
    };
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("click.wav");
    media::writeWav(wav, media::sineWave(2, 48000, 24000, 1000.0, 0.2), 2, 48000);

    media::AudioEngine engine;
    bench::CountingPrompts prompts;
    shell::DesktopUrlOpener urlOpener;
    shell::Program program(engine, prompts, urlOpener, dir.path() + '/');
    shell::SessionBusService service(program);
    if (!service.publish()) {
        std::fprintf(stderr, "the bus name is taken\n");
        return 1;
    }
    program.mainWindow().show();
    program.mainWindow().board().assign(board::PadNumber(1), wav);
    const board::Pad& pad = program.mainWindow().board().pad(board::PadNumber(1));
    engine.openOutputInBackground();

    // The caller: a thread with a libdbus connection of its own, as a separate program's would
    // be, so each call goes through the daemon; the service answers on this thread's event loop.
    // The threads share only atomics: what to send next, and when it was sent.
    enum Request { None, Press, Stop, Quit };
    std::atomic<int> request = None;
    std::atomic<Clock::rep> sentAt = 0;
    std::thread callerThread([&] {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* caller = dbus_connection_open_private(address.constData(), &error);
        if (!caller || !dbus_bus_register(caller, &error))
            fail("caller", error.message);
        for (;;) {
            const int next = request.load();
            if (next == None) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            if (next == Quit)
                break;
            DBusMessage* message =
                dbus_message_new_method_call(shell::kApplicationId, shell::kApplicationObjectPath,
                                             "org.freedesktop.Application", "ActivateAction");
            const char* name = next == Press ? "press-pad" : "stop-pad";
            const dbus_int32_t pad = 1;
            DBusMessageIter args, list, variant, map;
            dbus_message_iter_init_append(message, &args);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name);
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "v", &list);
            dbus_message_iter_open_container(&list, DBUS_TYPE_VARIANT, "i", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &pad);
            dbus_message_iter_close_container(&list, &variant);
            dbus_message_iter_close_container(&args, &list);
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &map);
            dbus_message_iter_close_container(&args, &map);
            sentAt = Clock::now().time_since_epoch().count();
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(caller, message, 5000, &error);
            dbus_message_unref(message);
            if (!reply)
                fail("caller", error.message);
            dbus_message_unref(reply);
            request = None;
        }
        dbus_connection_close(caller);
        dbus_connection_unref(caller);
    });
    // Waits for events rather than spinning; this timer wakes the loop to look at the stamp,
    // which is the period's own time, so how soon it is looked at does not change the figure.
    QTimer wake;
    wake.start(1);
    const auto send = [&](Request what) {
        request = what;
        while (request.load() != None)
            app.processEvents(QEventLoop::WaitForMoreEvents);
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(0, 6000);
    std::vector<double> latencies;
    // The first sound after the output opens may come late (see tobermix-key-latency): one
    // unmeasured press and stop.
    for (int i = -1; i < presses; ++i) {
        const auto before = pad.player().lastStartPeriodTime();
        // Land the call anywhere within an output period.
        std::this_thread::sleep_for(std::chrono::microseconds(jitterUs(rng)));
        send(Press);
        const Clock::time_point t0{Clock::duration(sentAt.load())};
        const auto stamped = [&] {
            const auto t = pad.player().lastStartPeriodTime();
            return t != before && t != Clock::time_point{};
        };
        const Clock::time_point limit = t0 + std::chrono::seconds(i < 0 ? 5 : 1);
        while (!stamped() && Clock::now() < limit)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        if (!stamped() || !pad.playing())
            fail(qPrintable(QStringLiteral("press %1").arg(i)),
                 pad.playing() ? "no sound, the pad plays" : "no sound, the pad is idle");
        if (i >= 0)
            latencies.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(
                                                  pad.player().lastStartPeriodTime() - t0)
                                                  .count()));
        send(Stop);
        while (pad.playing() && Clock::now() - t0 < std::chrono::seconds(2))
            app.processEvents(QEventLoop::WaitForMoreEvents);
        // As a person would: the stop's fade has ended before the next press.
        const Clock::time_point stopped = Clock::now();
        while (Clock::now() - stopped < std::chrono::milliseconds(30))
            app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    request = Quit;
    callerThread.join();
    bus.kill();
    bus.waitForFinished();
    bench::metric("bus_press_to_sound_ms_p50", bench::percentile(latencies, 50), "ms");
    bench::metric("bus_press_to_sound_ms_p99", bench::percentile(latencies, 99), "ms");
    bench::metric("bus_presses", double(latencies.size()), "count");
    return prompts.shown == 0 ? 0 : 1;
}
