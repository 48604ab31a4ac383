// SPDX-License-Identifier: GPL-3.0-or-later
// Real decoding of generated files: every WAV sample format, the encoded formats this FFmpeg
// can write, mono, multichannel, resampling, and the open-time refusals of the file itself.

#include "media/common/media_error.h"
#include "media/decode/decoder.h"

#include "media_fixtures.h"
#include "support/ordinary_user.h"

#include <QTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test generates a signal with known properties, writes it to a file in a shared temporary
// folder and decodes it at this output rate. The stereo float result is then judged by frame
// count, rms level and peak, with exact equality asked for only where nothing should alter the
// samples or the count. Files that must be refused are expected to end in a MediaError, and
// several tests also check its wording. Except for the length announcement, which asks a Decoder
// directly, the tests go through media::decodeFile.
constexpr int kOut = 48000;

} // namespace

// Qt Test runs the private slots on one object, and a slot named with _data supplies the rows for
// the slot of the same name. All rows therefore write into the one m_dir, which is removed with
// the object. File names must not clash by accident: the "missing" refusal, for instance, holds
// only while no other test creates missing.mp3.
class TestDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void formats_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind"); // -1 encoded, else a WavFormat
        QTest::addColumn<bool>("extensible");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("lengthTolerance"); // fraction of the length
        using F = media::WavFormat;
        QTest::newRow("wav u8") << "u8.wav" << int(F::U8) << false << 44100 << 0.001;
        QTest::newRow("wav s16") << "s16.wav" << int(F::S16) << false << 44100 << 0.001;
        // At 48000 Hz nothing is resampled, so no relative tolerance is granted; the fixed two
        // frames in formats() still apply.
        QTest::newRow("wav s24") << "s24.wav" << int(F::S24) << false << 48000 << 0.0;
        QTest::newRow("wav s32") << "s32.wav" << int(F::S32) << false << 96000 << 0.001;
        QTest::newRow("wav f32") << "f32.wav" << int(F::F32) << false << 22050 << 0.001;
        QTest::newRow("wav f64") << "f64.wav" << int(F::F64) << false << 48000 << 0.0;
        QTest::newRow("wav extensible s16") << "ext16.wav" << int(F::S16) << true << 48000 << 0.0;
        QTest::newRow("wav extensible s24") << "ext24.wav" << int(F::S24) << true << 44100 << 0.001;
        QTest::newRow("wav extensible f32") << "extf.wav" << int(F::F32) << true << 32000 << 0.001;
        QTest::newRow("mp3") << "tone.mp3" << -1 << false << 44100 << 0.01;
        // The kind -2 is encoded like -1, but formats() also asks for cover art, so the file
        // carries a picture stream beside the sound.
        QTest::newRow("mp3 with cover art") << "cover.mp3" << -2 << false << 44100 << 0.01;
        QTest::newRow("flac") << "tone.flac" << -1 << false << 44100 << 0.001;
        QTest::newRow("ogg vorbis") << "tone.ogg" << -1 << false << 44100 << 0.01;
        QTest::newRow("opus") << "tone.opus" << -1 << false << 48000 << 0.01;
        QTest::newRow("m4a aac") << "tone.m4a" << -1 << false << 44100
                                 << 0.025; // end padding to a 1024-sample frame
        QTest::newRow("aiff") << "tone.aiff" << -1 << false << 44100 << 0.001;
        QTest::newRow("flac in matroska") << "tone.mka" << -1 << false << 48000 << 0.001;
    }

    void formats() {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(bool, extensible);
        QFETCH(int, rate);
        QFETCH(double, lengthTolerance);
        const QString path = m_dir.filePath(file);
        // Half a second at any rate should come out as 24000 frames: 22050 Hz gives 11025 frames,
        // and 11025 * 48000 / 22050 = 24000.
        const std::int64_t frames = rate / 2; // half a second
        const auto tone = fixtures::stereoTone(rate, frames, 0.5);
        if (kind >= 0) {
            media::writeWav(path, tone, 2, rate, media::WavFormat(kind), extensible);
        } else {
            // The available encoders depend on how FFmpeg was built, so a format it cannot write
            // skips its row instead of failing it.
            if (!media::canEncode(path))
                QSKIP("this FFmpeg has no encoder for the format");
            media::EncodeOptions options;
            options.coverArt = kind == -2;
            media::writeEncoded(path, tone, 2, rate, options);
        }
        const auto decoded = media::decodeFile(path, kOut);
        const double expected = double(frames) * kOut / rate;
        const std::size_t decodedFrames = decoded.size() / 2;
        const double got = double(decodedFrames);
        // The tolerance scales with the length, plus two frames for rounding: 0.001 allows 24 + 2
        // = 26 frames either way, and the 0.025 of AAC allows 602.
        QVERIFY2(std::fabs(got - expected) <= expected * lengthTolerance + 2,
                 qPrintable(QString("%1 frames, expected %2").arg(got).arg(expected)));
        // Both channels at the level written (0.5 peak sine: rms 0.354), kept apart.
        QVERIFY2(std::fabs(fixtures::rms(decoded, 0) - 0.3536) < 0.03,
                 qPrintable(QString::number(fixtures::rms(decoded, 0))));
        QVERIFY2(std::fabs(fixtures::rms(decoded, 1) - 0.3536) < 0.03,
                 qPrintable(QString::number(fixtures::rms(decoded, 1))));
        // Lossy codecs overshoot (FFmpeg's AAC encoder by half again), but nothing wraps.
        QVERIFY2(fixtures::peak(decoded) < 0.95,
                 qPrintable(QString::number(fixtures::peak(decoded))));
    }

    // Equality of every float is a fair demand here because F32 stores the samples unchanged and
    // the rates match, so any gain, dither or filtering on the way would show. The odd length of
    // 12345 frames also checks that a last, partly filled block is neither dropped nor padded.
    void wavOfTheOutputRateDecodesSampleExactly() {
        const QString path = m_dir.filePath("exact.wav");
        const auto tone = fixtures::stereoTone(kOut, 12345, 0.5);
        media::writeWav(path, tone, 2, kOut, media::WavFormat::F32);
        QVERIFY(media::decodeFile(path, kOut) == tone);
    }

    void monoIsCopiedAtFullLevelToBothChannels_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << "mono.wav";
        QTest::newRow("mp3") << "mono.mp3";
        QTest::newRow("flac") << "mono.flac";
    }

    void monoIsCopiedAtFullLevelToBothChannels() {
        QFETCH(QString, file);
        const QString path = m_dir.filePath(file);
        const auto mono = media::sineWave(1, kOut, kOut / 2, 500.0, 0.5);
        if (file.endsWith(".wav"))
            media::writeWav(path, mono, 1, kOut, media::WavFormat::S16);
        else
            media::writeEncoded(path, mono, 1, kOut);
        // Even lossy formats must pass the exact comparison below, since both output channels are
        // copies of the same decoded one. An empty result would slip through the loop, but then
        // its rms is 0 and the level check fails.
        const auto decoded = media::decodeFile(path, kOut);
        for (std::size_t i = 0; i < decoded.size(); i += 2)
            QCOMPARE(decoded[i], decoded[i + 1]);
        // Full level: rms of a 0.5 sine, not 3 dB (0.25) below.
        QVERIFY2(std::fabs(fixtures::rms(decoded, 0) - 0.3536) < 0.02,
                 qPrintable(QString::number(fixtures::rms(decoded, 0))));
    }

    // The five sounding channels carry the same sine in phase, so they add up fully in the mix. A
    // plain sum of front, centre and surround for one side would reach 3 * 0.4 = 1.2, which the
    // peak check rejects; the rms checks make sure neither side is lost.
    void moreChannelsAreDownMixed() {
        const QString path = m_dir.filePath("surround.wav");
        const std::int64_t frames = 24000;
        std::vector<float> six(size_t(frames) * 6);
        for (std::int64_t i = 0; i < frames; ++i) {
            const float v = float(0.4 * std::sin(2 * std::numbers::pi * 300.0 * double(i) / kOut));
            for (int ch = 0; ch < 6; ++ch)
                six[size_t(i * 6 + ch)] = ch == 3 ? 0.0f : v; // silent LFE
        }
        media::writeWav(path, six, 6, kOut, media::WavFormat::S16, true);
        const auto decoded = media::decodeFile(path, kOut);
        // Input and output rates are equal, so the frame count must survive the mix exactly.
        QCOMPARE(decoded.size(), size_t(frames) * 2);
        QVERIFY(fixtures::rms(decoded, 0) > 0.1);
        QVERIFY(fixtures::rms(decoded, 1) > 0.1);
        QVERIFY(fixtures::peak(decoded) <= 1.0);
    }

    void containerAnnouncesTheLengthAtTheOutputRate() {
        const QString path = m_dir.filePath("announce.wav");
        media::writeWav(path, fixtures::stereoTone(44100, 44100 * 3), 2, 44100);
        media::Decoder decoder(media::AudioFile::open(path), kOut);
        // Asked before anything is read: 132300 frames at 44100 Hz must already be announced as
        // 144000 at the output rate.
        QCOMPARE(decoder.estimatedFrames(), 3 * kOut);
    }

    void refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.mp3" << QByteArray() << "No such file or directory";
        QTest::newRow("empty") << "empty.mp3" << QByteArray("") << "the file is empty";
        // The content column is unused for the folder, fifo and missing rows; refusals() decides
        // by the start of the file name what to create.
        QTest::newRow("folder") << "folder.wav" << QByteArray() << "it is a folder, not a file";
        QTest::newRow("text as mp3")
            << "notes.mp3" << QByteArray("Shopping list:\nmilk\neggs\n").repeated(50) << "";
        QTest::newRow("garbage wav") << "noise.wav" << QByteArray(3000, '\x5a') << "";
        // Nothing ever writes to this fifo, so an ordinary blocking open for reading would wait
        // forever. The refusal has to come from the file's type, before such an open.
        QTest::newRow("fifo") << "pipe.mp3" << QByteArray() << "it is not a regular file";
    }

    void refusals() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(file);
        if (file.startsWith("folder"))
            QDir().mkpath(path);
        else if (file.startsWith("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (!file.startsWith("missing"))
            fixtures::writeBytes(path, content);
        try {
            media::decodeFile(path, kOut);
            QFAIL("no exception");
        } catch (const media::MediaError& e) {
            const QString message = QString::fromStdString(e.what());
            // The message must quote the bare file name followed by a colon, so the user can tell
            // which file was refused.
            QVERIFY2(message.contains("\"" + file + "\": "), qPrintable(message));
            QVERIFY2(message.contains(reason), qPrintable(message));
            // Demands an actual reason after the name. In the form Cannot open "notes.mp3": the
            // words around the name take 16 characters, so at least 5 more must follow.
            QVERIFY2(message.size() > file.size() + 20, qPrintable(message));
        }
    }

    // Float files may hold NaN or infinity; whatever the filters make of them, the decoder
    // hands out silence there and finite samples everywhere.
    void nonFiniteSamplesBecomeSilence_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("rate");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("NaN left") << 0 << nan << kOut;
        QTest::newRow("NaN right") << 1 << nan << kOut;
        QTest::newRow("+Inf left") << 0 << inf << kOut;
        QTest::newRow("-Inf right") << 1 << -inf << kOut;
        QTest::newRow("NaN right, resampled") << 1 << nan << 44100;
        // This value is finite, so an isfinite test alone would let it through; the limit of 16 in
        // the check is what catches it.
        QTest::newRow("1e30 left") << 0 << 1e30f << kOut;
    }
    void nonFiniteSamplesBecomeSilence() {
        QFETCH(int, channel);
        QFETCH(float, value);
        QFETCH(int, rate);
        // A quarter of a second, at least 11025 frames, of which 1000 to 1099 are damaged in one
        // channel. Good sound lies on both sides, so the decoder has to recover after the damage
        // and not merely stop at it.
        auto samples = fixtures::stereoTone(rate, rate / 4);
        for (std::size_t i = 1000; i < 1100; ++i)
            samples[i * 2 + std::size_t(channel)] = value;
        const QString path = m_dir.filePath("nonfinite.wav");
        media::writeWav(path, samples, 2, rate, media::WavFormat::F32);
        const auto out = media::decodeFile(path, kOut);
        // Without this, an empty result would pass the loop below untested.
        QVERIFY(!out.empty());
        for (float x : out)
            QVERIFY2(std::isfinite(x) && std::fabs(x) <= 16.0f, qPrintable(QString::number(x)));
        // The tone around the damage is still there.
        QVERIFY(fixtures::rms(out, 1 - channel) > 0.2);
    }

    // A header no recording has: refused in our words before any work is done.
    void implausibleSampleRatesAreRefused_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("1 Hz") << 1;
        QTest::newRow("999 Hz") << 999;
        QTest::newRow("800 kHz") << 800000;
    }
    void implausibleSampleRatesAreRefused() {
        QFETCH(int, rate);
        const QString path = m_dir.filePath("rate.wav");
        // At 1 Hz these 4000 samples would last over an hour and resample to 192 million frames,
        // which is why the refusal must precede decoding.
        media::writeWav(path, std::vector<float>(4000, 0.1f), 1, rate);
        try {
            media::decodeFile(path, kOut);
            QFAIL("opened");
        } catch (const media::MediaError& e) {
            // The message has to name the rate found in the header, which tells this refusal from
            // any other MediaError.
            QVERIFY2(QString(e.what()).contains(QString("sample rate of %1 Hz").arg(rate)),
                     e.what());
        }
    }

    void aFileCutShortPlaysWhatItHolds() {
        const QString whole = m_dir.filePath("whole.wav");
        const QString cut = m_dir.filePath("cut.wav");
        media::writeWav(whole, fixtures::stereoTone(kOut, kOut), 2, kOut);
        const QByteArray bytes = fixtures::readBytes(whole);
        // A 44-byte header, then 4 bytes per frame for two 16-bit channels. The header still
        // promises the full 48000 frames, so the decoder must go by the data that is there and
        // drop the 3 bytes that make no whole frame.
        fixtures::writeBytes(cut, bytes.left(44 + 4 * 10000 + 3)); // 10000 frames and a torn one
        const auto decoded = media::decodeFile(cut, kOut);
        QCOMPARE(decoded.size(), size_t(10000 * 2));

        // Thirty bytes end inside the format chunk, so unlike the cut above there is no usable
        // description of the samples and opening must fail.
        fixtures::writeBytes(cut, bytes.left(30)); // the header itself cut
        QVERIFY_THROWS_EXCEPTION(media::MediaError, media::decodeFile(cut, kOut));

        const QString mp3 = m_dir.filePath("whole.mp3");
        media::writeEncoded(mp3, fixtures::stereoTone(44100, 44100), 2, 44100);
        const QByteArray mp3Bytes = fixtures::readBytes(mp3);
        fixtures::writeBytes(cut + ".mp3", mp3Bytes.left(mp3Bytes.size() / 2));
        const auto half = media::decodeFile(cut + ".mp3", kOut);
        // Half of one second is about 24000 frames at the output rate. The margin of 4000 either
        // way allows for encoder padding and for the frame torn by the cut.
        QVERIFY(half.size() / 2 > 20000 && half.size() / 2 < 28000);
        fixtures::writeBytes(cut + ".mp3", mp3Bytes.left(100));
        QVERIFY_THROWS_EXCEPTION(media::MediaError, media::decodeFile(cut + ".mp3", kOut));
    }

    void unreadableFileIsRefusedWithTheSystemsReason() {
        // Root may read a file whatever its permission bits say, so the refusal could not occur;
        // the test is handed over to an ordinary user by its own name, which must match the
        // slot's.
        if (testing::runningAsRoot())
            return testing::runAsOrdinaryUser("unreadableFileIsRefusedWithTheSystemsReason");
        const QString path = m_dir.filePath("locked.wav");
        media::writeWav(path, fixtures::stereoTone(kOut, 100), 2, kOut);
        // An empty set clears every permission bit, the owner's included.
        QFile::setPermissions(path, QFileDevice::Permissions());
        try {
            media::decodeFile(path, kOut);
            QFAIL("no exception");
        } catch (const media::MediaError& e) {
            // Compared whole, so it also fixes that the message gives the file name without its
            // folder.
            QCOMPARE(QString(e.what()), "Cannot open \"locked.wav\": Permission denied");
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDecoder)
#include "test_decoder.moc"
