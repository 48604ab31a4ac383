// SPDX-License-Identifier: GPL-3.0-or-later
// Memory over many shows: the real main window opens a list of ten WAV files and a list of ten
// MP3 files in turn, and every pad is started and stopped after each open. Prints JSON lines:
// resident memory and the heap in use after the first cycles and at the end, and what the clip
// cache holds, so that a leak (the heap grows) tells itself apart from the allocator keeping
// freed pages (only resident memory grows) and from the bounded cache filling.
#include "bench_support.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "presets/preset_commands.h"
#include "support/writer/audio_file_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Allocated and not freed, in the arenas and in blocks of their own.
double heapInUseMegabytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / kMiB;
}

// Freed but kept by the allocator in its arenas.
double heapFreeMegabytes() {
    return double(mallinfo2().fordblks) / kMiB;
}

// Answers Yes to the question before a list replaces the pads, and saves where it is told.
class ListPrompts : public bench::CountingPrompts {
public:
    QString saveTo;
    board::Answer confirmYesNo(const QString&) override { return board::Answer::Yes; }
    std::optional<QString> saveFile(const board::FileDialogRequest&) override { return saveTo; }
};

void runEvents(int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100;

    media::AudioEngine engine;
    ListPrompts prompts;
    board::MainWindow form(engine, prompts);
    presets::PresetCommands lists(form.board(), prompts, QString());

    // Two lists of ten different sounds, 2 to 56 seconds long: short ones held whole, long ones
    // streamed.
    QTemporaryDir dir;
    const QStringList kinds{QStringLiteral("wav"), QStringLiteral("mp3")};
    for (const QString& kind : kinds) {
        for (board::PadNumber n : board::allPads()) {
            const QString path = dir.filePath(QStringLiteral("pad%1.%2").arg(n.number()).arg(kind));
            const int rate = 44100;
            const std::int64_t frames = std::int64_t(rate) * (2 + 6 * n.index());
            const auto tone = media::sineWave(2, rate, frames, 220.0 * (1 + n.index()), 0.3);
            if (kind == QLatin1String("wav"))
                media::writeWav(path, tone, 2, rate);
            else
                media::writeEncoded(path, tone, 2, rate);
            form.board().assign(n, path);
        }
        prompts.saveTo = dir.filePath(kind + QStringLiteral(".tbmx"));
        lists.saveList();
    }

    double rssAfterFirst = 0;
    double heapAfterFirst = 0;
    double freeAfterFirst = 0;
    constexpr int kFirstCycles = 10;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        lists.openListFile(dir.filePath(kinds[cycle % 2] + QStringLiteral(".tbmx")));
        for (board::PadNumber n : board::allPads())
            form.pad(n).button->click();
        runEvents(150);
        for (board::PadNumber n : board::allPads()) {
            if (form.board().pad(n).playing())
                form.pad(n).button->click();
        }
        runEvents(20);
        if (cycle == kFirstCycles) {
            rssAfterFirst = bench::residentMegabytes();
            heapAfterFirst = heapInUseMegabytes();
            freeAfterFirst = heapFreeMegabytes();
        }
    }
    const double rssEnd = bench::residentMegabytes();
    const double heapEnd = heapInUseMegabytes();
    const double freeEnd = heapFreeMegabytes();

    bench::metric("open_cycles", cycles, "count");
    bench::metric("open_cycles_rss_after_10_mb", rssAfterFirst, "MB");
    bench::metric("open_cycles_rss_end_mb", rssEnd, "MB");
    bench::metric("open_cycles_rss_growth_after_10_mb", rssEnd - rssAfterFirst, "MB");
    bench::metric("open_cycles_heap_after_10_mb", heapAfterFirst, "MB");
    bench::metric("open_cycles_heap_growth_after_10_mb", heapEnd - heapAfterFirst, "MB");
    bench::metric("open_cycles_heap_free_after_10_mb", freeAfterFirst, "MB");
    bench::metric("open_cycles_heap_free_end_mb", freeEnd, "MB");
    bench::metric("open_cycles_clip_cache_mb", double(engine.clipCacheBytes()) / kMiB, "MB");
    bench::metric("open_cycles_boxes", prompts.shown, "count");
    return prompts.shown == 0 ? 0 : 1;
}
