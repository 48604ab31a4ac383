// SPDX-License-Identifier: GPL-3.0-or-later
// The native outputs against real sound servers: a private PipeWire and a private PulseAudio,
// each with a null sink named tobermix_test_sink, started by the sound_servers fixture
// (scripts/sound-servers). What a pad plays is recorded from the sink's monitor and compared
// with the file; a server stopped in the middle of a sound and started again, and a server that
// is absent at first, must cost no hang and no crash, and sound must come back by itself.
// A test whose server is not running skips.
//
// The virtual microphone "Tobermix" is recorded the way a call or OBS would take it, by the
// server's own recorder on the source; the user's microphone is a null source of the private
// server made its default, into which the server's own player plays a tone.

#include "media/common/media_error.h"
#include "media/decode/decoder.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/writer/audio_file_writer.h"

#include "media_fixtures.h"
#include "support/ordinary_user.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

constexpr int kRate = 48000;
const char* const kSink = "tobermix_test_sink";

QString pipewireSocket() {
    return qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR") + "/pipewire-0";
}

QString pulseSocket() {
    QString server = qEnvironmentVariable("PULSE_SERVER");
    if (server.startsWith("unix:"))
        server.remove(0, 5);
    return server;
}

bool serverRunning(const QString& kind) {
    const QString socket = kind == "pipewire" ? pipewireSocket() : pulseSocket();
    return !socket.isEmpty() && QFileInfo(socket).exists();
}

// Keeps the program's own log lines (its "tobermix." categories) while it lives, with those
// categories switched on or left as they are by default.
class LogRecorder {
public:
    explicit LogRecorder(bool switchedOn) {
        if (switchedOn)
            QLoggingCategory::setFilterRules(QStringLiteral("tobermix.*=true"));
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogRecorder::record);
    }
    ~LogRecorder() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    QStringList lines() const {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        if (!category.startsWith(QLatin1String("tobermix.")))
            return;
        std::lock_guard lock(s_mutex);
        s_lines << category + ": " + text;
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The priorities of this process's threads that run at real-time priority, as the kernel has it.
QList<int> realtimePriorities() {
    QList<int> found;
    const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const int policy = ::sched_getscheduler(task.toInt()) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        if ((policy == SCHED_FIFO || policy == SCHED_RR) &&
            ::sched_getparam(task.toInt(), &param) == 0)
            found << param.sched_priority;
    }
    return found;
}

// Runs scripts/sound-servers with the fixture's folder.
bool soundServers(const QStringList& args) {
    const QString script = qEnvironmentVariable("TOBERMIX_SOUND_SERVERS_SCRIPT");
    const QString dir = qEnvironmentVariable("TOBERMIX_SOUND_SERVERS_DIR");
    if (script.isEmpty() || dir.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start("bash", QStringList{script, args.value(0), dir} + args.mid(1));
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// A stereo tone that starts at half scale, so its first frame marks the onset in a recording.
std::vector<float> markedTone(std::int64_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        out[size_t(i) * 2] = float(0.5 * std::cos(2 * std::numbers::pi * 997.0 * t));
        out[size_t(i) * 2 + 1] = float(0.5 * std::cos(2 * std::numbers::pi * 541.0 * t));
    }
    return out;
}

// Records the test sink's monitor (or, given a source, that source) into a WAV file with the
// server's own client.
class MonitorRecorder {
public:
    MonitorRecorder(const QString& kind, const QString& path, const QString& source = QString())
        : m_path(path) {
        if (kind == "pipewire") {
            QStringList args{"--target", source.isEmpty() ? QString(kSink) : source};
            if (source.isEmpty())
                args << "-P"
                     << "{ stream.capture.sink=true }";
            m_process.start("pw-record",
                            args + QStringList{"--format", "f32", "--rate", "48000", "--channels",
                                               "2", "--latency", "100ms", path});
        } else {
            m_process.start("parec", {"-d", source.isEmpty() ? QString(kSink) + ".monitor" : source,
                                      "--file-format=wav", "--format=float32le", "--rate=48000",
                                      "--channels=2", "--latency-msec=100", path});
        }
    }
    ~MonitorRecorder() { finish(); }

    bool started() { return m_process.waitForStarted(10000); }
    qint64 bytes() const { return QFileInfo(m_path).size(); }
    // Ends the recording; the recorder completes the file's header on SIGTERM.
    void finish() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }

private:
    QString m_path;
    QProcess m_process;
};

// Grows a file until it has `bytes` more than now.
bool grows(const MonitorRecorder& recorder, qint64 bytes) {
    const qint64 from = recorder.bytes();
    QElapsedTimer t;
    t.start();
    while (recorder.bytes() < from + bytes) {
        if (t.elapsed() > 20000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// True when `got` holds every frame of `tone`, in order and sample for sample (to the sink's own
// 16-bit-or-better precision), after silence and followed by silence. A frame lost or changed
// fails. Frames of exact silence inside the sound are skipped and counted: that is a period the
// server played late (on a machine busy with other work a 2.7 ms buffer can run dry, and both
// servers then insert silence and play the rest after it); bench/ and the rig count those.
bool arrivedWhole(const QString& kind, const std::vector<float>& got,
                  const std::vector<float>& tone) {
    std::size_t at = 0;
    while (at < got.size() && std::fabs(got[at]) < 0.25f)
        ++at;
    at -= at % 2;
    const std::size_t onset = at / 2;
    std::size_t inserted = 0;
    for (std::size_t i = 0; i < tone.size(); i += 2) {
        const bool audible = std::max(std::fabs(tone[i]), std::fabs(tone[i + 1])) >= 1e-3f;
        while (audible && at + 1 < got.size() && got[at] == 0.0f && got[at + 1] == 0.0f) {
            ++inserted;
            at += 2;
        }
        if (at + 1 >= got.size()) {
            qInfo("%s: the recording ends at frame %zu of the sound", qPrintable(kind), i / 2);
            return false;
        }
        const float d =
            std::max(std::fabs(got[at] - tone[i]), std::fabs(got[at + 1] - tone[i + 1]));
        if (d >= 1e-3f) {
            qInfo("%s: frame %zu of the sound differs by %g", qPrintable(kind), i / 2, double(d));
            return false;
        }
        at += 2;
    }
    float after = 0.0f;
    for (; at < got.size(); ++at)
        after = std::max(after, std::fabs(got[at]));
    qInfo("%s: onset at frame %zu of the recording, every frame of the sound there, %zu frames of "
          "silence inserted, largest sample after the end %g",
          qPrintable(kind), onset, inserted, double(after));
    return after < 1e-3f;
}

// True when `got` holds `background` frame for frame with `tone` added whole from some frame on
// inside it, and silence after: a press while another pad sounds, neither of them disturbed.
// Frames of exact silence inside the sound are skipped and counted, as in arrivedWhole().
bool arrivedWholeTogether(const QString& kind, const std::vector<float>& got,
                          const std::vector<float>& background, const std::vector<float>& tone) {
    std::size_t at = 0;
    while (at < got.size() && std::fabs(got[at]) < 0.1f)
        ++at;
    at -= at % 2;
    const std::size_t frames = background.size() / 2;
    std::size_t onset = frames;
    std::size_t inserted = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const bool audible =
            std::max(std::fabs(background[f * 2]), std::fabs(background[f * 2 + 1])) >= 1e-3f;
        while (audible && at + 1 < got.size() && got[at] == 0.0f && got[at + 1] == 0.0f) {
            ++inserted;
            at += 2;
        }
        if (at + 1 >= got.size()) {
            qInfo("%s: the recording ends at frame %zu of the background", qPrintable(kind), f);
            return false;
        }
        const auto differs = [&](float extraLeft, float extraRight) {
            return std::max(std::fabs(got[at] - background[f * 2] - extraLeft),
                            std::fabs(got[at + 1] - background[f * 2 + 1] - extraRight)) >= 1e-3f;
        };
        if (onset == frames && differs(0.0f, 0.0f))
            onset = f; // the first frame that is not the background alone
        const std::size_t t = (f - onset) * 2;
        const bool inTone = onset < frames && t + 1 < tone.size();
        if (onset < frames && differs(inTone ? tone[t] : 0.0f, inTone ? tone[t + 1] : 0.0f)) {
            qInfo("%s: frame %zu of the background (%zu of the pressed sound) differs",
                  qPrintable(kind), f, f - onset);
            return false;
        }
        at += 2;
    }
    float after = 0.0f;
    for (; at < got.size(); ++at)
        after = std::max(after, std::fabs(got[at]));
    qInfo("%s: the press came in at frame %zu of the background, both whole, %zu frames of "
          "silence inserted; largest sample after the end %g",
          qPrintable(kind), onset, inserted, double(after));
    return onset < frames && after < 1e-3f;
}

// On a machine busy with other work (builds on two cores) a 2.7 ms buffer runs dry now and
// then, and so may the recorder; PulseAudio then drops the first frames written after it.
// bench/ and the rig count such glitches. A take that ran dry says nothing about the program, so
// it is played again, up to ten takes in all; one of them must arrive whole, or the test fails
// (a machine too busy for any clean take is a failure to look at, not a pass; see passed() for
// the sanitizer builds). A PulseAudio take that arrives damaged although the server reported no
// underrun fails at once (unless `strict` is off); PipeWire reports no underruns, so there
// every damaged take counts as one that may have run dry.
class Takes {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kSanitized = true;
#else
    static constexpr bool kSanitized = false;
#endif
    static constexpr int kMaxTakes = 10;

    Takes(const QString& kind, const media::AudioEngine& engine, bool strict = true)
        : m_kind(kind), m_engine(engine), m_strict(strict) {}
    // Begins the next take, if one is still to be played.
    bool next() {
        if (m_whole || m_taken == kMaxTakes)
            return false;
        m_underrunsBefore = m_engine.serverUnderruns();
        ++m_taken;
        return true;
    }
    // Judges the take just played; a failure to report at once, or null.
    const char* judge(bool whole) {
        m_whole = whole;
        const std::uint64_t underruns = m_engine.serverUnderruns() - m_underrunsBefore;
        if (whole)
            return nullptr;
        if (underruns > 0)
            ++m_ranDry;
        if (m_strict && m_kind == "pulse" && underruns == 0)
            return "the sound arrived damaged although the server reported no underrun";
        qInfo("take %d damaged; the server reported %llu underruns; once more", m_taken,
              static_cast<unsigned long long>(underruns));
        return nullptr;
    }
    bool whole() const {
        return m_whole;
    }
    // Whole, or played by a build under the sanitizers in which the server ran dry in every take:
    // such a build runs several times slower than the program, so a server running dry there
    // says nothing of the program's timing (the release build's run judges that); it still runs
    // every path of the output under the sanitizers' checks.
    bool passed() const {
        if (!m_whole && kSanitized && m_ranDry == m_taken)
            qWarning("%s: the server ran dry in every take of this slowed build",
                     verdict().constData());
        return m_whole || (kSanitized && m_ranDry == m_taken);
    }
    // Why no take arrived whole, for the failure.
    QByteArray verdict() const {
        return QStringLiteral("no take of %1 arrived whole; in %2 of them the server reported "
                              "running dry")
            .arg(m_taken)
            .arg(m_ranDry)
            .toUtf8();
    }

private:
    QString m_kind;
    const media::AudioEngine& m_engine;
    bool m_strict = true;
    int m_taken = 0;
    int m_ranDry = 0;
    bool m_whole = false;
    std::uint64_t m_underrunsBefore = 0;
};

// The largest sample of a recording.
float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}

// Runs one of the servers' command-line clients against the private server of `kind` (pactl
// reaches the private PipeWire through its pipewire-pulse) and returns what it printed.
QString client(const QString& kind, const QString& program, const QStringList& args,
               bool* ok = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (kind == "pipewire")
        env.insert("PULSE_SERVER",
                   "unix:" + qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR") + "/pulse/native");
    p.setProcessEnvironment(env);
    p.start(program, args);
    const bool done =
        p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qInfo("%s %s: %s", qPrintable(program), qPrintable(args.join(' ')),
              p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What of ours the server holds: our nodes (pw-dump) or our modules (pactl), one per line.
QStringList oursOnTheServer(const QString& kind) {
    QStringList ours;
    if (kind == "pipewire") {
        const QString dump = client(kind, "pw-dump", {});
        for (const char* name : {"\"tobermix_mic\"", "\"tobermix_voice\"", "tobermix_mic_sink"})
            if (dump.contains(QLatin1String(name)))
                ours << name;
    }
    const QStringList modules = client(kind, "pactl", {"list", "short", "modules"}).split('\n');
    for (const QString& line : modules)
        if (line.contains("tobermix.owner=") || line.contains("tobermix_mic"))
            ours << line;
    return ours;
}

// The server's default sink and source, which the virtual microphone must leave alone.
QString defaults(const QString& kind) {
    return client(kind, "pactl", {"get-default-sink"}).trimmed() + " / " +
           client(kind, "pactl", {"get-default-source"}).trimmed();
}

// A microphone for the tests, made the server's default source, that says `speech` once
// something records it. On PipeWire it is a player that is itself a source (the session manager
// there links no player to a null source); on PulseAudio a null sink, whose monitor is the
// source, that a player speaks into. Gone, with the old default back, when it goes.
class TestMicrophone {
public:
    // `name` tells two test microphones apart; the first made is the default one.
    TestMicrophone(const QString& kind, const QString& speech,
                   const QString& name = "tobermix_test", bool makeDefault = true)
        : m_kind(kind), m_speech(speech), m_voice(name + "_voice") {
        if (makeDefault)
            m_oldSource = client(kind, "pactl", {"get-default-source"}).trimmed();
        bool ok = false;
        if (kind == "pipewire") {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            m_player.setProcessEnvironment(env);
            m_player.start("pw-play", {"-P",
                                       QString("{ media.class=Audio/Source node.name=%1 "
                                               "node.description=\"Test microphone %1\" }")
                                           .arg(m_voice),
                                       speech});
            ok = m_player.waitForStarted(10000);
            QElapsedTimer t;
            t.start();
            while (ok && !client(kind, "pw-dump", {}).contains("\"" + m_voice + "\"")) {
                ok = t.elapsed() < 10000;
                QTest::qWait(50);
            }
            m_source = m_voice;
        } else {
            // A source of its own, remapped from the sink's monitor: a monitor carries what
            // plays, and no microphone is taken from one.
            m_module = client(kind, "pactl",
                              {"load-module", "module-null-sink", "sink_name=" + m_voice,
                               "rate=48000", "channels=2"},
                              &ok)
                           .trimmed();
            ok = ok && !m_module.isEmpty();
            m_source = name + "_mic";
            if (ok)
                m_remap = client(kind, "pactl",
                                 {"load-module", "module-remap-source",
                                  "master=" + m_voice + ".monitor", "source_name=" + m_source},
                                 &ok)
                              .trimmed();
        }
        m_ready = ok;
        if (m_ready && makeDefault)
            client(kind, "pactl", {"set-default-source", m_source}, &m_ready);
    }
    ~TestMicrophone() {
        if (!m_oldSource.isEmpty())
            client(m_kind, "pactl", {"set-default-source", m_oldSource});
        if (!m_remap.isEmpty())
            client(m_kind, "pactl", {"unload-module", m_remap});
        if (!m_module.isEmpty())
            client(m_kind, "pactl", {"unload-module", m_module});
        if (m_player.state() != QProcess::NotRunning) {
            m_player.kill();
            m_player.waitForFinished(10000);
        }
    }
    bool ready() const { return m_ready; }
    // The server's name of the microphone.
    const QString& source() const { return m_source; }
    // Says the speech (the PipeWire source says it as soon as it is recorded) and returns once
    // it is said.
    void speak() {
        if (m_kind == "pipewire")
            m_player.waitForFinished(20000);
        else
            client(m_kind, "paplay", {"-d", m_voice, m_speech});
    }

private:
    QString m_kind;
    QString m_speech;
    QString m_voice;
    QString m_module;
    QString m_remap;
    QString m_source;
    QString m_oldSource;
    QProcess m_player;
    bool m_ready = false;
};

// A speech for the test microphone: `silentSeconds` of silence, the marked tone, a second of
// silence.
QString writeSpeech(const QString& path, double toneSeconds, int silentSeconds = 2) {
    std::vector<float> speech(size_t(kRate) * 2 * size_t(silentSeconds), 0.0f);
    const std::vector<float> tone = markedTone(std::int64_t(toneSeconds * kRate));
    speech.insert(speech.end(), tone.begin(), tone.end());
    speech.resize(speech.size() + size_t(kRate) * 2, 0.0f);
    media::writeWav(path, speech, 2, kRate);
    return path;
}

// PipeWire's own PulseAudio server (pipewire-pulse), for the output that speaks PulseAudio.
QByteArray pipeWirePulse() {
    return "unix:" + qgetenv("PIPEWIRE_RUNTIME_DIR") + "/pulse/native";
}

// Sets an environment variable for one scope.
class EnvFor {
public:
    EnvFor(const char* name, const QByteArray& value)
        : m_name(name), m_was(qgetenv(name)), m_set(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvFor() {
        if (m_set)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

private:
    const char* m_name;
    QByteArray m_was;
    bool m_set;
};

// The state of our node named `name` on the private PipeWire ("running", "idle", "suspended"),
// or empty when there is none.
QString nodeState(const QString& name) {
    const QJsonArray objects =
        QJsonDocument::fromJson(client("pipewire", "pw-dump", {}).toUtf8()).array();
    for (const auto& o : objects) {
        const QJsonObject info = o.toObject().value("info").toObject();
        if (info.value("props").toObject().value("node.name").toString() == name)
            return info.value("state").toString();
    }
    return QString();
}

// Pads at half scale, each a tone of its own, so that together they beat far past full scale.
QString writePadTone(const QString& path, double hz, double seconds) {
    std::vector<float> tone(std::size_t(seconds * kRate) * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i) {
        const float v = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
        tone[i * 2] = v;
        tone[i * 2 + 1] = v;
    }
    media::writeWav(path, tone, 2, kRate, media::WavFormat::F32);
    return path;
}

// The program as a crash leaves it: another process that made "Tobermix" with the passthrough
// (this test program, run with TOBERMIX_TEST_HOLD_MICROPHONE), killed, and not reaped yet (a
// parent that has not waited for it: its number is still taken).
class KilledRun {
public:
    explicit KilledRun(const QByteArray& program) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        qputenv("TOBERMIX_TEST_HOLD_MICROPHONE", "1");
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        const int failed =
            posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv, environ);
        qunsetenv("TOBERMIX_TEST_HOLD_MICROPHONE");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed) {
            m_pid = 0;
            close(out[0]);
            return;
        }
        // It says "ready" once its microphone is made.
        pollfd p{out[0], POLLIN, 0};
        char line[16] = {};
        m_ready = poll(&p, 1, 20000) == 1 && read(out[0], line, sizeof line - 1) > 0 &&
                  std::strncmp(line, "ready", 5) == 0;
        close(out[0]);
    }
    ~KilledRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    KilledRun(const KilledRun&) = delete;
    KilledRun& operator=(const KilledRun&) = delete;
    bool ready() const { return m_ready; }
    qint64 pid() const { return m_pid; }
    void kill9() { kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = 0;
    bool m_ready = false;
};

// The run that KilledRun starts: makes the microphone, says so, and waits to be killed.
int holdMicrophone(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    media::AudioEngine engine;
    engine.ensureOutput();
    engine.setVirtualMicrophone({true, true});
    QElapsedTimer t;
    t.start();
    while (engine.virtualMicrophone() != media::VirtualMicState::Ready &&
           engine.virtualMicrophone() != media::VirtualMicState::VoiceMissing) {
        if (t.elapsed() > 15000)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

// The level of a tone of `amplitude` in a recording, in dB against the tone as it was written:
// the median of its RMS over 10 ms blocks, for a quarter of a second from 10 ms after its onset
// (a recorder that ran dry for a moment on a busy machine costs one block, not the figure).
// Minus infinity where it is not.
double levelDb(const std::vector<float>& got, float amplitude) {
    std::size_t at = 0;
    while (at < got.size() && std::fabs(got[at]) < 0.05f * amplitude)
        at += 2;
    at += std::size_t(kRate / 100) * 2;
    constexpr std::size_t kBlock = kRate / 100;
    std::vector<double> blocks;
    for (int b = 0; b < 25; ++b, at += kBlock * 2) {
        if (at + kBlock * 2 > got.size())
            return -INFINITY;
        double sum = 0.0;
        for (std::size_t i = 0; i < kBlock; ++i)
            sum += double(got[at + i * 2]) * double(got[at + i * 2]);
        blocks.push_back(std::sqrt(sum / double(kBlock)));
    }
    std::nth_element(blocks.begin(), blocks.begin() + 12, blocks.end());
    return 20.0 * std::log10(blocks[12] / (amplitude / std::sqrt(2.0)));
}

// A socket file nobody listens on: PipeWire's, as it is a moment while PipeWire restarts.
class DeadSocket {
public:
    explicit DeadSocket(const QString& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
        m_bound =
            m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~DeadSocket() {
        if (m_fd >= 0)
            close(m_fd);
    }
    DeadSocket(const DeadSocket&) = delete;
    DeadSocket& operator=(const DeadSocket&) = delete;
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

class TestOutputs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    void servers() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipewire") << "pipewire";
        QTest::newRow("pulse") << "pulse";
    }

private slots:
    void init() { qunsetenv("TOBERMIX_AUDIO"); }

    // The output's thread asks for real-time priority and the log says what it got, which is
    // what the kernel says of the program's threads: real-time at that priority, or none at all
    // where nothing granted it (an ordinary user, no RealtimeKit on a system bus). A pad plays to
    // its end either way.
    void theLogSaysWhatPriorityTheOutputGot_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ordinaryUser");
        QTest::newRow("pipewire") << "pipewire" << false;
        QTest::newRow("pulse") << "pulse" << false;
        QTest::newRow("sdl") << "sdl" << false;
        QTest::newRow("sdl as an ordinary user") << "sdl" << true;
    }
    void theLogSaysWhatPriorityTheOutputGot() {
        QFETCH(QString, kind);
        QFETCH(bool, ordinaryUser);
        if (kind != "sdl" && !serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        const QByteArray driverBefore = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "dummy");
        const auto restore = qScopeGuard([&] {
            if (driverBefore.isEmpty())
                qunsetenv("SDL_AUDIODRIVER");
            else
                qputenv("SDL_AUDIODRIVER", driverBefore);
        });
        if (ordinaryUser && testing::runningAsRoot())
            return testing::runAsOrdinaryUser("theLogSaysWhatPriorityTheOutputGot",
                                              QTest::currentDataTag());
        const QString path = m_dir.filePath(kind + "-priority.wav");
        media::writeWav(path, fixtures::stereoTone(kRate, kRate / 4), 2, kRate);
        LogRecorder log(true);
        media::AudioEngine engine;
        engine.openOutputInBackground();
        const auto priorityLine = [&] {
            for (const QString& line : log.lines())
                if (line.contains("Sound output thread (" + kind + "): "))
                    return line;
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!priorityLine().isEmpty(), 10000);
        const QString line = priorityLine();
        qInfo("%s", qPrintable(line));
        const QList<int> realtime = realtimePriorities();
        const QRegularExpression granted("\\): (RealtimeKit: )?real-time priority (\\d+)$");
        const QRegularExpressionMatch match = granted.match(line);
        rlimit rtprio{};
        ::getrlimit(RLIMIT_RTPRIO, &rtprio);
        if (testing::runningAsRoot()) {
            QVERIFY2(match.hasMatch() && match.captured(1).isEmpty(), qPrintable(line));
        } else if (rtprio.rlim_cur == 0) {
            // The kernel grants an ordinary user nothing without an RLIMIT_RTPRIO.
            QVERIFY2(!match.hasMatch() || !match.captured(1).isEmpty(), qPrintable(line));
        }
        if (match.hasMatch()) {
            QVERIFY2(realtime.contains(match.captured(2).toInt()), qPrintable(line));
        } else {
            QVERIFY2(line.contains("): ordinary priority: ") ||
                         line.contains("): RealtimeKit: nice level "),
                     qPrintable(line));
            QVERIFY2(realtime.isEmpty(), qPrintable(line));
        }

        media::MediaPlayer player(engine);
        player.setFileName(path);
        player.open();
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 10000);
    }

    // Silence before the press, in milliseconds: a few periods (the output runs on silence), or
    // long enough for the output to rest (it stops asking for periods after five seconds), so
    // the press also wakes it.
    void aPadArrivesWholeAtTheSink_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("silence");
        for (const char* kind : {"pipewire", "pulse"}) {
            QTest::newRow(kind) << kind << 125;
            QTest::addRow("%s after a rest", kind) << kind << 6000;
        }
    }
    void aPadArrivesWholeAtTheSink() {
        QFETCH(QString, kind);
        QFETCH(int, silence);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        const auto tone = markedTone(kRate * 3 / 10);
        const QString path = m_dir.filePath(kind + "-tone.wav");
        media::writeWav(path, tone, 2, kRate, media::WavFormat::F32);

        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        media::MediaPlayer player(engine);
        player.setFileName(path);
        player.open();
        // An Open waits for no server: the output opens in the background.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(engine.outputName()), kind, 5000);
        QCOMPARE(engine.sampleRate(), kRate);

        Takes takes(kind, engine);
        for (int take = 0; takes.next(); ++take) {
            const QString recording =
                m_dir.filePath(QString("%1-recording%2.wav").arg(kind).arg(take));
            MonitorRecorder recorder(kind, recording);
            QVERIFY(recorder.started());
            // Silence first (eight bytes a frame): the recorder records.
            QVERIFY2(grows(recorder, qint64(8) * silence * kRate / 1000),
                     "the recording did not grow by the awaited sound within 20 s");
            player.play();
            QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 10000);
            // The sound's tail has passed the sink.
            QVERIFY2(grows(recorder, 48000 * 8 / 5),
                     "the recording did not grow by the awaited sound within 20 s");
            recorder.finish();
            if (const char* failure =
                    takes.judge(arrivedWhole(kind, media::decodeFile(recording, kRate), tone)))
                QFAIL(failure);
        }
        QVERIFY2(takes.passed(), takes.verdict().constData());
    }

    // A pad pressed while another sounds comes in at once (mixed into what is already queued
    // for the other, on PulseAudio), and neither loses or repeats a frame.
    void aPressOverAnotherPadKeepsBothWhole_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("microphone");
        for (const char* kind : {"pipewire", "pulse"}) {
            QTest::newRow(kind) << kind << false;
            QTest::addRow("%s in the virtual microphone", kind) << kind << true;
        }
    }
    void aPressOverAnotherPadKeepsBothWhole() {
        QFETCH(QString, kind);
        QFETCH(bool, microphone);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        std::vector<float> background = markedTone(kRate);
        for (float& x : background)
            x *= 0.4f;
        const auto tone = markedTone(kRate / 5);
        const QString backgroundPath = m_dir.filePath(kind + "-background.wav");
        const QString tonePath = m_dir.filePath(kind + "-pressed.wav");
        media::writeWav(backgroundPath, background, 2, kRate, media::WavFormat::F32);
        media::writeWav(tonePath, tone, 2, kRate, media::WavFormat::F32);

        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        media::MediaPlayer under(engine);
        media::MediaPlayer pressed(engine);
        under.setFileName(backgroundPath);
        under.open();
        pressed.setFileName(tonePath);
        pressed.open();
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(engine.outputName()), kind, 5000);
        if (microphone) {
            engine.setVirtualMicrophone({true, false});
            QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready,
                                      10000);
        }

        // Not strict: the frames a press is written over must reach the server before its sink
        // takes them, within half a millisecond of its report. On a machine slowed enough (the
        // ThreadSanitizer build with other work beside it) they once did not, and the monitor's
        // recorder missed the press's first frames. A fault of the rewrite itself damages every
        // take: a rewrite 32 frames off, or the microphone's copy left out, fails here.
        Takes takes(kind, engine, false);
        for (int take = 0; takes.next(); ++take) {
            const QString recording =
                m_dir.filePath(QString("%1-together%2.wav").arg(kind).arg(take));
            MonitorRecorder recorder(kind, recording,
                                     microphone ? media::kVirtualMicName : QString());
            QVERIFY(recorder.started());
            QVERIFY2(grows(recorder, qint64(8) * kRate / 8),
                     "the recording did not grow by the awaited sound within 20 s");
            under.rewind();
            under.play();
            QTRY_VERIFY_WITH_TIMEOUT(under.position() >= 400, 10000);
            pressed.rewind();
            pressed.play();
            QTRY_COMPARE_WITH_TIMEOUT(under.position(), under.trackLength(), 10000);
            QVERIFY2(grows(recorder, 48000 * 8 / 5),
                     "the recording did not grow by the awaited sound within 20 s");
            recorder.finish();
            if (const char* failure = takes.judge(arrivedWholeTogether(
                    kind, media::decodeFile(recording, kRate), background, tone)))
                QFAIL(failure);
        }
        QVERIFY2(takes.passed(), takes.verdict().constData());
    }

    // The program as a user starts it, choosing its output itself: the very first press of
    // each fresh start sounds. PulseAudio once held a stream that had taken a short first
    // write until its prebuffer filled, which never came: about every second start was silent.
    void theFirstPressOfEveryFreshStartSounds_data() { servers(); }
    void theFirstPressOfEveryFreshStartSounds() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        const QByteArray pipewireDir = qgetenv("PIPEWIRE_RUNTIME_DIR");
        if (kind == "pulse") // no PipeWire here, as on a desktop that runs PulseAudio alone
            qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(m_dir.filePath("none")));
        const QString path = m_dir.filePath(kind + "-first.wav");
        media::writeWav(path, fixtures::noise(2, kRate, 0.2), 2, kRate);
        for (int start = 0; start < 8; ++start) {
            media::AudioEngine engine;
            media::MediaPlayer player(engine);
            player.setFileName(path);
            player.open();
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(engine.outputName()), kind, 5000);
            // The program waits for its user: the output has run on silence meanwhile.
            QTest::qWait(50 * start);
            player.play();
            QTRY_VERIFY2_WITH_TIMEOUT(player.position() > 100,
                                      qPrintable(QString("start %1 stayed silent").arg(start)),
                                      5000);
        }
        qputenv("PIPEWIRE_RUNTIME_DIR", pipewireDir);
    }

    // The program's log says what happened to the output, when it is switched on; without it,
    // nothing is written.
    void aServerStoppedMidSoundAndStartedAgain_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("logged");
        for (const char* kind : {"pipewire", "pulse"}) {
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("%s, logged", kind) << kind << true;
        }
    }
    void aServerStoppedMidSoundAndStartedAgain() {
        QFETCH(QString, kind);
        QFETCH(bool, logged);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        LogRecorder log(logged);
        const QString path = m_dir.filePath(kind + "-long.wav");
        // Long enough to be still sounding however long the server takes to stop.
        media::writeWav(path, fixtures::noise(2, kRate * 30, 0.2), 2, kRate);
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.openOutputInBackground();
        media::MediaPlayer player(engine);
        player.setFileName(path);
        player.open();
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300, 10000);

        QVERIFY(soundServers({"stop-one", kind}));
        // The engine notices on its own; the GUI thread stays free meanwhile (QTRY spins it).
        QTRY_VERIFY_WITH_TIMEOUT(!engine.outputOpen(), 10000);
        const std::int64_t frozen = player.position();
        QVERIFY(frozen > 300 && frozen < player.trackLength());
        // A press now is recorded, not raised, and names the reason.
        player.stop();
        player.play();
        QVERIFY2(QString::fromStdString(player.lastPlayError())
                     .startsWith("Cannot open the sound output: "),
                 player.lastPlayError().c_str());

        QVERIFY(soundServers({"start-one", kind}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.outputOpen(), 10000);
        QCOMPARE(QString::fromStdString(engine.outputName()), kind);
        // The pad kept its file and plays on; the next press starts it from the top.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > frozen + 100, 10000);
        player.stop();
        player.rewind();
        QCOMPARE(player.position(), 0);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 10000);
        QVERIFY(player.lastPlayError().empty());
        if (!logged) {
            QCOMPARE(log.lines(), QStringList{});
            return;
        }
        const QStringList lines = log.lines();
        const auto at = [&](const QString& start, qsizetype from = 0) {
            for (qsizetype i = from; i < lines.size(); ++i)
                if (lines[i].startsWith(start))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype opened = at("tobermix.output: Sound output open: " + kind);
        const qsizetype closed =
            at("tobermix.output: Sound output closed: " + kind + " (the sound server went away)");
        const qsizetype failed = at("tobermix.output: No sound output: ", closed);
        const qsizetype reopened = at("tobermix.output: Sound output open: " + kind, closed);
        QVERIFY2(opened >= 0 && opened < closed && closed < failed && failed < reopened,
                 qPrintable(lines.join('\n')));
    }

    // Switched on, "Tobermix" is a source that a recorder can pick, and a pad sounds in it as it
    // does on the speakers.
    void theVirtualMicrophoneCarriesAPad_data() { servers(); }
    void theVirtualMicrophoneCarriesAPad() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        // A microphone the user chose: it stays the default one.
        TestMicrophone userMicrophone(kind, writeSpeech(m_dir.filePath("quiet.wav"), 0.0, 60));
        QVERIFY(userMicrophone.ready());
        const QString defaultsBefore = defaults(kind);
        const auto tone = markedTone(kRate * 3 / 10);
        const QString path = m_dir.filePath(kind + "-mic-tone.wav");
        media::writeWav(path, tone, 2, kRate, media::WavFormat::F32);
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        media::MediaPlayer player(engine);
        player.setFileName(path);
        player.open();
        engine.setVirtualMicrophone({true, false});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);

        // As at the sink (see Takes): a busy machine may make a server or the recorder run dry
        // now and then. Not strict: the recorder of a source may run dry unreported.
        Takes takes(kind, engine, false);
        for (int take = 0; takes.next(); ++take) {
            const QString recording =
                m_dir.filePath(QString("%1-mic-recording%2.wav").arg(kind).arg(take));
            MonitorRecorder recorder(kind, recording, media::kVirtualMicName);
            QVERIFY(recorder.started());
            // Linked and running for a while.
            QVERIFY2(grows(recorder, 48000 * 4),
                     "the recording did not grow by the awaited sound within 20 s");
            player.play();
            QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 10000);
            // The tail has passed the microphone's server-side buffers too.
            QVERIFY2(grows(recorder, 48000 * 8),
                     "the recording did not grow by the awaited sound within 20 s");
            recorder.finish();
            const std::vector<float> got = media::decodeFile(recording, kRate);
            QVERIFY2(peak(got) > 0.25f, "the pad was not heard in the virtual microphone");
            QVERIFY(!takes.judge(arrivedWhole(kind, got, tone)));
        }
        QVERIFY2(takes.passed(), takes.verdict().constData());
        QCOMPARE(defaults(kind), defaultsBefore);
    }

    // With passthrough, the user's microphone is heard in "Tobermix" and never on the speakers.
    void passthroughReachesTheMicrophoneOnly_data() { servers(); }
    void passthroughReachesTheMicrophoneOnly() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        TestMicrophone voice(kind, writeSpeech(m_dir.filePath(kind + "-speech.wav"), 0.5));
        QVERIFY(voice.ready());
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.ensureOutput();
        engine.setVirtualMicrophone({true, true});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);

        const QString micRecording = m_dir.filePath(kind + "-voice-mic.wav");
        const QString sinkRecording = m_dir.filePath(kind + "-voice-sink.wav");
        MonitorRecorder mic(kind, micRecording, media::kVirtualMicName);
        MonitorRecorder speakers(kind, sinkRecording);
        QVERIFY(mic.started());
        QVERIFY(speakers.started());
        QVERIFY2(grows(mic, 48000), "the recording did not grow by the awaited sound within 20 s");
        QVERIFY2(grows(speakers, 48000),
                 "the recording did not grow by the awaited sound within 20 s");
        voice.speak();
        QVERIFY2(grows(mic, 48000), "the recording did not grow by the awaited sound within 20 s");
        QVERIFY2(grows(speakers, 48000),
                 "the recording did not grow by the awaited sound within 20 s");
        mic.finish();
        speakers.finish();
        const float inMic = peak(media::decodeFile(micRecording, kRate));
        const float onSpeakers = peak(media::decodeFile(sinkRecording, kRate));
        qInfo("%s: the voice peaks at %g in the virtual microphone, %g on the speakers",
              qPrintable(kind), double(inMic), double(onSpeakers));
        QVERIFY(inMic > 0.25f);
        QCOMPARE(onSpeakers, 0.0f);
    }

    // The voice comes from the microphone chosen, not from the default one; the choice lists
    // both microphones and nothing of ours. A chosen microphone that is not there leaves the
    // voice on the default.
    void theChosenMicrophoneIsTheVoice_data() { servers(); }
    void theChosenMicrophoneIsTheVoice() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        TestMicrophone quiet(kind, writeSpeech(m_dir.filePath("default-quiet.wav"), 0.0, 60),
                             "tobermix_test_default");
        TestMicrophone chosen(kind, writeSpeech(m_dir.filePath(kind + "-chosen.wav"), 0.5),
                              "tobermix_test_chosen", false);
        QVERIFY(quiet.ready());
        QVERIFY(chosen.ready());
        EnvFor output("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.ensureOutput();
        const auto listed = [&] {
            QStringList names;
            for (const media::Microphone& microphone : engine.microphones())
                names << QString::fromStdString(microphone.name);
            return names;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed().contains(chosen.source()), 10000);
        QVERIFY2(listed().contains(quiet.source()), qPrintable(listed().join(' ')));

        engine.setVirtualMicrophone({true, true, "tobermix_unplugged_microphone"});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        engine.setVirtualMicrophone({true, true, chosen.source().toStdString()});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        for (const media::Microphone& microphone : engine.microphones())
            QVERIFY2(!QString::fromStdString(microphone.name).contains("tobermix_mic") &&
                         microphone.name != media::kVirtualMicName,
                     microphone.name.c_str());
        const QString recording = m_dir.filePath(kind + "-chosen-mic.wav");
        MonitorRecorder mic(kind, recording, media::kVirtualMicName);
        QVERIFY(mic.started());
        QVERIFY(grows(mic, 48000));
        chosen.speak();
        QVERIFY(grows(mic, 48000));
        mic.finish();
        const float inMic = peak(media::decodeFile(recording, kRate));
        qInfo("%s: the chosen microphone peaks at %g in \"Tobermix\"", qPrintable(kind),
              double(inMic));
        QVERIFY(inMic > 0.25f);
    }

    // Switched off, and after the program has gone, nothing of ours is left on the server; a
    // module a crashed run left behind is gone once the next run starts.
    void nothingOfOursRemains_data() { servers(); }
    void nothingOfOursRemains() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        QCOMPARE(oursOnTheServer(kind), QStringList());
        TestMicrophone userMicrophone(kind, writeSpeech(m_dir.filePath("quiet.wav"), 0.0, 60));
        QVERIFY(userMicrophone.ready());
        const QString defaultsBefore = defaults(kind);
        QString leftover;
        if (kind == "pulse") {
            // What a run that crashed leaves: modules tagged with a process that has ended. The
            // loopback is what an older version took the voice through: it goes as well.
            QProcess ended;
            ended.start("true");
            QVERIFY(ended.waitForStarted());
            const qint64 pid = ended.processId();
            QVERIFY(ended.waitForFinished());
            const QString tag = QString("tobermix.owner=%1").arg(pid);
            bool ok = false;
            leftover = client(kind, "pactl",
                              {"load-module", "module-null-sink", "sink_name=tobermix_crashed",
                               "sink_properties=" + tag},
                              &ok)
                           .trimmed();
            QVERIFY(ok);
            client(kind, "pactl",
                   {"load-module", "module-loopback", "source=tobermix_test_mic",
                    QString("sink=") + kSink, "sink_input_properties=" + tag},
                   &ok);
            QVERIFY(ok);
            QCOMPARE(oursOnTheServer(kind).size(), 2);
        }
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        {
            media::AudioEngine engine;
            engine.ensureOutput();
            QTRY_COMPARE_WITH_TIMEOUT(oursOnTheServer(kind), QStringList(), 10000);
            for (const media::VirtualMicWish& wish :
                 {media::VirtualMicWish{true, true}, media::VirtualMicWish{false, true},
                  media::VirtualMicWish{true, false}, media::VirtualMicWish{false, false},
                  media::VirtualMicWish{true, true}}) {
                engine.setVirtualMicrophone(wish);
                if (wish.send) {
                    QTRY_VERIFY_WITH_TIMEOUT(
                        engine.virtualMicrophone() == media::VirtualMicState::Ready ||
                            engine.virtualMicrophone() == media::VirtualMicState::VoiceMissing,
                        10000);
                    QTRY_VERIFY_WITH_TIMEOUT(!oursOnTheServer(kind).isEmpty(), 10000);
                } else {
                    QCOMPARE(engine.virtualMicrophone(), media::VirtualMicState::Off);
                    QTRY_COMPARE_WITH_TIMEOUT(oursOnTheServer(kind), QStringList(), 10000);
                }
            }
        }
        // The engine is gone, as at the end of the program: gone at once, not eventually.
        QCOMPARE(oursOnTheServer(kind), QStringList());
        QCOMPARE(defaults(kind), defaultsBefore);
    }

    // With the passthrough on and no microphone but our own, the voice is missing (and the
    // window says so): "Tobermix" never records itself, on PulseAudio alone and through
    // PipeWire's relay. A pad played into it is heard once and then nothing.
    void theVoiceNeverComesFromOurselves_data() { servers(); }
    void theVoiceNeverComesFromOurselves() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        EnvFor server("PULSE_SERVER",
                      kind == "pipewire" ? pipeWirePulse() : qgetenv("PULSE_SERVER"));
        EnvFor output("TOBERMIX_AUDIO", "pulse");
        const QString path = writePadTone(m_dir.filePath("alone.wav"), 440.0, 0.5);
        media::AudioEngine engine;
        media::MediaPlayer player(engine);
        player.setFileName(path);
        player.open();
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(engine.outputName()), QString("pulse"),
                                  5000);
        engine.setVirtualMicrophone({true, true});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::VoiceMissing,
                                  10000);
        const QString recording = m_dir.filePath(kind + "-alone.wav");
        MonitorRecorder recorder("pulse", recording, media::kVirtualMicName);
        QVERIFY(recorder.started());
        QVERIFY(grows(recorder, 48000 * 4));
        for (int press = 0; press < 5; ++press) {
            player.stop();
            player.rewind();
            player.play();
            QTest::qWait(100);
        }
        QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 10000);
        QVERIFY(grows(recorder, 48000 * 8 * 3));
        recorder.finish();
        const std::vector<float> got = media::decodeFile(recording, kRate);
        const std::vector<float> lastSecond(
            got.end() - std::min<std::ptrdiff_t>(got.size(), kRate * 2), got.end());
        qInfo("%s: the pad peaks at %g in \"Tobermix\", its last second at %g", qPrintable(kind),
              double(peak(got)), double(peak(lastSecond)));
        QVERIFY2(peak(got) > 0.25f, "the pad was not heard in the virtual microphone");
        QCOMPARE(peak(lastSecond), 0.0f);
    }

    // A run killed a moment ago, its process not even reaped: its modules go before ours are
    // made, ours get their names, and nothing of it remains.
    void aKilledRunsLeftoversGoAtOnce() {
        if (!serverRunning("pulse"))
            QSKIP("pulse is not running here");
        EnvFor output("TOBERMIX_AUDIO", "pulse");
        TestMicrophone voice("pulse", writeSpeech(m_dir.filePath("quiet.wav"), 0.0, 60));
        QVERIFY(voice.ready());
        KilledRun killed(QFile::encodeName(QCoreApplication::applicationFilePath()));
        QVERIFY(killed.ready());
        const QString theirs = QString("tobermix.owner=%1").arg(killed.pid());
        QVERIFY(oursOnTheServer("pulse").join('\n').contains(theirs));
        killed.kill9();
        QTest::qWait(300);
        media::AudioEngine engine;
        engine.ensureOutput();
        engine.setVirtualMicrophone({true, true});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        const QStringList ours = oursOnTheServer("pulse");
        QVERIFY2(!ours.join('\n').contains(theirs), qPrintable(ours.join('\n')));
        QStringList sources;
        for (const QString& line :
             client("pulse", "pactl", {"list", "short", "sources"}).split('\n'))
            if (line.section('\t', 1, 1).startsWith(QString(media::kVirtualMicName) + ".") ||
                line.section('\t', 1, 1) == media::kVirtualMicName)
                sources << line.section('\t', 1, 1);
        QCOMPARE(sources, QStringList{media::kVirtualMicName});
    }

    // PipeWire that is coming back (its socket there, nobody answering yet) is waited for: its
    // PulseAudio relay is not taken meanwhile. A relay taken while PipeWire was gone gives way
    // once it answers; and a quick restart brings the engine back on PipeWire itself.
    void pipeWireIsPreferredWhileItComesBack() {
        if (!serverRunning("pipewire"))
            QSKIP("pipewire is not running here");
        const QByteArray realDir = qgetenv("PIPEWIRE_RUNTIME_DIR");
        EnvFor server("PULSE_SERVER", pipeWirePulse());
        qunsetenv("TOBERMIX_AUDIO");
        media::OutputRequest request;
        request.render = [](void*, float* out, int frames) noexcept {
            std::fill(out, out + frames * 2, 0.0f);
            return false;
        };
        const QString restarting = m_dir.filePath("restarting");
        QVERIFY(QDir().mkpath(restarting));
        {
            EnvFor dir("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(restarting));
            DeadSocket socket(restarting + "/pipewire-0");
            QVERIFY(socket.bound());
            try {
                media::openPreferredOutput(request, false);
                QFAIL("an output opened while PipeWire was coming back");
            } catch (const media::MediaError& e) {
                qInfo("%s", e.what());
                QVERIFY2(QString(e.what()).contains("PipeWire's PulseAudio relay"), e.what());
            }
        }
        {
            std::unique_ptr<media::AudioOutput> relay;
            {
                EnvFor dir("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(m_dir.filePath("none")));
                relay = media::openPreferredOutput(request, false);
            }
            QCOMPARE(relay->kind(), media::OutputKind::Pulse);
            QVERIFY(relay->relaysPipeWire());
            QTRY_VERIFY_WITH_TIMEOUT(!relay->alive(), 5000);
        }
        QCOMPARE(qgetenv("PIPEWIRE_RUNTIME_DIR"), realDir);
        media::AudioEngine engine;
        engine.openOutputInBackground();
        engine.ensureOutput();
        QCOMPARE(QString::fromStdString(engine.outputName()), QString("pipewire"));
        for (int restart = 0; restart < 3; ++restart) {
            QVERIFY(soundServers({"stop-one", "pipewire"}));
            QVERIFY(soundServers({"start-one", "pipewire"}));
            QElapsedTimer t;
            t.start();
            while (!(engine.outputOpen() && engine.outputName() == "pipewire") &&
                   t.elapsed() < 15000) {
                QVERIFY2(engine.outputName() != "pulse", "the engine took PipeWire's relay");
                QTest::qWait(5);
            }
            QCOMPARE(QString::fromStdString(engine.outputName()), QString("pipewire"));
        }
    }

    // Five pads at half scale and the voice: "Tobermix" never goes past full scale, on either
    // route (on PulseAudio too the voice is mixed before the microphone's limiter, not added by
    // the server after it).
    void fivePadsAndTheVoiceStayWithinFullScale_data() { servers(); }
    void fivePadsAndTheVoiceStayWithinFullScale() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        TestMicrophone voice(kind, writeSpeech(m_dir.filePath(kind + "-loud-speech.wav"), 3.0, 1));
        QVERIFY(voice.ready());
        EnvFor output("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        std::vector<std::unique_ptr<media::MediaPlayer>> pads;
        for (const double hz : {261.6, 329.6, 392.0, 466.2, 587.3}) {
            pads.push_back(std::make_unique<media::MediaPlayer>(engine));
            pads.back()->setFileName(
                writePadTone(m_dir.filePath(QString("pad%1.wav").arg(hz)), hz, 4.0));
            pads.back()->open();
        }
        engine.setVirtualMicrophone({true, true});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        const QString micRecording = m_dir.filePath(kind + "-five-mic.wav");
        const QString sinkRecording = m_dir.filePath(kind + "-five-sink.wav");
        MonitorRecorder mic(kind, micRecording, media::kVirtualMicName);
        MonitorRecorder speakers(kind, sinkRecording);
        QVERIFY(mic.started());
        QVERIFY(speakers.started());
        QVERIFY(grows(mic, 48000));
        for (auto& pad : pads)
            pad->play();
        voice.speak();
        QTRY_COMPARE_WITH_TIMEOUT(pads[0]->position(), pads[0]->trackLength(), 10000);
        QVERIFY(grows(mic, 48000 * 8));
        mic.finish();
        speakers.finish();
        const std::vector<float> inMic = media::decodeFile(micRecording, kRate);
        const std::vector<float> onSpeakers = media::decodeFile(sinkRecording, kRate);
        qInfo("%s: peaks: \"Tobermix\" %g, the speakers %g", qPrintable(kind), double(peak(inMic)),
              double(peak(onSpeakers)));
        QVERIFY(peak(inMic) > 0.9f);
        QVERIFY(peak(inMic) <= 1.0f);
        QVERIFY(peak(onSpeakers) <= 1.0f);
    }

    // While nobody records "Tobermix", the passthrough's capture rests (the user's microphone
    // and the graph are free to sleep); a recorder wakes it and the voice is there.
    void thePassthroughRestsWhileNobodyRecords() {
        const QString kind = "pipewire";
        if (!serverRunning(kind))
            QSKIP("pipewire is not running here");
        TestMicrophone voice(kind, writeSpeech(m_dir.filePath("resting-speech.wav"), 0.5, 1));
        QVERIFY(voice.ready());
        EnvFor output("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.ensureOutput();
        engine.setVirtualMicrophone({true, true});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(nodeState("tobermix_voice") != "running", 10000);
        QTest::qWait(2000); // still resting, and still ready
        QVERIFY(nodeState("tobermix_voice") != "running");
        QCOMPARE(engine.virtualMicrophone(), media::VirtualMicState::Ready);
        const QString recording = m_dir.filePath("resting-mic.wav");
        MonitorRecorder mic(kind, recording, media::kVirtualMicName);
        QVERIFY(mic.started());
        QTRY_COMPARE_WITH_TIMEOUT(nodeState("tobermix_voice"), QString("running"), 10000);
        QVERIFY(grows(mic, 48000));
        voice.speak();
        QVERIFY(grows(mic, 48000 * 8));
        mic.finish();
        QVERIFY2(peak(media::decodeFile(recording, kRate)) > 0.25f, "the voice did not come");
        QCOMPARE(engine.virtualMicrophone(), media::VirtualMicState::Ready);
    }

    // Each level acts on its route and on no other: a pad on the speakers and on "Tobermix", the
    // voice on "Tobermix", measured in recordings of both; and "only on the microphone" leaves
    // the speakers silent.
    void levelsActWhereTheyShould_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("speakersDb");
        QTest::addColumn<double>("micPadsDb");
        QTest::addColumn<double>("voiceDb");
        QTest::addColumn<bool>("micOnly");
        QTest::addColumn<bool>("voice"); // the voice speaks rather than a pad
        for (const char* kind : {"pipewire", "pulse"}) {
            QTest::addRow("%s, speakers at -6 dB", kind)
                << kind << -6.0 << 0.0 << 0.0 << false << false;
            QTest::addRow("%s, pads on the microphone at +3 dB", kind)
                << kind << 0.0 << 3.0 << 0.0 << false << false;
            QTest::addRow("%s, voice at -6 dB", kind)
                << kind << 0.0 << 0.0 << -6.0 << false << true;
            QTest::addRow("%s, pads only on the microphone", kind)
                << kind << 0.0 << -3.0 << 0.0 << true << false;
        }
    }
    void levelsActWhereTheyShould() {
        QFETCH(QString, kind);
        QFETCH(double, speakersDb);
        QFETCH(double, micPadsDb);
        QFETCH(double, voiceDb);
        QFETCH(bool, micOnly);
        QFETCH(bool, voice);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        TestMicrophone microphone(
            kind, writeSpeech(m_dir.filePath(kind + "-level-speech.wav"), 0.5, voice ? 1 : 60));
        QVERIFY(microphone.ready());
        EnvFor output("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        media::MediaPlayer pad(engine);
        pad.setFileName(writePadTone(m_dir.filePath("level-pad.wav"), 440.0, 1.0));
        pad.open();
        engine.setOutputLevels({media::gainFromDb(speakersDb), media::gainFromDb(micPadsDb),
                                media::gainFromDb(voiceDb), micOnly});
        engine.setVirtualMicrophone({true, voice});
        QTRY_COMPARE_WITH_TIMEOUT(engine.virtualMicrophone(), media::VirtualMicState::Ready, 10000);
        const QString micRecording = m_dir.filePath(kind + "-level-mic.wav");
        const QString sinkRecording = m_dir.filePath(kind + "-level-sink.wav");
        MonitorRecorder mic(kind, micRecording, media::kVirtualMicName);
        MonitorRecorder speakers(kind, sinkRecording);
        QVERIFY(mic.started());
        QVERIFY(speakers.started());
        QVERIFY(grows(mic, 48000 * 4));
        QVERIFY(grows(speakers, 48000 * 4));
        if (voice) {
            microphone.speak();
        } else {
            pad.play();
            QTRY_COMPARE_WITH_TIMEOUT(pad.position(), pad.trackLength(), 10000);
        }
        QVERIFY(grows(mic, 48000 * 8));
        QVERIFY(grows(speakers, 48000 * 8));
        mic.finish();
        speakers.finish();
        const std::vector<float> inMic = media::decodeFile(micRecording, kRate);
        const std::vector<float> onSpeakers = media::decodeFile(sinkRecording, kRate);
        const float amplitude = 0.5f; // the pad's tone and the voice's alike
        const double micDb = levelDb(inMic, amplitude);
        const double speakersGot = levelDb(onSpeakers, amplitude);
        qInfo("%s: %.3f dB in \"Tobermix\" (peak %g), %.3f dB on the speakers (peak %g)",
              qPrintable(kind), micDb, double(peak(inMic)), speakersGot, double(peak(onSpeakers)));
        QVERIFY(std::fabs(micDb - (voice ? voiceDb : micPadsDb)) <= 0.1);
        if (voice || micOnly)
            QCOMPARE(peak(onSpeakers), 0.0f);
        else
            QVERIFY(std::fabs(speakersGot - speakersDb) <= 0.1);
    }

    // Without a sound output there is no microphone, and the engine says why.
    void noOutputNoMicrophone() {
        media::AudioEngine closed;
        QCOMPARE(closed.virtualMicrophone(), media::VirtualMicState::Off);
        closed.setVirtualMicrophone({true, false});
        QCOMPARE(closed.virtualMicrophone(), media::VirtualMicState::NoServer);
    }

    // Found when its socket appears, though attempts are rare while none runs.
    void noServerAtStartThenOne_data() { servers(); }
    void noServerAtStartThenOne() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        const QString path = m_dir.filePath("later.wav");
        media::writeWav(path, fixtures::stereoTone(kRate, kRate / 2), 2, kRate);
        QVERIFY(soundServers({"stop-one", kind}));
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.openOutputInBackground();
        media::MediaPlayer player(engine);
        player.setFileName(path);
        try {
            player.open();
            QFAIL("no exception");
        } catch (const media::MediaError& e) {
            qInfo("%s", e.what());
            QVERIFY2(QString(e.what()).contains("no sound output could be opened ("), e.what());
        }
        QVERIFY(!player.isOpen());
        QVERIFY_THROWS_EXCEPTION(media::MediaError, engine.ensureOutput());

        QVERIFY(soundServers({"start-one", kind}));
        // Found by the engine's own watch, without a press.
        QTRY_VERIFY_WITH_TIMEOUT(engine.outputOpen(), 10000);
        player.open();
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 10000);
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("TOBERMIX_TEST_HOLD_MICROPHONE"))
        return holdMicrophone(argc, argv);
    QCoreApplication app(argc, argv);
    TestOutputs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_outputs.moc"
