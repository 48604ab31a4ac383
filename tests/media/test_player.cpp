// SPDX-License-Identifier: GPL-3.0-or-later
// The pads' player on SDL's dummy driver (real time, so the files played are short): the
// contract of the product's player table, the end property, and the refusals users read.
// Nothing here measures time: a test waits for what it expects, and "a while later" means that
// the output has mixed so much sound since, counted by a second voice (outputRanFor).

#include "media/common/media_error.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include "media_fixtures.h"
#include "support/ordinary_user.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

using media::MediaPlayer;

namespace {

constexpr int kRate = 48000;

void expectNoDevice(const std::function<void()>& call) {
    try {
        call();
        QFAIL("no exception");
    } catch (const media::MediaError& e) {
        QCOMPARE(QString(e.what()), QString(media::kNoDeviceOpen));
    }
}

// How long a wait for something that must happen gives up, so that a broken build fails with a
// message instead of hanging until ctest's timeout. It bounds nothing the tests check.
constexpr int kHangGuardMs = 60000;

// Waits for the end property, reading position then length as the pads' timer does: the
// position reaches the length exactly, and no reading on the way passes it.
bool playsToItsEnd(MediaPlayer& player) {
    bool passed = false;
    const bool reached = QTest::qWaitFor(
        [&] {
            const std::int64_t length = player.trackLength();
            const std::int64_t position = player.position();
            passed = position > length;
            return position >= length;
        },
        kHangGuardMs);
    return reached && !passed;
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<media::AudioEngine> m_engine;
    QString m_witness; // a second of sound that counts how much the output has mixed

    QString wav(const QString& name, std::int64_t frames, int rate = kRate, int channels = 2) {
        const QString path = m_dir.filePath(name);
        media::writeWav(path, fixtures::noise(channels, frames, 0.3), channels, rate);
        return path;
    }

    // Returns once the output has mixed at least `milliseconds` of sound after the call: a
    // second voice, started now, has played that far. What a check sees afterwards has had that
    // many periods of the callback to change, however slow or busy the machine.
    bool outputRanFor(std::int64_t milliseconds) {
        MediaPlayer witness(*m_engine);
        witness.setFileName(m_witness);
        witness.open();
        witness.play();
        const bool ran =
            QTest::qWaitFor([&] { return witness.position() >= milliseconds; }, kHangGuardMs);
        witness.stop();
        return ran;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
            qputenv("SDL_AUDIODRIVER", "dummy");
        m_engine = std::make_unique<media::AudioEngine>();
        m_witness = wav("witness.wav", kRate); // held whole, so it never waits for a decoder
    }

    void cleanupTestCase() { m_engine.reset(); }

    void withoutAnOpenFileTheTableSaysNoMciDeviceOpen() {
        MediaPlayer player(*m_engine);
        QVERIFY(!player.isOpen());
        expectNoDevice([&] { player.play(); });
        expectNoDevice([&] { player.stop(); });
        expectNoDevice([&] { player.rewind(); });
        expectNoDevice([&] { player.trackLength(); });
        QCOMPARE(player.position(), 0);
        player.close();
        player.close();
        QCOMPARE(player.lastStartPeriodTime(), std::chrono::steady_clock::time_point());

        player.setFileName(wav("closed.wav", 4800));
        player.open();
        QVERIFY(player.isOpen());
        player.close();
        QVERIFY(!player.isOpen());
        expectNoDevice([&] { player.play(); });
        QCOMPARE(player.position(), 0);
    }

    void settingTheFileNameOpensNothing() {
        MediaPlayer player(*m_engine);
        player.setFileName(m_dir.filePath("does-not-exist.wav"));
        QCOMPARE(player.fileName(), m_dir.filePath("does-not-exist.wav"));
        QVERIFY(!player.isOpen());
    }

    void lengthIsExactForAWavOfKnownLength_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("half a second") << 24000 << kRate << qint64(500);
        QTest::newRow("12345 frames") << 12345 << kRate << qint64(257);
        QTest::newRow("one frame short of a second") << 47999 << kRate << qint64(999);
        QTest::newRow("streamed: 3 s") << 3 * kRate << kRate << qint64(3000);
        QTest::newRow("44.1 kHz, 2 s") << 2 * 44100 << 44100 << qint64(2000);
    }

    void lengthIsExactForAWavOfKnownLength() {
        QFETCH(int, frames);
        QFETCH(int, rate);
        QFETCH(qint64, milliseconds);
        MediaPlayer player(*m_engine);
        player.setFileName(wav(QString("known%1_%2.wav").arg(frames).arg(rate), frames, rate));
        player.open();
        QCOMPARE(m_engine->sampleRate(), kRate);
        QCOMPARE(player.trackLength(), milliseconds);
        QCOMPARE(player.position(), 0);
    }

    void positionEqualsLengthAfterTheNaturalEnd_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << "end.wav";
        QTest::newRow("wav 44.1 kHz mono") << "end-mono.wav";
        QTest::newRow("mp3") << "end.mp3";
        QTest::newRow("flac") << "end.flac";
        QTest::newRow("streamed wav") << "end-long.wav";
        QTest::newRow("streamed mp3") << "end-long.mp3";
    }

    void positionEqualsLengthAfterTheNaturalEnd() {
        QFETCH(QString, file);
        const QString path = m_dir.filePath(file);
        const bool long_ = file.contains("long");
        const int rate = file.contains("mono") || file.endsWith(".mp3") ? 44100 : kRate;
        const int channels = file.contains("mono") ? 1 : 2;
        const std::int64_t frames = long_ ? std::int64_t(rate * 1.6) : std::int64_t(rate * 0.3);
        const auto samples = fixtures::stereoTone(rate, frames);
        std::vector<float> mono;
        for (std::size_t i = 0; i < samples.size(); i += 2)
            mono.push_back(samples[i]);
        if (file.endsWith(".wav"))
            media::writeWav(path, channels == 1 ? mono : samples, channels, rate);
        else
            media::writeEncoded(path, samples, 2, rate);

        MediaPlayer player(*m_engine);
        player.setFileName(path);
        player.open();
        const std::int64_t expected = frames * 1000 / rate;
        // Before the end a streamed MP3's length may still be the container's estimate, which
        // counts the encoder's padding.
        QVERIFY2(std::abs(player.trackLength() - expected) <= 60,
                 qPrintable(QString::number(player.trackLength())));
        const auto before = std::chrono::steady_clock::now();
        player.play();
        QVERIFY2(playsToItsEnd(player), "no end within 60 s, or a position read past the length");
        QVERIFY(player.lastStartPeriodTime() >= before);
        const std::int64_t length = player.trackLength();
        QVERIFY2(std::abs(length - expected) <= 30, qPrintable(QString::number(length)));
        // It stays there: the pads' timer may read it any number of times.
        QVERIFY2(outputRanFor(40), "the output did not mix 40 ms of a second voice within 60 s");
        QCOMPARE(player.position(), length);
        QCOMPARE(player.trackLength(), length);
        QCOMPARE(m_engine->underruns(), 0u);
    }

    void stopKeepsThePositionAndPreviousRewinds() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("stop.wav", kRate)); // one second
        player.open();
        // Stopped while it sounds. The output runs in real time: on a machine busy enough to
        // let the whole second pass before the Stop, rewind and try again.
        std::int64_t kept = 1000;
        for (int attempt = 0; attempt < 10 && kept == 1000; ++attempt) {
            player.rewind();
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 150, kHangGuardMs);
            player.stop();
            kept = player.position();
        }
        QVERIFY(kept >= 150 && kept < 1000);
        QVERIFY2(outputRanFor(80), "the output did not mix 80 ms of a second voice within 60 s");
        QCOMPARE(player.position(), kept);
        player.stop(); // stopping a stopped player changes nothing
        QCOMPARE(player.position(), kept);

        // Play goes on from the kept position: it then moves as far as a voice started beside
        // it, give or take the period in which each command arrived (and a millisecond of
        // rounding each), and less only by reaching its end.
        MediaPlayer beside(*m_engine);
        beside.setFileName(m_witness);
        beside.open();
        player.play();
        beside.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > kept + 30, kHangGuardMs);
        player.stop();
        beside.stop();
        const std::int64_t moved = player.position() - kept;
        const std::int64_t mixed = beside.position();
        const std::int64_t slack = 2 * m_engine->periodFrames() * 1000 / kRate + 2;
        const QString moves =
            QString("moved %1 ms, the voice beside it %2 ms").arg(moved).arg(mixed);
        QVERIFY2(moved <= mixed + slack, qPrintable(moves));
        QVERIFY2(moved >= mixed - slack || player.position() == 1000, qPrintable(moves));

        player.rewind();
        QCOMPARE(player.position(), 0);
        QVERIFY2(outputRanFor(30), "the output did not mix 30 ms of a second voice within 60 s");
        QCOMPARE(player.position(), 0);
        QCOMPARE(player.trackLength(), 1000);
    }

    void playAtTheEndRewinds() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("rewind.wav", kRate / 5)); // 200 ms
        player.open();
        player.play();
        QVERIFY2(playsToItsEnd(player), "no end within 60 s, or a position read past the length");
        QCOMPARE(player.position(), 200);
        player.play();
        QVERIFY(player.position() < 200);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 20, kHangGuardMs);
        QVERIFY2(playsToItsEnd(player), "no end within 60 s, or a position read past the length");

        // The pads' stop sequence after the end: Stop, then Previous.
        player.stop();
        QCOMPARE(player.position(), 200);
        player.rewind();
        QCOMPARE(player.position(), 0);
    }

    // The stamp is the period that carried the first frame: after the Play, before it is read.
    void theStartIsStampedByThePeriodThatCarriedIt() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("stamp.wav", kRate / 10));
        player.open();
        QCOMPARE(player.lastStartPeriodTime(), std::chrono::steady_clock::time_point());
        const auto before = std::chrono::steady_clock::now();
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(
            player.lastStartPeriodTime() != std::chrono::steady_clock::time_point(), kHangGuardMs);
        QVERIFY(player.lastStartPeriodTime() >= before);
        QVERIFY(player.lastStartPeriodTime() <= std::chrono::steady_clock::now());
    }

    void openClosesWhatThePlayerHeld() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("first.wav", kRate / 2));
        player.open();
        player.play();
        player.setFileName(wav("second.wav", kRate / 4));
        player.open(); // closes the sounding first file
        QCOMPARE(player.trackLength(), 250);
        QCOMPARE(player.position(), 0);
    }

    void aFileReplacedOnDiskPlaysAsTheNewFile() {
        const QString path = m_dir.filePath("replaced.wav");
        media::writeWav(path, fixtures::noise(2, kRate / 5, 0.3), 2, kRate);
        MediaPlayer player(*m_engine);
        player.setFileName(path);
        player.open();
        QCOMPARE(player.trackLength(), 200);
        player.open(); // unchanged: from the cache
        QCOMPARE(player.trackLength(), 200);

        media::writeWav(path, fixtures::noise(2, kRate / 4, 0.3), 2, kRate); // rewritten in place
        player.open();
        QCOMPARE(player.trackLength(), 250);

        const QString other = m_dir.filePath("replacement.wav");
        media::writeWav(other, fixtures::noise(2, kRate * 3 / 10, 0.3), 2, kRate);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path)); // replaced by another file
        player.open();
        QCOMPARE(player.trackLength(), 300);
        player.play();
        QVERIFY2(playsToItsEnd(player), "no end within 60 s, or a position read past the length");
        QCOMPARE(player.position(), 300);
    }

    void badFilesAreRefusedWithAMessage_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // empty: any "Cannot ... "name": reason" will do
        QTest::newRow("no file name")
            << "" << QByteArray() << "Cannot open \"\": no file name was given";
        QTest::newRow("missing") << "gone.wav" << QByteArray()
                                 << "Cannot open \"gone.wav\": No such file or directory";
        QTest::newRow("empty") << "empty.mp3" << QByteArray("")
                               << "Cannot open \"empty.mp3\": the file is empty";
        QTest::newRow("folder") << "folder.mp3" << QByteArray()
                                << "Cannot open \"folder.mp3\": it is a folder, not a file";
        QTest::newRow("text renamed .mp3")
            << "readme.mp3" << QByteArray("Tobermix notes\r\n").repeated(40) << "";
        QTest::newRow("random bytes .wav") << "random.wav" << QByteArray(5000, '\x13') << "";
        QTest::newRow("truncated wav header")
            << "cut.wav" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << "";
        QTest::newRow("fifo") << "fifo.wav" << QByteArray()
                              << "Cannot open \"fifo.wav\": it is not a regular file";
    }

    void badFilesAreRefusedWithAMessage() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = file.isEmpty() ? QString() : m_dir.filePath(file);
        if (file.startsWith("folder"))
            QDir().mkpath(path);
        else if (file.startsWith("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (!file.isEmpty() && !file.startsWith("gone"))
            fixtures::writeBytes(path, content);

        MediaPlayer player(*m_engine);
        player.setFileName(wav("good.wav", 480));
        player.open();
        player.setFileName(path);
        try {
            player.open();
            QFAIL("no exception");
        } catch (const media::MediaError& e) {
            const QString text = QString::fromUtf8(e.what());
            qInfo("%s", e.what());
            if (!message.isEmpty())
                QCOMPARE(text, message);
            QVERIFY2(text.startsWith("Cannot "), qPrintable(text));
            QVERIFY2(text.contains("\"" + file + "\": "), qPrintable(text));
            QVERIFY2(text.size() > 12 + file.size() + 8, qPrintable(text));
        }
        QVERIFY(!player.isOpen()); // the failed open() closed what the player held
        expectNoDevice([&] { player.play(); });
        QCOMPARE(player.position(), 0);
    }

    void unreadableFileIsRefused() {
        if (testing::runningAsRoot())
            return testing::runAsOrdinaryUser("unreadableFileIsRefused");
        const QString path = wav("locked.wav", 480);
        QFile::setPermissions(path, QFileDevice::Permissions());
        MediaPlayer player(*m_engine);
        player.setFileName(path);
        QVERIFY_THROWS_EXCEPTION(media::MediaError, player.open());
    }

    void tenPlayersSoundTogether() {
        std::vector<std::unique_ptr<MediaPlayer>> pads;
        for (int i = 0; i < 10; ++i) {
            pads.push_back(std::make_unique<MediaPlayer>(*m_engine));
            pads.back()->setFileName(wav(QString("pad%1.wav").arg(i), kRate / 5 + i * 480));
            pads.back()->open();
        }
        for (auto& p : pads)
            p->play();
        for (auto& p : pads)
            QVERIFY2(playsToItsEnd(*p), "no end within 60 s, or a position read past the length");
        for (int i = 0; i < 10; ++i)
            QCOMPARE(pads[size_t(i)]->position(), 200 + i * 10);
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
