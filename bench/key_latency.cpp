// Key-to-sound latency of the real main window: from a digit key event delivered to the window
// to the start of the device callback period that carries the pad's first frame. Prints JSON
// lines like tobermix-bench. Runs on whatever platform and audio driver the environment names;
// by default the offscreen platform and SDL's dummy driver.
#include "board/pad_label.h"
#include "board/prompts.h"
#include "board/tform2.h"
#include "media/audio_engine.h"
#include "media/media_player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bench asks nothing and is never asked; any box would be a failure of the run.
class SilentPrompts : public board::Prompts {
public:
    int shown = 0;
    void message(const QString& text) override { complain(text); }
    board::Answer confirmYesNo(const QString& text) override { return complain(text), board::Answer::No; }
    board::Answer confirmOkCancel(const QString& text) override { return complain(text), board::Answer::Cancel; }
    board::Answer replaceQuestion(const QString& text) override { return complain(text), board::Answer::Cancel; }
    void error(const QString& text) override { complain(text); }
    std::optional<QString> openFile(const board::FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> saveFile(const board::FileDialogRequest&) override { return std::nullopt; }

private:
    void complain(const QString& text) {
        ++shown;
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
    }
};

bool writeClickWav(const QString& path) {
    // 0.5 s of a 1 kHz tone, 16-bit stereo at 48 kHz.
    constexpr int kRate = 48000;
    constexpr int kFrames = kRate / 2;
    QByteArray data;
    for (int i = 0; i < kFrames; ++i) {
        const auto s = qint16(6000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
        for (int c = 0; c < 2; ++c) {
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
        }
    }
    QByteArray wav = "RIFF";
    const auto u32 = [&wav](quint32 v) { for (int i = 0; i < 4; ++i) wav += char(v >> (8 * i)); };
    const auto u16 = [&wav](quint16 v) { wav += char(v); wav += char(v >> 8); };
    u32(36 + data.size());
    wav += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(kRate); u32(kRate * 4); u16(4); u16(16);
    wav += "data";
    u32(data.size());
    wav += data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

void pressDigit(QWidget* window, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar('0' + (key - Qt::Key_0))));
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar('0' + (key - Qt::Key_0))));
    QApplication::sendEvent(window, &release);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double rank = p / 100.0 * double(v.size() - 1);
    const auto lo = std::size_t(std::floor(rank));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(100, atoi(argv[1])) : 200;

    QTemporaryDir dir;
    const QString wav = dir.filePath("click.wav");
    if (!writeClickWav(wav))
        return 1;

    media::AudioEngine engine;
    SilentPrompts prompts;
    board::TForm2 form(engine, prompts);
    form.setShowTimerOption([] { return true; });
    form.show();
    board::TForm2::Pad& pad = form.pad(board::PadNumber(1));
    pad.player->SetFileName(wav);
    pad.player->Open();

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(0, 6000);
    std::vector<double> latencies;
    std::vector<double> handled; // key event in, Play() returned: the program's own share
    for (int i = 0; i < presses; ++i) {
        const auto before = pad.player->lastStartPeriodTime();
        // Land the key anywhere within a device period.
        QThread::usleep(jitterUs(rng));
        const Clock::time_point t0 = Clock::now();
        pressDigit(&form, Qt::Key_1);
        handled.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        QElapsedTimer waited;
        waited.start();
        // The stamp reads as the epoch from Play() until the first period has carried the pad.
        const auto stamped = [&] {
            const auto t = pad.player->lastStartPeriodTime();
            return t != before && t != Clock::time_point{};
        };
        while (!stamped() && waited.elapsed() < 1000)
            QThread::usleep(20);
        const auto start = pad.player->lastStartPeriodTime();
        if (!stamped() || !pad.bPlay) {
            std::fprintf(stderr, "press %d: no sound\n", i);
            return 1;
        }
        latencies.push_back(
            std::max(0.0, std::chrono::duration<double, std::milli>(start - t0).count()));
        pressDigit(&form, Qt::Key_1); // stop it again
        app.processEvents();
    }
    if (qEnvironmentVariableIsSet("TOBERMIX_BENCH_VERBOSE")) {
        for (int p = 0; p <= 100; p += 10)
            std::fprintf(stderr, "p%d %.3f\n", p, percentile(latencies, p));
    }
    metric("key_to_sound_ms_p50", percentile(latencies, 50), "ms");
    metric("key_to_sound_ms_p99", percentile(latencies, 99), "ms");
    metric("key_handler_ms_p50", percentile(handled, 50), "ms");
    metric("key_handler_ms_p99", percentile(handled, 99), "ms");
    metric("key_presses", double(latencies.size()), "count");
    return prompts.shown == 0 ? 0 : 1;
}
