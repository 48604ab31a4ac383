// SPDX-License-Identifier: GPL-3.0-or-later
// How long a press, and an Open of a file not opened before, keep the GUI thread from its event
// loop while the PulseAudio server hangs (stopped with SIGSTOP): (1) with the output open when
// the server stopped, (2) with the output lost (the server killed) and a new server that hangs
// from its start. Starts its own private PulseAudio with a null sink. Prints JSON lines.

#include "media/common/media_error.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/writer/audio_file_writer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void metric(const char* name, double value, const char* unit) {
    std::printf("{\"metric\": \"%s\", \"value\": %.3f, \"unit\": \"%s\"}\n", name, value, unit);
    std::fflush(stdout);
}

// Spins the event loop until `done` holds or `ms` pass.
template <typename Done>
bool spin(Done done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

class Server {
public:
    explicit Server(const QString& dir) : m_dir(dir) {}
    ~Server() { kill(SIGKILL); }
    bool start() {
        QFile::remove(m_dir + "/native");
        m_process.setProgram("pulseaudio");
        m_process.setArguments(
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native", "-L",
             "module-null-sink sink_name=bench_sink rate=48000 channels=2", "-L",
             "module-always-sink"});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        return spin([this] { return QFileInfo(m_dir + "/native").exists(); }, 10000);
    }
    void kill(int signal) {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), signal);
            if (signal == SIGKILL)
                m_process.waitForFinished(3000);
        }
    }

private:
    QString m_dir;
    QProcess m_process;
};

// Presses the pad `count` times, a little apart, and returns the longest press in milliseconds.
double longestPress(media::MediaPlayer& player, int count) {
    double longest = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        player.stop();
        player.rewind();
        player.play();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        longest = std::max(longest, ms);
        spin([] { return false; }, 300);
    }
    return longest;
}

// Opens `count` files never opened before, each on a player of its own, a little apart, as a
// list's Open does, and returns the longest Open in milliseconds.
double longestOpen(media::AudioEngine& engine, const std::vector<QString>& files) {
    double longest = 0;
    std::vector<std::unique_ptr<media::MediaPlayer>> players;
    for (const QString& file : files) {
        players.push_back(std::make_unique<media::MediaPlayer>(engine));
        players.back()->setFileName(file);
        const auto start = std::chrono::steady_clock::now();
        try {
            players.back()->open();
        } catch (const media::MediaError& e) {
            std::printf("# open: %s\n", e.what());
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        longest = std::max(longest, ms);
        spin([] { return false; }, 100);
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString run = dir.filePath("run");
    QDir().mkpath(run);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
    qputenv("PULSE_RUNTIME_PATH", run.toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + run + "/native").toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    qputenv("TOBERMIX_AUDIO", "pulse");
    const QString pad = dir.filePath("tone.wav");
    std::vector<float> tone(48000 * 2 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const std::size_t frame = i / 2; // both channels of a frame alike
        tone[i] = 0.25f * float(std::sin(double(frame) * 2 * 3.14159265 * 440 / 48000));
    }
    media::writeWav(pad, tone, 2, 48000);
    // Files for the Opens: new to the engine, so each is vetted and decoded as a list's are.
    std::vector<QString> opensWhileOpen;
    std::vector<QString> opensWhileLost;
    for (int i = 0; i < 5; ++i) {
        opensWhileOpen.push_back(dir.filePath(QString("open-%1.wav").arg(i)));
        opensWhileLost.push_back(dir.filePath(QString("lost-%1.wav").arg(i)));
        media::writeWav(opensWhileOpen.back(), tone, 2, 48000);
        media::writeWav(opensWhileLost.back(), tone, 2, 48000);
    }

    auto server = std::make_unique<Server>(run);
    if (!server->start()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return 1;
    }
    media::AudioEngine engine;
    engine.openOutputInBackground();
    media::MediaPlayer player(engine);
    player.setFileName(pad);
    player.open();
    if (!spin([&] { return engine.outputOpen(); }, 5000)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    server->kill(SIGSTOP);
    metric("press_ms_output_open_server_stopped", longestPress(player, 10), "ms");
    metric("open_ms_output_open_server_stopped", longestOpen(engine, opensWhileOpen), "ms");
    server->kill(SIGCONT);

    // The server dies, and the one that replaces it hangs from the start.
    server.reset();
    spin([&] { return !engine.outputOpen(); }, 5000);
    server = std::make_unique<Server>(run);
    server->start();
    server->kill(SIGSTOP);
    metric("press_ms_output_lost_server_stopped", longestPress(player, 10), "ms");
    metric("open_ms_output_lost_server_stopped", longestOpen(engine, opensWhileLost), "ms");
    metric("last_press_error_empty", player.lastPlayError().empty() ? 1 : 0, "bool");
    std::printf("# %s\n", player.lastPlayError().c_str());
    server->kill(SIGCONT);
    return 0;
}
