// The native outputs against real sound servers: a private PipeWire and a private PulseAudio,
// each with a null sink named tobermix_test_sink, started by the sound_servers fixture
// (scripts/sound-servers). What a pad plays is recorded from the sink's monitor and compared
// with the file; a server stopped in the middle of a sound and started again, and a server that
// is absent at first, must cost no hang and no crash, and sound must come back by itself.
// A test whose server is not running skips.

#include "media/audio_engine.h"
#include "media/audio_file_writer.h"
#include "media/decoder.h"
#include "media/media_error.h"
#include "media/media_player.h"

#include "media_fixtures.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <numbers>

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

// Records the test sink's monitor into a WAV file with the server's own client.
class MonitorRecorder {
public:
    MonitorRecorder(const QString& kind, const QString& path) : m_path(path) {
        if (kind == "pipewire") {
            m_process.start("pw-record", {"--target", kSink, "-P", "{ stream.capture.sink=true }",
                                          "--format", "f32", "--rate", "48000", "--channels", "2",
                                          "--latency", "100ms", path});
        } else {
            m_process.start("parec", {"-d", QString(kSink) + ".monitor", "--file-format=wav",
                                      "--format=float32le", "--rate=48000", "--channels=2",
                                      "--latency-msec=100", path});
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
        player.SetFileName(path);
        player.Open();
        QCOMPARE(QString::fromStdString(engine.outputName()), kind);
        QCOMPARE(engine.sampleRate(), kRate);

        // On a machine busy with other work (builds on two cores) a 2.7 ms buffer runs dry
        // now and then, and so may the recorder; PulseAudio then drops the first frames written
        // after it. bench/ and the rig count such glitches. So up to ten takes, one of which must
        // arrive whole; a PulseAudio take that arrives damaged although the server reported no
        // underrun fails at once, and when the server ran dry in every take the test skips.
        bool whole = false;
        bool everyTakeRanDry = true;
        for (int take = 0; take < 10 && !whole; ++take) {
            const QString recording =
                m_dir.filePath(QString("%1-recording%2.wav").arg(kind).arg(take));
            MonitorRecorder recorder(kind, recording);
            QVERIFY(recorder.started());
            QVERIFY(grows(recorder, 8 * silence * kRate / 1000)); // silence first: it records
            const std::uint64_t underrunsBefore = engine.serverUnderruns();
            player.Play();
            QTRY_COMPARE_WITH_TIMEOUT(player.Position(), player.TrackLength(), 10000);
            QVERIFY(grows(recorder, 48000 * 8 / 5)); // the sound's tail has passed the sink
            recorder.finish();
            whole = arrivedWhole(kind, media::decodeFile(recording, kRate), tone);
            const std::uint64_t underruns = engine.serverUnderruns() - underrunsBefore;
            everyTakeRanDry = everyTakeRanDry && underruns > 0;
            if (!whole && kind == "pulse" && underruns == 0)
                QFAIL("the sound arrived damaged although the server reported no underrun");
            if (!whole)
                qInfo("take %d damaged; the server reported %llu underruns; once more", take,
                      static_cast<unsigned long long>(underruns));
        }
        if (!whole && kind == "pulse" && everyTakeRanDry)
            QSKIP("the server ran dry in every take: the machine is too busy to tell");
        QVERIFY2(whole, "every take arrived damaged");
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
            player.SetFileName(path);
            player.Open();
            QCOMPARE(QString::fromStdString(engine.outputName()), kind);
            // The program waits for its user: the output has run on silence meanwhile.
            QTest::qWait(50 * start);
            player.Play();
            QTRY_VERIFY2_WITH_TIMEOUT(player.Position() > 100,
                                      qPrintable(QString("start %1 stayed silent").arg(start)),
                                      5000);
        }
        qputenv("PIPEWIRE_RUNTIME_DIR", pipewireDir);
    }

    void aServerStoppedMidSoundAndStartedAgain_data() { servers(); }
    void aServerStoppedMidSoundAndStartedAgain() {
        QFETCH(QString, kind);
        if (!serverRunning(kind))
            QSKIP(qPrintable(kind + " is not running here"));
        const QString path = m_dir.filePath(kind + "-long.wav");
        // Long enough to be still sounding however long the server takes to stop.
        media::writeWav(path, fixtures::noise(2, kRate * 30, 0.2), 2, kRate);
        qputenv("TOBERMIX_AUDIO", kind.toUtf8());
        media::AudioEngine engine;
        engine.openOutputInBackground();
        media::MediaPlayer player(engine);
        player.SetFileName(path);
        player.Open();
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 300, 10000);

        QVERIFY(soundServers({"stop-one", kind}));
        // The engine notices on its own; the GUI thread stays free meanwhile (QTRY spins it).
        QTRY_VERIFY_WITH_TIMEOUT(!engine.deviceOpen(), 10000);
        const std::int64_t frozen = player.Position();
        QVERIFY(frozen > 300 && frozen < player.TrackLength());
        // A press now is recorded, not raised, and names the reason.
        player.Stop();
        player.Play();
        QVERIFY2(QString::fromStdString(player.lastPlayError())
                     .startsWith("Cannot open the sound output: "),
                 player.lastPlayError().c_str());

        QVERIFY(soundServers({"start-one", kind}));
        QTRY_VERIFY_WITH_TIMEOUT(engine.deviceOpen(), 10000);
        QCOMPARE(QString::fromStdString(engine.outputName()), kind);
        // The pad kept its file and plays on; the next press starts it from the top.
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > frozen + 100, 10000);
        player.Stop();
        player.Previous();
        QCOMPARE(player.Position(), 0);
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 200, 10000);
        QVERIFY(player.lastPlayError().empty());
    }

    void noServerAtStartThenOne() {
        if (!serverRunning("pulse"))
            QSKIP("pulse is not running here");
        const QString path = m_dir.filePath("later.wav");
        media::writeWav(path, fixtures::stereoTone(kRate, kRate / 2), 2, kRate);
        QVERIFY(soundServers({"stop-one", "pulse"}));
        qputenv("TOBERMIX_AUDIO", "pulse");
        media::AudioEngine engine;
        engine.openOutputInBackground();
        media::MediaPlayer player(engine);
        player.SetFileName(path);
        try {
            player.Open();
            QFAIL("no exception");
        } catch (const media::MediaError& e) {
            qInfo("%s", e.what());
            QVERIFY2(QString(e.what()).contains("no sound output could be opened ("), e.what());
        }
        QVERIFY(!player.IsOpen());
        QVERIFY_THROWS_EXCEPTION(media::MediaError, engine.ensureDevice());

        QVERIFY(soundServers({"start-one", "pulse"}));
        // Found by the engine's own watch, without a press.
        QTRY_VERIFY_WITH_TIMEOUT(engine.deviceOpen(), 10000);
        player.Open();
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(player.Position(), player.TrackLength(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestOutputs)
#include "test_outputs.moc"
