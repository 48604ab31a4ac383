// SPDX-License-Identifier: GPL-3.0-or-later
// Isolation of the decoder: a file on which FFmpeg dies ends only the helper process that
// decodes it first, and the program decodes no further than the helper got. The server is the
// real tobermix-vet; the helpers it forks run a script that, for chosen file names, dies the way
// a decoder's failed assertion or crash does, and otherwise runs the real helper on the file.

#include "media/common/media_error.h"
#include "media/decode/decoder.h"
#include "media/decode/vetting.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include "media_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <thread>

using media::MediaPlayer;

class TestVetting : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<media::AudioEngine> m_engine;

    QString wav(const QString& name, double seconds) {
        const QString path = m_dir.filePath(name);
        media::writeWav(path, fixtures::stereoTone(48000, std::int64_t(48000 * seconds)), 2, 48000);
        return path;
    }

    // Waits for done(); gives up only after a minute, so that a broken build fails rather than
    // hangs. It bounds nothing the tests check.
    static bool waitUntil(const std::function<bool()>& done) {
        for (int waited = 0; waited < 60000; waited += 5) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The processes whose parent is `parent`: the server of this process, the helpers of the
    // server.
    static std::vector<pid_t> children(pid_t parent) {
        std::vector<pid_t> found;
        const QStringList entries = QDir("/proc").entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number)
                continue;
            // "PID (COMM) STATE PPID ...": the name may hold spaces, the last ')' ends it.
            const QByteArray stat = fixtures::readBytes("/proc/" + entry + "/stat");
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == parent)
                found.push_back(pid);
        }
        return found;
    }

private slots:
    void initTestCase() {
        const QString real = qEnvironmentVariable("TOBERMIX_VET_PROGRAM");
        QVERIFY2(QFileInfo(real).isExecutable(), qPrintable(real));
        // The request on stdin is "RATE LENGTH", a line feed, then the path itself.
        const QString script = m_dir.filePath("vet.sh");
        fixtures::writeBytes(script, QString("#!/bin/bash\n"
                                             "read -r rate length\n"
                                             "IFS= read -r -d '' -n \"$length\" path\n"
                                             "case \"$path\" in\n"
                                             "  *aborts*) kill -ABRT $$ ;;\n"
                                             "  *crashes-later*) echo \"AT $((rate * 3 / 2))\"; "
                                             "kill -SEGV $$ ;;\n"
                                             "  *stalls*) echo \"AT $((rate * 3 / 2))\"; "
                                             "exec sleep 600 ;;\n"
                                             "  *holds*) : > \"$path.started\"; "
                                             "exec sleep 600 ;;\n"
                                             "  *killed-once*) [ -e \"$path.killed\" ] || "
                                             "{ : > \"$path.killed\"; kill -KILL $$; } ;;\n"
                                             "esac\n"
                                             "exec '%1' --rate \"$rate\" -- \"$path\"\n")
                                         .arg(real)
                                         .toUtf8());
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        qputenv("TOBERMIX_VET_CHILD_PROGRAM", QFile::encodeName(script));
        m_engine = std::make_unique<media::AudioEngine>();
    }

    void cleanupTestCase() { m_engine.reset(); }

    // The decoder dies on the file before any sound: the pad gets our message, and a pad that
    // plays meanwhile plays on.
    void aFileThatKillsTheDecoderIsRefusedWhileOthersPlay() {
        MediaPlayer backing(*m_engine);
        backing.setFileName(wav("backing.wav", 30.0)); // sounds on through any refusal
        backing.open();
        backing.play();

        MediaPlayer victim(*m_engine);
        victim.setFileName(wav("aborts.wav", 0.5));
        try {
            victim.open();
            QFAIL("opened");
        } catch (const media::MediaError& e) {
            QCOMPARE(QString(e.what()), QString("Cannot open \"aborts.wav\": the sound decoder "
                                                "failed on this file, which seems to be damaged"));
        }
        QVERIFY(!victim.isOpen());
        // Asked again, it is tried again, in new helpers, and refused again.
        QVERIFY_THROWS_EXCEPTION(media::MediaError, victim.open());

        const std::int64_t before = backing.position();
        QVERIFY(waitUntil([&] { return backing.position() > before + 100; }));
        backing.stop();
    }

    // The decoder dies in the middle: the sound plays as far as the helper got, then ends there
    // with position equal to length, as at a natural end.
    void aFileThatKillsTheDecoderLaterEndsWhereTheHelperDied() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("crashes-later.wav", 4.0));
        player.open();
        player.play();
        QVERIFY(waitUntil([&] { return player.position() == player.trackLength(); }));
        QVERIFY2(std::abs(player.trackLength() - 1500) <= 30,
                 qPrintable(QString::number(player.trackLength())));
    }

    // A helper that stops reporting (a hung file system, say) is given up after a few seconds:
    // the sound plays as far as it got and ends there, instead of sounding nothing for good.
    void aHelperThatHangsEndsTheSoundWhereItStopped() {
        MediaPlayer player(*m_engine);
        player.setFileName(wav("stalls.wav", 4.0));
        player.open();
        player.play();
        QVERIFY(waitUntil([&] { return player.position() == player.trackLength(); }));
        QVERIFY2(std::abs(player.trackLength() - 1500) <= 30,
                 qPrintable(QString::number(player.trackLength())));
    }

    // Helpers killed from outside, while they wait for a file or while they decode one, and
    // the server that makes them, say nothing about the file: it is decoded in a new helper and
    // plays whole.
    void aHelperKilledFromOutsideDoesNotCondemnTheFile() {
        const std::vector<pid_t> servers = children(::getpid());
        QCOMPARE(servers.size(), std::size_t(1));
        for (const bool server : {false, true}) {
            // The spares, idle; then the server itself, which takes them with it.
            const std::vector<pid_t> idle = server ? servers : children(servers.front());
            QVERIFY(!idle.empty());
            for (pid_t pid : idle)
                ::kill(pid, SIGKILL);
            MediaPlayer player(*m_engine);
            player.setFileName(wav(server ? "healthy2.wav" : "healthy.wav", 0.5));
            player.open();
            player.play();
            QVERIFY(waitUntil([&] { return player.position() == player.trackLength(); }));
            QCOMPARE(player.trackLength(), 500);
        }

        // The one working on the file, just after it took its request.
        MediaPlayer killed(*m_engine);
        killed.setFileName(wav("killed-once.wav", 0.5));
        killed.open();
        QVERIFY(QFile::exists(m_dir.filePath("killed-once.wav.killed")));
        killed.play();
        QVERIFY(waitUntil([&] { return killed.position() == killed.trackLength(); }));
        QCOMPARE(killed.trackLength(), 500);
    }

    // A helper gone before it read its request (it could not start, say) is a failed check,
    // reported in our words; writing the request to it must not end the program.
    void aHelperGoneBeforeItsRequestIsAFailureNotACrash() {
        const QString quitter = m_dir.filePath("quits.sh");
        const QString quit = m_dir.filePath("quits.done");
        fixtures::writeBytes(
            quitter, QString("#!/bin/sh\nexec 0<&-\n: > '%1'\nexit 0\n").arg(quit).toUtf8());
        QFile::setPermissions(quitter, QFile::permissions(quitter) | QFile::ExeOwner);
        media::Vetter vetter(quitter);
        const media::AudioFile file = media::AudioFile::open(wav("any.wav", 0.2));
        // The server started with the vetter has closed its end of the request socket.
        QVERIFY(waitUntil([&] { return QFile::exists(quit); }));
        QVERIFY_THROWS_EXCEPTION(media::MediaError, vetter.vet(file, 48000, 1));
    }

    // The helper that decoded the whole file knows its length exactly, long before the player
    // reaches the end.
    void theHelperGivesTheExactLengthOfAStreamedFile() {
        const QString path = m_dir.filePath("long.mp3");
        media::writeEncoded(path, fixtures::stereoTone(44100, 44100 * 6), 2, 44100);
        MediaPlayer player(*m_engine);
        player.setFileName(path);
        player.open();
        const int rate = m_engine->sampleRate();
        const auto decoded = media::decodeFile(path, rate);
        const std::int64_t exact = std::int64_t(decoded.size() / 2) * 1000 / rate;
        QVERIFY(waitUntil([&] { return player.trackLength() == exact; }));
        player.play();
        // The readout never moves once known, read all through the first 200 ms of sound.
        std::int64_t moved = exact;
        QVERIFY(waitUntil([&] {
            moved = player.trackLength() != exact ? player.trackLength() : moved;
            return moved != exact || player.position() >= 200;
        }));
        QCOMPARE(moved, exact);
        player.stop();
    }

    // Each file's loudness comes from the helper that checks it, and agrees with FFmpeg's own
    // EBU R128 meter within half a unit; a silent file has none. A mono file is measured as the
    // pad plays it, the same on both speakers: 3 LU above the file on its own.
    void aFilesLoudnessAgreesWithAReferenceMeter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("amplitude");
        QTest::newRow("tone at half scale") << "tone.wav" << 2 << 48000 << 0.5;
        QTest::newRow("quiet noise, 44.1 kHz") << "noise.wav" << 2 << 44100 << 0.05;
        QTest::newRow("mono noise") << "mono.wav" << 1 << 48000 << 0.3;
        QTest::newRow("long loud noise, mp3") << "long.mp3" << 2 << 44100 << 0.9;
    }
    void aFilesLoudnessAgreesWithAReferenceMeter() {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(double, amplitude);
        const QString path = m_dir.filePath(name);
        const std::int64_t frames = rate * (name.startsWith("long") ? 6 : 3);
        const auto samples = name.startsWith("tone")
                                 ? fixtures::stereoTone(rate, frames, amplitude)
                                 : fixtures::noise(channels, frames, amplitude, 7);
        if (name.endsWith(".mp3"))
            media::writeEncoded(path, samples, channels, rate);
        else
            media::writeWav(path, samples, channels, rate, media::WavFormat::F32);

        QProcess ffmpeg;
        const QString asPlayed = channels == 1 ? "pan=stereo|c0=c0|c1=c0," : "";
        ffmpeg.start("ffmpeg", {"-nostats", "-hide_banner", "-i", path, "-af", asPlayed + "ebur128",
                                "-f", "null", "-"});
        QVERIFY(ffmpeg.waitForFinished(60000));
        const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
        const QRegularExpression integrated(R"(Summary:[\s\S]*I:\s+(-?[0-9.]+) LUFS)");
        const QRegularExpressionMatch match = integrated.match(report);
        QVERIFY2(match.hasMatch(), qPrintable(report.right(400)));
        const double reference = match.captured(1).toDouble();

        MediaPlayer player(*m_engine);
        player.setFileName(path);
        player.open();
        QVERIFY(waitUntil([&] { return player.loudness().has_value(); }));
        QVERIFY2(std::fabs(*player.loudness() - reference) <= 0.5,
                 qPrintable(QString("%1 against %2").arg(*player.loudness()).arg(reference)));
    }

    void aSilentFileHasNoLoudness() {
        const QString path = m_dir.filePath("silence.wav");
        media::writeWav(path, std::vector<float>(48000 * 2 * 2, 0.0f), 2, 48000);
        MediaPlayer player(*m_engine);
        player.setFileName(path);
        player.open();
        QVERIFY(waitUntil([&] { return player.trackLength() == 2000; }));
        // The length is known from the helper's last line, which would carry the loudness.
        QVERIFY(!player.loudness());
    }

    // A list's heads are checked one after the other, and a pad pressed meanwhile does not wait
    // its turn: its file is checked at once, before the files queued ahead of it, here files
    // whose checks hang. (Last: the queue still works through the hanging files afterwards.)
    void aPressedPadGoesBeforeTheQueuedHeads() {
        std::vector<std::unique_ptr<MediaPlayer>> list;
        QStringList held;
        for (int n = 1; n <= 3; ++n) {
            held << wav(QString("holds%1.wav").arg(n), 0.5);
            list.push_back(std::make_unique<MediaPlayer>(*m_engine));
            list.back()->setFileName(held.back());
            list.back()->preload();
        }
        MediaPlayer pressed(*m_engine);
        pressed.setFileName(wav("pressed.wav", 0.5));
        pressed.preload();
        // The first head is being checked, the next two wait their turn.
        QVERIFY(waitUntil([&] { return QFile::exists(held[0] + ".started"); }));
        pressed.open();
        pressed.play();
        QVERIFY(waitUntil([&] { return pressed.position() == pressed.trackLength(); }));
        QCOMPARE(pressed.trackLength(), 500);
        QVERIFY(!QFile::exists(held[2] + ".started"));
    }
};

QTEST_GUILESS_MAIN(TestVetting)
#include "test_vetting.moc"
