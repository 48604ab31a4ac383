// SPDX-License-Identifier: GPL-3.0-or-later
// Gaps in a pad's sound while ten new files load: a 10 s 1 kHz tone plays on one player, and
// meanwhile ten files the engine has not seen (five WAVs, five MP3s) are named and preloaded, as
// opening a list does, and then opened one after another, as their first presses do. The sound
// server's monitor is recorded with parec and the gaps (1 ms or more of silence inside the tone)
// are counted. Runs on whatever server the environment names (PULSE_SERVER, TOBERMIX_AUDIO);
// parec must reach the same server. Prints JSON lines, one set per take.
//   tobermix-load-gaps [TAKES [FILES]]   (FILES 0: the same takes with nothing loaded, a control)

#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/writer/audio_file_writer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

struct Gaps {
    int count = 0;
    double silentMs = 0;
    double longestMs = 0;
    double toneSeconds = 0;
};

// Runs of at least 1 ms in which both channels stay under -34 dBFS, between the first and the
// last loud sample of the recording (the tone is at -6 dBFS).
Gaps countGaps(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const std::int64_t frames = raw.size() / qsizetype(2 * sizeof(float));
    const auto loud = [&](std::int64_t f) {
        return std::max(std::fabs(samples[2 * f]), std::fabs(samples[2 * f + 1]));
    };
    std::int64_t first = 0;
    while (first < frames && loud(first) < 0.1f)
        ++first;
    std::int64_t last = frames - 1;
    while (last > first && loud(last) < 0.1f)
        --last;
    Gaps gaps;
    gaps.toneSeconds = double(last - first) / kRate;
    std::int64_t run = 0;
    std::int64_t f = first;
    const auto endRun = [&] {
        if (run >= kRate / 1000) {
            std::fprintf(stderr, "gap of %.1f ms at %.3f s into the tone\n", run * 1000.0 / kRate,
                         double(f - run - first) / kRate);
            ++gaps.count;
            gaps.silentMs += run * 1000.0 / kRate;
            gaps.longestMs = std::max(gaps.longestMs, run * 1000.0 / kRate);
        }
        run = 0;
    };
    for (; f <= last; ++f) {
        if (loud(f) < 0.02f)
            ++run;
        else
            endRun();
    }
    endRun();
    return gaps;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int takes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int fileCount = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 10) : 10;
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    media::writeWav(tone, media::sineWave(2, kRate, std::int64_t(kRate) * 10, 1000.0, 0.5), 2,
                    kRate);
    media::AudioEngine engine;
    engine.openOutputInBackground();
    spinFor(1500);
    if (!engine.outputOpen()) {
        std::fprintf(stderr, "no sound output opened\n");
        return 1;
    }
    std::fprintf(stderr, "output: %s\n", engine.outputName().c_str());
    for (int take = 1; take <= takes; ++take) {
        // Files the engine has not seen: new names and new sound each take.
        QStringList files;
        for (int n = 0; n < fileCount; ++n) {
            const bool mp3 = n % 2 == 1 && media::canEncode("x.mp3");
            const QString path =
                dir.filePath(QString("t%1-pad%2.%3").arg(take).arg(n + 1).arg(mp3 ? "mp3" : "wav"));
            const auto sound =
                media::sineWave(2, kRate, std::int64_t(kRate) * 3, 220.0 + 40 * n + take, 0.25);
            if (mp3)
                media::writeEncoded(path, sound, 2, kRate);
            else
                media::writeWav(path, sound, 2, kRate);
            files << path;
        }
        const QString recording = dir.filePath("take.raw");
        QProcess parec;
        parec.setStandardOutputFile(recording);
        parec.start("parec", {"-d", "@DEFAULT_MONITOR@", "--raw", "--format=float32le",
                              "--rate=48000", "--channels=2"});
        if (!parec.waitForStarted(5000)) {
            std::fprintf(stderr, "parec did not start\n");
            return 1;
        }
        // Time for the recording to begin (longer through pipewire-pulse).
        spinFor(1500);
        const std::uint64_t underrunsBefore = engine.serverUnderruns();
        media::MediaPlayer player(engine);
        player.setFileName(tone);
        player.open();
        player.play();
        spinFor(1500);
        std::vector<std::unique_ptr<media::MediaPlayer>> pads;
        for (const QString& file : files) {
            pads.push_back(std::make_unique<media::MediaPlayer>(engine));
            pads.back()->setFileName(file);
            pads.back()->preload();
        }
        for (auto& pad : pads) {
            pad->open();
            spinFor(50);
        }
        while (player.position() < player.trackLength())
            spinFor(50);
        spinFor(2000);
        parec.terminate();
        parec.waitForFinished(3000);
        QFile file(recording);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const Gaps gaps = countGaps(file.readAll());
        metric("gaps_while_loading_ten_files", gaps.count, "gaps");
        metric("silence_while_loading_ten_files_ms", gaps.silentMs, "ms");
        metric("longest_gap_while_loading_ten_files_ms", gaps.longestMs, "ms");
        metric("tone_recorded_s", gaps.toneSeconds, "s");
        metric("server_underruns_while_loading_ten_files",
               double(engine.serverUnderruns() - underrunsBefore), "underruns");
    }
    return 0;
}
