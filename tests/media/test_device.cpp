// SPDX-License-Identifier: GPL-3.0-or-later
// No sound output at first (SDL_AUDIODRIVER names a driver that cannot open), then one: Open
// refuses with SDL's reason, and a later Open works without a new engine or a restart.

#include "media/common/media_error.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include "media_fixtures.h"

#include <QTest>

#include <algorithm>
#include <cmath>

class TestDevice : public QObject {
    Q_OBJECT

private slots:
    void aMissingDeviceThrowsAndALaterOpenSucceeds() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ping.wav");
        media::writeWav(path, fixtures::stereoTone(48000, 4800), 2, 48000);

        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        media::AudioEngine engine;
        media::MediaPlayer player(engine);
        player.setFileName(path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                player.open();
                QFAIL("no exception");
            } catch (const media::MediaError& e) {
                const QString text = QString::fromUtf8(e.what());
                qInfo("%s", e.what());
                QVERIFY2(
                    text.startsWith("Cannot play \"ping.wav\": no sound output could be opened ("),
                    qPrintable(text));
                QVERIFY2(text.contains("no-such-driver"), qPrintable(text)); // SDL's own reason
            }
            QVERIFY(!player.isOpen());
            QVERIFY(!engine.outputOpen());
            QCOMPARE(engine.sampleRate(), 0);
        }
        QVERIFY_THROWS_EXCEPTION(media::MediaError, engine.ensureOutput());

        qputenv("SDL_AUDIODRIVER", "dummy"); // say, the sound server has started meanwhile
        player.open();
        QVERIFY(player.isOpen());
        QVERIFY(engine.outputOpen());
        QCOMPARE(engine.sampleRate(), 48000);
        QCOMPARE(engine.periodFrames(), 256);
        QCOMPARE(player.trackLength(), 100);
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 5000);
    }

    // SDL's disk driver writes every period it was given to a file: what the pad played comes
    // out bit for bit, after the silence the device played before the start.
    void theDiskDriverRecordsExactlyWhatWasPlayed() {
        QTemporaryDir dir;
        const QString path = dir.filePath("burst.wav");
        const QString recording = dir.filePath("out.raw");
        const auto burst = fixtures::noise(2, 48000 / 5, 0.5, 3);
        media::writeWav(path, burst, 2, 48000, media::WavFormat::F32);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recording));
        {
            media::AudioEngine engine;
            media::MediaPlayer player(engine);
            player.setFileName(path);
            player.open();
            player.play();
            QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 5000);
        } // closing the device flushes the recording
        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::vector<float> out(size_t(file.size()) / sizeof(float));
        QCOMPARE(file.read(reinterpret_cast<char*>(out.data()), qint64(out.size() * sizeof(float))),
                 qint64(out.size() * sizeof(float)));
        std::size_t first = 0;
        while (first < out.size() && out[first] == 0.0f)
            ++first;
        QVERIFY(first % 2 == 0);
        QVERIFY(out.size() - first >= burst.size());
        QVERIFY(std::equal(burst.begin(), burst.end(), out.begin() + std::ptrdiff_t(first)));
        qunsetenv("SDL_DISKAUDIOFILE");
    }

    // A pad's level as a listener gets it: the recording of a tone played at -6 dB is 6.0 dB
    // below the tone, and one played at +6 dB 6.0 dB above it.
    void aLevelActsOnWhatIsRecorded_data() {
        QTest::addColumn<double>("db");
        QTest::newRow("-6 dB") << -6.0;
        QTest::newRow("+6 dB") << 6.0;
        QTest::newRow("-40 dB") << -40.0;
    }
    void aLevelActsOnWhatIsRecorded() {
        QFETCH(double, db);
        QTemporaryDir dir;
        const QString path = dir.filePath("tone.wav");
        const QString recording = dir.filePath("out.raw");
        const auto tone = fixtures::stereoTone(48000, 48000 / 2, 0.25);
        media::writeWav(path, tone, 2, 48000, media::WavFormat::F32);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recording));
        {
            media::AudioEngine engine;
            media::MediaPlayer player(engine);
            player.setFileName(path);
            player.setGain(float(std::pow(10.0, db / 20.0)));
            player.open();
            player.play();
            QTRY_COMPARE_WITH_TIMEOUT(player.position(), player.trackLength(), 5000);
        }
        qunsetenv("SDL_DISKAUDIOFILE");
        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::vector<float> out(size_t(file.size()) / sizeof(float));
        file.read(reinterpret_cast<char*>(out.data()), qint64(out.size()) * qint64(sizeof(float)));
        const auto power = [](const auto& samples) {
            double sum = 0;
            for (float x : samples)
                sum += double(x) * x;
            return sum;
        };
        // The recording holds the whole tone and silence around it: their energies compare.
        const double measured = 10.0 * std::log10(power(out) / power(tone));
        QVERIFY2(std::fabs(measured - db) < 0.1, qPrintable(QString::number(measured)));
    }
};

QTEST_GUILESS_MAIN(TestDevice)
#include "test_device.moc"
