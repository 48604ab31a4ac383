// SPDX-License-Identifier: GPL-3.0-or-later
// From a MIDI note to sound, with the real program's windows, MIDI ports and engine on a
// PipeWire server: a controller node made here plays note 36, and the figure runs from the
// start of the graph cycle that carried the note (the controller's clock.nsec, CLOCK_MONOTONIC)
// to the start of the output period that carries pad 1's first frame. Run it against a private
// server (scripts/sound-servers) with TOBERMIX_AUDIO=pipewire. Prints JSON lines like
// tobermix-bench.
#include "bench_support.h"
#include "board/model/pad_board.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "shell/midi_control.h"
#include "shell/program.h"
#include "shell/url_opener.h"
#include "support/test_midi_controller.h"
#include "support/writer/audio_file_writer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Runs the event loop until done() holds or `limit` passes.
template <typename Condition>
bool spinUntil(QApplication& app, Condition done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        app.processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir config;
    if (!bench::useOwnSettings(config, "[Midi]\nController=tobermix-bench-pads\n"))
        return 1;
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(20, atoi(argv[1])) : 100;

    QTemporaryDir dir;
    const QString wav = dir.filePath("click.wav");
    media::writeWav(wav, media::sineWave(2, 48000, 24000, 1000.0, 0.2), 2, 48000);
    testing::TestMidiController controller("tobermix-bench-pads");
    media::AudioEngine engine;
    bench::CountingPrompts prompts;
    shell::DesktopUrlOpener urlOpener;
    shell::Program program(engine, prompts, urlOpener, dir.path() + '/');
    board::MainWindow& window = program.mainWindow();
    window.show();
    window.board().assign(board::PadNumber(1), wav);
    const board::Pad& pad = window.board().pad(board::PadNumber(1));
    engine.openOutputInBackground();
    if (!spinUntil(
            app, [&] { return controller.received().size() >= 10; }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the controller was not linked: %s\n",
                     qPrintable(program.midiControl().stateText()));
        return 1;
    }

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(0, 6000);
    std::vector<double> toSound;
    std::vector<double> quanta;
    for (int i = -1; i < presses; ++i) {
        const auto before = pad.player().lastStartPeriodTime();
        const auto sentBefore = controller.lastSentNanoseconds();
        std::this_thread::sleep_for(std::chrono::microseconds(jitterUs(rng)));
        controller.noteOn(36, 100);
        const auto stamped = [&] {
            const auto t = pad.player().lastStartPeriodTime();
            return t != before && t != Clock::time_point{} &&
                   controller.lastSentNanoseconds() != sentBefore;
        };
        if (!spinUntil(app, stamped, std::chrono::seconds(i < 0 ? 5 : 1)) || !pad.playing()) {
            std::fprintf(stderr, "note %d: no sound\n", i);
            return 1;
        }
        const auto sent =
            Clock::time_point(std::chrono::nanoseconds(controller.lastSentNanoseconds()));
        if (i >= 0) {
            toSound.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(
                                                pad.player().lastStartPeriodTime() - sent)
                                                .count()));
            quanta.push_back(double(controller.quantumFrames()));
        }
        program.stopPad(board::PadNumber(1));
        spinUntil(
            app, [] { return false; }, std::chrono::milliseconds(30));
    }
    bench::metric("midi_note_to_sound_ms_p50", bench::percentile(toSound, 50), "ms");
    bench::metric("midi_note_to_sound_ms_p99", bench::percentile(toSound, 99), "ms");
    bench::metric("graph_quantum_frames_p50", bench::percentile(quanta, 50), "frames");
    bench::metric("notes", double(toSound.size()), "count");
    return prompts.shown == 0 ? 0 : 1;
}
