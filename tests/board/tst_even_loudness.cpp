// SPDX-License-Identifier: GPL-3.0-or-later
// "Even out the pads' loudness" as a listener hears it: pads whose files differ by 20 dB come out
// of the speakers at the same integrated loudness, measured on what the output was given by
// FFmpeg's own EBU R128 meter, and each pad's level still acts on top of it.
#include "board/model/pad_board.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/scripted_prompts.h"
#include "support/wait_until.h"
#include "support/writer/audio_file_writer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace board;

namespace {

std::vector<float> tone(double amplitude, double seconds) {
    const int rate = 48000;
    std::vector<float> out(size_t(rate * seconds) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i)
        out[2 * i] = out[2 * i + 1] =
            float(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / rate));
    return out;
}

// Integrated loudness of a raw recording (interleaved stereo float at 48 kHz), by FFmpeg.
double loudnessOf(const QString& raw) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostats", "-hide_banner", "-f", "f32le", "-ar", "48000", "-ac", "2",
                            "-i", raw, "-af", "ebur128", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return NAN;
    const QRegularExpression integrated(R"(Summary:[\s\S]*I:\s+(-?[0-9.]+) LUFS)");
    const QRegularExpressionMatch match =
        integrated.match(QString::fromUtf8(ffmpeg.readAllStandardError()));
    return match.hasMatch() ? match.captured(1).toDouble() : NAN;
}

} // namespace

class EvenLoudnessTest : public QObject {
    Q_OBJECT
private slots:
    void evenedPadsSoundEquallyLoud_data() {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("levelDb");
        QTest::addColumn<double>("expected");
        QTest::newRow("quiet file") << 0.05 << 0 << -16.0;
        QTest::newRow("loud file") << 0.5 << 0 << -16.0;
        QTest::newRow("loud file at -6 dB") << 0.5 << -6 << -22.0;
    }
    void evenedPadsSoundEquallyLoud() {
        QFETCH(double, amplitude);
        QFETCH(int, levelDb);
        QFETCH(double, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath("tone.wav");
        media::writeWav(file, tone(amplitude, 3.0), 2, 48000, media::WavFormat::F32);
        const QString recording = dir.filePath("out.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recording));
        {
            media::AudioEngine engine;
            testing::ScriptedPrompts prompts;
            PadBoard board(engine, prompts);
            board.setEvenLoudness(true);
            board.setLevel(PadNumber(1), PadLevel::decibels(levelDb));
            prompts.files.push_back(file);
            board.chooseFile(PadNumber(1));
            const Pad& pad = board.pad(PadNumber(1));
            QTRY_VERIFY_WITH_TIMEOUT(pad.player().loudness().has_value(), 20000);
            board.press(PadNumber(1));
            QTRY_VERIFY_WITH_TIMEOUT(!pad.playing(), 20000);
        } // closing the output flushes the recording
        qunsetenv("SDL_DISKAUDIOFILE");
        const double measured = loudnessOf(recording);
        QVERIFY2(std::fabs(measured - expected) <= 1.0, qPrintable(QString::number(measured)));
    }
};

QTEST_GUILESS_MAIN(EvenLoudnessTest)
#include "tst_even_loudness.moc"
