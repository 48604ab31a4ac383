// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/fixtures.h"
#include "support/pad_probe.h"
#include "support/scripted_prompts.h"
#include "support/writer/audio_file_writer.h"

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace board;

namespace {

// Loads a whole file into memory, so that each data row can cut or patch its own copy and leave
// the good file untouched.
QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Overwrites four bytes in place, lowest byte first, as the number fields of a WAV header are
// stored: 0xFFFFFF00 put at 40 gives 00 FF FF FF in bytes 40 to 43. The array must already hold at
// + 4 bytes.
void putU32(QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

} // namespace

// Damaged and disguised files, each tried on pad 2 while pad 1 plays on: every one is either
// refused with the program's message or plays to its end; nothing stops pad 1 or the program.
class CorruptAudioTest : public QObject {
    Q_OBJECT
private:
    // The window is built on the engine and the prompts, so both are declared before it: members
    // are destroyed in reverse order, and the window must go first.
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    QString m_wav;
    QString m_mp3;

    testing::PadProbe pad(int n) { return testing::probe(*m_window, PadNumber(n)); }

private slots:
    // Runs once, so a single window and a single run of pad 1 serve all rows. The 60 s backing
    // tone has to outlast them together, since every row ends by checking that pad 1 still plays.
    void initTestCase() {
        m_wav = m_dir.filePath("good.wav");
        QVERIFY(testing::writeToneWav(m_wav, 500));
        m_mp3 = m_dir.filePath("good.mp3");
        // 22050 frames at 44100 Hz last 0.5 s, the 500 ms that hostileFile() later expects of this
        // sound.
        media::writeEncoded(m_mp3, media::sineWave(2, 44100, 22050, 440.0, 0.3), 2, 44100);

        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        const QString backing = m_dir.filePath("backing.wav");
        QVERIFY(testing::writeToneWav(backing, 60000));
        // The path is queued before chooseFile() runs, because the scripted prompts answer the
        // file choice from this queue.
        m_prompts.files.push_back(backing);
        m_window->chooseFile(PadNumber(1));
        pad(1).button->click();
        QVERIFY(pad(1).playing());
    }
    void cleanupTestCase() {
        pad(1).button->click();
        m_window.reset();
    }

    void corruptFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Qt Test calls data functions after initTestCase(), so the good files are already written
        // here.
        const QByteArray wav = readAll(m_wav);
        const QByteArray mp3 = readAll(m_mp3);
        QTest::newRow("zero bytes") << "empty.wav" << QByteArray();
        // With the 44-byte header that the offsets below rely on, 40 ends just before the data
        // size field, 44 leaves a header without sound and 45 a single byte of it.
        for (int cut : {4, 12, 40, 44, 45, 1000})
            QTest::newRow(qPrintable(QString("wav cut at %1").arg(cut)))
                << QString("cut%1.wav").arg(cut) << wav.left(cut);
        QTest::newRow("wav cut in half") << "half.wav" << wav.left(wav.size() / 2);
        for (int cut : {3, 10, 200, 1000})
            QTest::newRow(qPrintable(QString("mp3 cut at %1").arg(cut)))
                << QString("cut%1.mp3").arg(cut) << mp3.left(cut);
        QTest::newRow("mp3 cut in half") << "half.mp3" << mp3.left(mp3.size() / 2);
        QByteArray huge = wav;
        // Offset 4 holds the size of the RIFF chunk and 40 that of the sound data. Both now claim
        // almost 4 GiB, while the file still holds half a second.
        putU32(huge, 4, 0xFFFFFFF0u);
        putU32(huge, 40, 0xFFFFFF00u);
        QTest::newRow("header claims gigabytes") << "huge.wav" << huge;
        QByteArray noChannels = wav;
        // Offset 22 is the channel count; the sample rate patched in the next rows is at 24.
        putU16(noChannels, 22, 0);
        QTest::newRow("zero channels") << "nochan.wav" << noChannels;
        QByteArray absurdRate = wav;
        putU32(absurdRate, 24, 0x7FFFFFFFu);
        QTest::newRow("absurd sample rate") << "rate.wav" << absurdRate;
        QByteArray zeroRate = wav;
        putU32(zeroRate, 24, 0);
        QTest::newRow("zero sample rate") << "zerorate.wav" << zeroRate;
        QTest::newRow("text renamed .wav")
            << "notes.wav" << QByteArray("Intro, then the sponsor read.\n");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QTest::newRow("image renamed .mp3") << "picture.mp3" << png;
    }
    void corruptFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(name);
        QVERIFY(testing::writeBytes(path, bytes));
        // Drops what earlier rows left, so the messages counted below belong to this file alone.
        m_prompts.clear();
        m_prompts.files.push_back(path);
        m_window->chooseFile(PadNumber(2));
        // A refused file leaves the pad with another name or none. Each row writes its own file
        // name, so a file accepted in an earlier row cannot be mistaken for this one.
        const bool assigned = pad(2).player->fileName() == path;
        if (assigned) {
            pad(2).button->click();
            // Also holds at once when the start failed and the pad never played; the message
            // checks below cover that case.
            WAIT_UNTIL(!pad(2).playing());
        }
        // Refused at assignment or at the start, or played to its end: never silence in between.
        const QStringList messages = m_prompts.texts("message");
        // No message means the file was taken and played; one means it was refused. Two would mean
        // that a single fault was reported twice.
        QVERIFY2(messages.size() <= 1, qPrintable(messages.join(" | ")));
        if (!messages.isEmpty()) {
            QVERIFY2(messages.first().startsWith("Exception message = "),
                     qPrintable(messages.first()));
            QVERIFY2(messages.first().contains(name), qPrintable(messages.first()));
        }
        QVERIFY(!pad(2).playing());
        padOnePlaysOn();
    }

    // What interrupted downloads and hostile headers leave: each plays its real sound to its
    // end, or is refused in our words, while pad 1 plays on.
    // Tails are sparse, so gigabytes cost no disk.
    void hostileFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Zeros to add after the bytes. An empty refusal means that the file must play, and only
        // then is lengthMs looked at.
        QTest::addColumn<qint64>("tail");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("lengthMs");
        const QString flac = m_dir.filePath("short.flac");
        media::writeEncoded(flac, media::sineWave(2, 44100, 22050, 440.0, 0.3), 2, 44100);
        // The 64-bit type carries over to the products below: 10240 * kMiB is 10,737,418,240, more
        // than an int holds.
        constexpr qint64 kMiB = 1 << 20;
        // FFmpeg's FLAC parser aborted the whole program past about 512 MiB of zeros.
        QTest::newRow("flac + 600 MiB of zeros")
            << "tail.flac" << readAll(flac) << 600 * kMiB << QString() << 500;
        QTest::newRow("mp3 + 10 GiB of zeros")
            << "tail.mp3" << readAll(m_mp3) << 10240 * kMiB << QString() << 500;
        QTest::newRow("wav + 1 GiB of zeros")
            << "tail.wav" << readAll(m_wav) << 1024 * kMiB << QString() << 500;
        // 4 KB declaring 1 Hz: resampled to the device rate it made 96 million frames.
        QByteArray slow = readAll(m_wav).left(4044);
        // The sizes are made to agree with the cut file, 4036 here and 4000 for the sound, so that
        // the rate is the only odd thing left. At 4 bytes a second those 4000 bytes claim to last
        // 1000 s.
        putU32(slow, 4, quint32(slow.size() - 8));
        putU32(slow, 24, 1);
        putU32(slow, 28, 4);
        putU32(slow, 40, quint32(slow.size() - 44));
        QTest::newRow("1 Hz wav") << "slow.wav" << slow << qint64(0) << "sample rate of 1 Hz" << 0;
    }
    void hostileFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, tail);
        QFETCH(QString, refusal);
        QFETCH(int, lengthMs);
        const QString path = m_dir.filePath(name);
        QVERIFY(testing::writeBytes(path, bytes));
        if (tail > 0) {
            QFile file(path);
            // Growing a file this way fills the new part with zeros, so the real content ends at
            // bytes.size().
            QVERIFY(file.resize(bytes.size() + tail));
        }
        m_prompts.clear();
        m_prompts.files.push_back(path);
        m_window->chooseFile(PadNumber(2));
        const QStringList messages = m_prompts.texts("message");
        if (!refusal.isEmpty()) {
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().contains(refusal), qPrintable(messages.first()));
            // A refusal must come at the choice itself, before any start, and must not leave the
            // file on the pad.
            QVERIFY(pad(2).player->fileName() != path);
        } else {
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(" | ")));
            QCOMPARE(pad(2).player->fileName(), path);
            pad(2).button->click();
            QVERIFY(pad(2).playing());
            WAIT_UNTIL(!pad(2).playing());
            // Checked a second time, since the first check came before the start and could not see
            // a failure while playing.
            QVERIFY(m_prompts.texts("message").isEmpty());
            // Its real sound, not the container's guess at gigabytes of it.
            const std::int64_t length = pad(2).player->trackLength();
            // For an expected 500 ms, lengths from 441 to 559 pass. A length worked out from the
            // file's size with its tail would be far outside that.
            QVERIFY2(std::abs(length - lengthMs) < 60, qPrintable(QString::number(length)));
            QCOMPARE(pad(2).player->position(), 0);
        }
        padOnePlaysOn();
    }

private:
    // The playing state alone could stay set while the sound stands still, so the position must
    // move on too. A failed check returns only from this helper, though it still fails the row;
    // both tests therefore call it last.
    void padOnePlaysOn() {
        QVERIFY(pad(1).playing());
        const auto before = pad(1).player->position();
        WAIT_UNTIL(pad(1).player->position() > before);
    }
};

QTEST_MAIN(CorruptAudioTest)
#include "tst_corrupt_audio.moc"
