// Isolation of the decoder: a file on which FFmpeg dies ends only the helper process that
// decodes it first, and the program decodes no further than the helper got. The helper here is
// the real tobermix-vet, behind a script that, for chosen file names, dies the way a decoder's
// failed assertion or crash does.

#include "media/common/media_error.h"
#include "media/decode/decoder.h"
#include "media/decode/vetting.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include "media_fixtures.h"

#include <QTest>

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
                                             "esac\n"
                                             "exec '%1' --rate \"$rate\" -- \"$path\"\n")
                                         .arg(real)
                                         .toUtf8());
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        qputenv("TOBERMIX_VET_PROGRAM", QFile::encodeName(script));
        m_engine = std::make_unique<media::AudioEngine>();
    }

    void cleanupTestCase() { m_engine.reset(); }

    // The decoder dies on the file before any sound: the pad gets our message, and a pad that
    // plays meanwhile plays on.
    void aFileThatKillsTheDecoderIsRefusedWhileOthersPlay() {
        MediaPlayer backing(*m_engine);
        backing.SetFileName(wav("backing.wav", 30.0)); // sounds on through any refusal
        backing.Open();
        backing.Play();

        MediaPlayer victim(*m_engine);
        victim.SetFileName(wav("aborts.wav", 0.5));
        try {
            victim.Open();
            QFAIL("opened");
        } catch (const media::MediaError& e) {
            QCOMPARE(QString(e.what()), QString("Cannot open \"aborts.wav\": the sound decoder "
                                                "failed on this file, which seems to be damaged"));
        }
        QVERIFY(!victim.IsOpen());
        // Asked again, the verdict stands without another helper.
        QVERIFY_THROWS_EXCEPTION(media::MediaError, victim.Open());

        const std::int64_t before = backing.Position();
        QVERIFY(waitUntil([&] { return backing.Position() > before + 100; }));
        backing.Stop();
    }

    // The decoder dies in the middle: the sound plays as far as the helper got, then ends there
    // with position equal to length, as at a natural end.
    void aFileThatKillsTheDecoderLaterEndsWhereTheHelperDied() {
        MediaPlayer player(*m_engine);
        player.SetFileName(wav("crashes-later.wav", 4.0));
        player.Open();
        player.Play();
        QVERIFY(waitUntil([&] { return player.Position() == player.TrackLength(); }));
        QVERIFY2(std::abs(player.TrackLength() - 1500) <= 30,
                 qPrintable(QString::number(player.TrackLength())));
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
        // The spare started with the vetter has closed its end of the request socket.
        QVERIFY(waitUntil([&] { return QFile::exists(quit); }));
        QVERIFY_THROWS_EXCEPTION(media::MediaError, vetter.vet(file, 48000, 1));
    }

    // The helper that decoded the whole file knows its length exactly, long before the player
    // reaches the end.
    void theHelperGivesTheExactLengthOfAStreamedFile() {
        const QString path = m_dir.filePath("long.mp3");
        media::writeEncoded(path, fixtures::stereoTone(44100, 44100 * 6), 2, 44100);
        MediaPlayer player(*m_engine);
        player.SetFileName(path);
        player.Open();
        const int rate = m_engine->sampleRate();
        const auto decoded = media::decodeFile(path, rate);
        const std::int64_t exact = std::int64_t(decoded.size() / 2) * 1000 / rate;
        QVERIFY(waitUntil([&] { return player.TrackLength() == exact; }));
        player.Play();
        // The readout never moves once known, read all through the first 200 ms of sound.
        std::int64_t moved = exact;
        QVERIFY(waitUntil([&] {
            moved = player.TrackLength() != exact ? player.TrackLength() : moved;
            return moved != exact || player.Position() >= 200;
        }));
        QCOMPARE(moved, exact);
        player.Stop();
    }
};

QTEST_GUILESS_MAIN(TestVetting)
#include "test_vetting.moc"
