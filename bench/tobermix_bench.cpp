// SPDX-License-Identifier: GPL-3.0-or-later
// tobermix-bench: how fast the media layer opens, starts and plays.
//
// Makes its own test files (WAV, MP3, FLAC; 1 second and 20 minutes, 44.1 kHz stereo) in a
// folder under the build tree, kept between runs, then prints one JSON object per line:
//   {"metric": NAME, "value": NUMBER, "unit": UNIT}
// Uses the driver SDL_AUDIODRIVER names, SDL's dummy driver when it names none.
// Usage: tobermix-bench [fixture-folder]

#include "media/common/media_error.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/writer/audio_file_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef TOBERMIX_BENCH_FIXTURES
#define TOBERMIX_BENCH_FIXTURES "bench-fixtures"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFileRate = 44100;

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

void note(const std::string& text) {
    std::fprintf(stderr, "tobermix-bench: %s\n", text.c_str());
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto i = std::min(v.size() - 1, size_t(std::ceil(q * double(v.size())) - 1));
    return v[i];
}

// Something like music: a chord that changes every half second, and a little noise. The six
// chords are computed once, so that writing 20 minutes costs little more than the encoding.
void musicLike(float* dst, std::int64_t first, int frames) {
    constexpr std::int64_t kChordFrames = kFileRate / 2;
    static const std::vector<float> chords = [] {
        static const double notes[] = {220.0, 261.63, 329.63, 392.0, 440.0, 523.25};
        std::vector<float> table(size_t(6 * kChordFrames * 2));
        for (int c = 0; c < 6; ++c)
            for (std::int64_t n = 0; n < kChordFrames; ++n) {
                const double t = double(n) / kFileRate;
                double l = 0.0;
                double r = 0.0;
                for (int k = 0; k < 3; ++k) {
                    const double f = notes[(c + k * 2) % 6];
                    l += 0.1 * std::sin(2 * std::numbers::pi * f * t);
                    r += 0.1 * std::sin(2 * std::numbers::pi * f * 1.002 * t + k);
                }
                table[size_t((c * kChordFrames + n) * 2)] = float(l);
                table[size_t((c * kChordFrames + n) * 2 + 1)] = float(r);
            }
        return table;
    }();
    std::uint32_t seed = std::uint32_t(first) * 2654435761u;
    for (int i = 0; i < frames; ++i) {
        const std::int64_t n = first + i;
        const std::int64_t at = ((n / kChordFrames) % 6) * kChordFrames + n % kChordFrames;
        seed = seed * 1664525u + 1013904223u;
        const float hiss = 0.01f * (float(seed >> 8) / float(1u << 24) - 0.5f);
        dst[i * 2] = chords[size_t(at * 2)] + hiss;
        dst[i * 2 + 1] = chords[size_t(at * 2 + 1)] - hiss;
    }
}

struct Fixture {
    QString path;
    std::int64_t frames;
};

// Writes to a temporary name and renames, so that an interrupted run leaves no half file.
void makeFixture(const Fixture& f) {
    if (QFileInfo(f.path).size() > 0)
        return;
    const QFileInfo info(f.path);
    const QString part = info.path() + "/" + info.completeBaseName() + ".part." + info.suffix();
    const auto t0 = Clock::now();
    if (f.path.endsWith(".wav"))
        media::writeWav(part, 2, kFileRate, f.frames, musicLike, media::WavFormat::S16);
    else
        media::writeEncoded(part, 2, kFileRate, f.frames, musicLike);
    QFile::remove(f.path);
    QFile::rename(part, f.path);
    note("made " + QFileInfo(f.path).fileName().toStdString() + " in " +
         std::to_string(int(ms(Clock::now() - t0))) + " ms");
}

double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double medianOpenMs(media::AudioEngine& engine, const QString& path, bool fresh, int runs) {
    media::MediaPlayer player(engine);
    player.setFileName(path);
    player.open(); // warms the page cache and the code
    player.close();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (fresh)
            engine.clearClipCache();
        const auto t0 = Clock::now();
        player.open();
        times.push_back(ms(Clock::now() - t0));
        player.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return quantile(times, 0.5);
}

// The first Open of a file the program has not seen: the helper process that vets it decodes
// its head before this process does. Each run touches the file, so it is new to the helper.
double medianFirstOpenMs(media::AudioEngine& engine, const QString& path, int runs) {
    media::MediaPlayer player(engine);
    player.setFileName(path);
    std::vector<double> times;
    QFile file(path);
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = 0; i < runs; ++i) {
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(base.addSecs(-1000 - i), QFileDevice::FileModificationTime))
            return -1;
        file.close();
        engine.clearClipCache();
        // Files are picked seconds apart: the helper started ahead has loaded meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto t0 = Clock::now();
        player.open();
        times.push_back(ms(Clock::now() - t0));
        player.close();
    }
    return quantile(times, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(TOBERMIX_BENCH_FIXTURES);
    QDir().mkpath(folder);
    const auto started = Clock::now();

    const std::int64_t second = kFileRate;
    const std::int64_t twentyMinutes = std::int64_t(kFileRate) * 60 * 20;
    const std::vector<std::pair<std::string, Fixture>> files = {
        {"wav_1s", {folder + "/bench_1s.wav", second}},
        {"wav_20min", {folder + "/bench_20min.wav", twentyMinutes}},
        {"mp3_1s", {folder + "/bench_1s.mp3", second}},
        {"mp3_20min", {folder + "/bench_20min.mp3", twentyMinutes}},
        {"flac_1s", {folder + "/bench_1s.flac", second}},
        {"flac_20min", {folder + "/bench_20min.flac", twentyMinutes}},
    };
    try {
        // Two at a time: the machine has two cores, and the 20-minute MP3 is the long one.
        std::string mp3Error;
        std::thread mp3([&] {
            try {
                makeFixture(files[3].second);
            } catch (const media::MediaError& e) {
                mp3Error = e.what();
            }
        });
        for (const auto& [name, f] : files)
            if (name != "mp3_20min")
                makeFixture(f);
        mp3.join();
        if (!mp3Error.empty())
            throw media::MediaError(mp3Error);
    } catch (const media::MediaError& e) {
        note(e.what());
        return 1;
    }

    try {
        media::AudioEngine engine;
        engine.ensureOutput();
        metric("device_period_ms", 1000.0 * engine.periodFrames() / engine.sampleRate(), "ms");
        note("output: " + engine.outputName());
        {
            // Nothing playing, the output open for the next trigger: what the program costs
            // while it waits between shows (outputs rest after five seconds of silence).
            std::this_thread::sleep_for(std::chrono::seconds(8));
            const double cpu0 = cpuSeconds();
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            metric("idle_cpu_pct", 100.0 * (cpuSeconds() - cpu0) / wall, "%");
        }

        for (const auto& [name, f] : files)
            metric(("open_ms_" + name).c_str(), medianOpenMs(engine, f.path, true, 15), "ms");
        metric("reopen_ms_mp3_20min", medianOpenMs(engine, files[3].second.path, false, 50), "ms");
        // What isolating the decoder costs: once per file, at its first Open (presses reuse the
        // verdict and the decoded clip).
        for (const auto& [name, f] : files)
            metric(("first_open_ms_" + name).c_str(), medianFirstOpenMs(engine, f.path, 9), "ms");

        {
            // From play() to the start of the callback period that carries the first frame.
            media::MediaPlayer player(engine);
            player.setFileName(files[0].second.path);
            player.open();
            std::mt19937 random(42);
            std::uniform_int_distribution<int> pause(500, 7000); // microseconds, to spread phases
            std::vector<double> latencies;
            for (int i = 0; i < 250; ++i) {
                const auto t0 = Clock::now();
                player.play();
                while (player.lastStartPeriodTime() == Clock::time_point()) {
                    if (Clock::now() - t0 > std::chrono::seconds(1))
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                latencies.push_back(ms(player.lastStartPeriodTime() - t0));
                player.stop();
                player.rewind();
                std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            }
            metric("trigger_ms_p50", quantile(latencies, 0.5), "ms");
            metric("trigger_ms_p99", quantile(latencies, 0.99), "ms");
        }

        {
            // Ten pads playing 20-minute MP3s for ten seconds.
            engine.clearClipCache();
            std::vector<std::unique_ptr<media::MediaPlayer>> pads;
            for (int i = 0; i < 10; ++i) {
                pads.push_back(std::make_unique<media::MediaPlayer>(engine));
                pads.back()->setFileName(files[3].second.path);
            }
            resetPeakRss();
            const std::uint64_t underrunsBefore = engine.underruns();
            const double cpu0 = cpuSeconds();
            const auto t0 = Clock::now();
            for (auto& p : pads) {
                p->open();
                p->play();
            }
            std::this_thread::sleep_for(std::chrono::seconds(10));
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = cpuSeconds() - cpu0;
            bool allPlaying = true;
            for (auto& p : pads)
                allPlaying = allPlaying && p->position() >= 9000;
            if (!allPlaying)
                note("not every pad played on for ten seconds");
            metric("cpu_pct_10_voices", 100.0 * cpu / wall, "%");
            metric("rss_mb_10_voices", peakRssMb(), "MB");
            metric("underruns_10_voices", double(engine.underruns() - underrunsBefore), "periods");
        }
    } catch (const media::MediaError& e) {
        note(e.what());
        return 1;
    }
    note("done in " + std::to_string(int(ms(Clock::now() - started))) + " ms");
    return 0;
}
