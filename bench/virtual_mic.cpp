// SPDX-License-Identifier: GPL-3.0-or-later
// tobermix-mic-bench: what the virtual microphone "Tobermix" adds, on the PipeWire server that
// PIPEWIRE_RUNTIME_DIR (or the desktop) names; pw-record, pw-play, pw-link and pactl must be on
// the PATH. Prints one JSON object per line:
//   mic_extra_ms_p50, mic_extra_ms_max   pad onset on "Tobermix" minus pad onset on the sink
//   passthrough_ms_p50, passthrough_ms_max  voice onset on "Tobermix" minus voice onset at the
//                                        microphone itself
//   graph_quantum_ms                     the quantum the program asks for (node.latency)
//   idle_cpu_pct_mic_on                  nothing playing, nobody recording "Tobermix"
//   idle_cpu_pct_mic_recorded            nothing playing, a recorder on "Tobermix"
//   idle_cpu_pct_passthrough_on          likewise with the passthrough on, a microphone there
//   idle_cpu_pct_passthrough_recorded    and a recorder on "Tobermix"
// Each delay is measured by one recorder that holds both signals, one per channel (relinked
// with pw-link), so both onsets are counted on one clock. The passthrough's microphone is a
// player that is itself a source, made the default source for the run (the old default comes
// back at the end).
// Usage: tobermix-mic-bench [sink-name]   (else the server's default sink)

#include "media/common/media_error.h"
#include "media/decode/decoder.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/writer/audio_file_writer.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kTriggers = 20;

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

void note(const QString& text) {
    std::fprintf(stderr, "tobermix-mic-bench: %s\n", qPrintable(text));
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double idleCpuPercent() {
    // Outputs rest after five seconds of silence: measure after that.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 100.0 * (cpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs a server client and returns what it printed; pactl reaches PipeWire through
// pipewire-pulse.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        note(program + " " + args.join(' ') + ": " + QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A burst of tone every 300 ms after `leadSeconds` of silence: each burst's first frame is at
// half scale, so its onset is sharp.
std::vector<float> bursts(int count, int leadSeconds) {
    std::vector<float> out(size_t(kRate) * 2 * size_t(leadSeconds), 0.0f);
    for (int b = 0; b < count; ++b) {
        for (int i = 0; i < kRate * 3 / 10; ++i) {
            const float v = i < kRate / 10
                                ? float(0.5 * std::cos(2 * std::numbers::pi * 997.0 * i / kRate))
                                : 0.0f;
            out.push_back(v);
            out.push_back(v);
        }
    }
    out.resize(out.size() + size_t(kRate) * 2 * size_t(leadSeconds), 0.0f);
    return out;
}

// Frames at which a channel rises above half of half scale after at least 50 ms of quiet.
std::vector<std::int64_t> onsets(const std::vector<float>& stereo, int channel) {
    std::vector<std::int64_t> found;
    std::int64_t quiet = 0;
    for (std::size_t i = std::size_t(channel); i < stereo.size(); i += 2) {
        const float v = std::fabs(stereo[i]);
        if (v >= 0.25f && quiet >= kRate / 20)
            found.push_back(std::int64_t(i / 2));
        quiet = v < 1e-3f ? quiet + 1 : 0;
    }
    return found;
}

// One recorder (linked to nothing by itself), its left channel from the `left` ports and its
// right from the `right` ports ("node:prefix" without _FL/_FR), running while `during` runs;
// returns the delays right minus left in milliseconds, one per onset pair.
template <typename During>
std::vector<double> delays(const QString& folder, const QString& left, const QString& right,
                           During during) {
    const QString path = folder + "/delay.wav";
    QProcess recorder;
    recorder.start("pw-record",
                   {"-P", "{ node.name=tobermix_bench_recorder }", "--target", "0", "--format",
                    "f32", "--rate", "48000", "--channels", "2", "--latency", "128/48000", path});
    if (!recorder.waitForStarted(10000))
        throw media::MediaError("pw-record does not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run("pw-link", {left + "_FL", "tobermix_bench_recorder:input_FL"});
    run("pw-link", {right + "_FR", "tobermix_bench_recorder:input_FR"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    during();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.terminate();
    recorder.waitForFinished(10000);
    const std::vector<float> got = media::decodeFile(path, kRate);
    const auto l = onsets(got, 0);
    const auto r = onsets(got, 1);
    // Each left onset with the first right one at most 100 ms later (a link made in the middle
    // of the run may have cut one side's first burst).
    std::vector<double> out;
    for (const std::int64_t at : l) {
        const auto next = std::lower_bound(r.begin(), r.end(), at);
        if (next != r.end() && *next - at <= kRate / 10)
            out.push_back(1000.0 * double(*next - at) / kRate);
    }
    note(QString("onsets: %1 on the left, %2 on the right, %3 paired")
             .arg(l.size())
             .arg(r.size())
             .arg(out.size()));
    return out;
}

void report(const char* name, std::vector<double> v) {
    if (v.empty()) {
        note(QString("no figure for ") + name);
        return;
    }
    std::sort(v.begin(), v.end());
    metric((std::string(name) + "_p50").c_str(), v[v.size() / 2], "ms");
    metric((std::string(name) + "_max").c_str(), v.back(), "ms");
}

} // namespace

int main(int argc, char** argv) {
    setenv("TOBERMIX_AUDIO", "pipewire", 1);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString sink =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : run("pactl", {"get-default-sink"});
    try {
        media::AudioEngine engine;
        engine.ensureOutput();
        const auto waitReady = [&engine] {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (engine.virtualMicrophone() != media::VirtualMicState::Ready) {
                if (Clock::now() > deadline)
                    throw media::MediaError("the virtual microphone does not come up");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        engine.setVirtualMicrophone({true, false});
        waitReady();
        metric("graph_quantum_ms", 1000.0 * engine.periodFrames() / engine.sampleRate(), "ms");
        metric("idle_cpu_pct_mic_on", idleCpuPercent(), "%");

        {
            QProcess listener;
            listener.start("pw-record", {"--target", media::kVirtualMicName, "/dev/null"});
            listener.waitForStarted(10000);
            metric("idle_cpu_pct_mic_recorded", idleCpuPercent(), "%");
            listener.terminate();
            listener.waitForFinished(10000);
        }

        const QString pad = folder.filePath("pad.wav");
        media::writeWav(pad, bursts(1, 0), 2, kRate, media::WavFormat::F32);
        media::MediaPlayer player(engine);
        player.setFileName(pad);
        player.open();
        report("mic_extra_ms",
               delays(folder.path(), sink + ":monitor",
                      QString(media::kVirtualMicName) + ":capture", [&] {
                          for (int i = 0; i < kTriggers; ++i) {
                              player.stop();
                              player.rewind();
                              player.play();
                              std::this_thread::sleep_for(std::chrono::milliseconds(400));
                          }
                      }));

        const QString speech = folder.filePath("speech.wav");
        media::writeWav(speech, bursts(kTriggers, 1), 2, kRate, media::WavFormat::F32);
        const QString oldSource = run("pactl", {"get-default-source"});
        QProcess voice;
        voice.start("pw-play",
                    {"-P", "{ media.class=Audio/Source node.name=tobermix_bench_voice }", speech});
        voice.waitForStarted(10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run("pactl", {"set-default-source", "tobermix_bench_voice"});
        engine.setVirtualMicrophone({true, true});
        waitReady();
        report("passthrough_ms", delays(folder.path(), "tobermix_bench_voice:capture",
                                        QString(media::kVirtualMicName) + ":capture",
                                        [&] { voice.waitForFinished(30000); }));

        // A microphone that stays for the rest of the run, saying nothing.
        const QString silence = folder.filePath("silence.wav");
        media::writeWav(silence, std::vector<float>(std::size_t(kRate) * 2 * 60, 0.0f), 2, kRate,
                        media::WavFormat::F32);
        QProcess quiet;
        quiet.start("pw-play",
                    {"-P", "{ media.class=Audio/Source node.name=tobermix_bench_quiet }", silence});
        quiet.waitForStarted(10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run("pactl", {"set-default-source", "tobermix_bench_quiet"});
        engine.setVirtualMicrophone({false, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        engine.setVirtualMicrophone({true, true});
        waitReady();
        metric("idle_cpu_pct_passthrough_on", idleCpuPercent(), "%");
        {
            QProcess listener;
            listener.start("pw-record", {"--target", media::kVirtualMicName, "/dev/null"});
            listener.waitForStarted(10000);
            metric("idle_cpu_pct_passthrough_recorded", idleCpuPercent(), "%");
            listener.terminate();
            listener.waitForFinished(10000);
        }
        quiet.kill();
        quiet.waitForFinished(10000);
        if (!oldSource.isEmpty())
            run("pactl", {"set-default-source", oldSource});
    } catch (const media::MediaError& e) {
        note(e.what());
        return 1;
    }
    return 0;
}
