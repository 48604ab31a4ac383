// Soak: the real main window with all ten demo pads, each started again whenever it ends, for a
// given time (seconds, default 600). Prints JSON lines: resident memory at the start and the
// end, underruns, and the largest gap between two ticks of any pad's timer.
#include "board/prompts.h"
#include "board/tform2.h"
#include "media/audio_engine.h"
#include "presets/preset_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

class CountingPrompts : public board::Prompts {
public:
    int shown = 0;
    void message(const QString& text) override { note(text); }
    board::Answer confirmYesNo(const QString& text) override { return note(text), board::Answer::Yes; }
    board::Answer confirmOkCancel(const QString& text) override { return note(text), board::Answer::Cancel; }
    board::Answer replaceQuestion(const QString& text) override { return note(text), board::Answer::Cancel; }
    void error(const QString& text) override { note(text); }
    std::optional<QString> openFile(const board::FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> saveFile(const board::FileDialogRequest&) override { return std::nullopt; }

private:
    void note(const QString& text) {
        ++shown;
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
};

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;

    media::AudioEngine engine;
    CountingPrompts prompts;
    board::TForm2 form(engine, prompts);
    presets::PresetCommands lists(form, prompts, QCoreApplication::applicationDirPath() + "/");
    lists.DemoPADPresetList1Click();
    if (prompts.shown != 0)
        return 1;

    // Per pad, the gap between two ticks of its timer while it keeps running.
    std::array<QElapsedTimer, board::kPadCount> sinceTick;
    std::array<bool, board::kPadCount> running{};
    qint64 largestGapMs = 0;
    for (board::PadNumber n : board::allPads()) {
        QTimer* timer = form.pad(n).timer;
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
    // Start every idle pad; one that has ended by itself is idle again.
    QTimer restarter;
    restarter.setInterval(50);
    QObject::connect(&restarter, &QTimer::timeout, [&] {
        for (board::PadNumber n : board::allPads()) {
            if (!form.pad(n).bPlay)
                form.pad(n).button->click();
        }
    });
    restarter.start();

    double rssStart = 0;
    QTimer::singleShot(2000, [&] { rssStart = residentMegabytes(); });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double rssEnd = residentMegabytes();

    metric("soak_seconds", seconds, "s");
    metric("soak_rss_start_mb", rssStart, "MB");
    metric("soak_rss_end_mb", rssEnd, "MB");
    metric("soak_rss_growth_mb", rssEnd - rssStart, "MB");
    metric("soak_underruns", double(engine.underruns()), "count");
    metric("soak_largest_tick_gap_ms", double(largestGapMs), "ms");
    metric("soak_boxes", prompts.shown, "count");
    return prompts.shown == 0 ? 0 : 1;
}
