// SPDX-License-Identifier: GPL-3.0-or-later
// The mixer as a plain function of a buffer: voices, ramps, the limiter and streamed clips,
// pulled period by period without any output.

#include "media/decode/decoder.h"
#include "media/engine/clip.h"
#include "media/engine/mixer.h"
#include "media/engine/stream.h"

#include "media_fixtures.h"

#include <QTest>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using media::Clip;
using media::Mixer;

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;

std::vector<float> pull(Mixer& mixer, std::int64_t frames, std::int64_t stamp = 1) {
    std::vector<float> out(size_t(frames) * 2);
    for (std::int64_t at = 0; at < frames; at += kPeriod) {
        const int n = int(std::min<std::int64_t>(kPeriod, frames - at));
        mixer.render(out.data() + at * 2, n, stamp);
    }
    return out;
}

std::vector<float> constant(std::int64_t frames, float value) {
    return std::vector<float>(size_t(frames) * 2, value);
}

} // namespace

class TestMixer : public QObject {
    Q_OBJECT

private slots:
    void twoVoicesMixSampleExactly() {
        const auto a = fixtures::stereoTone(kRate, 1000, 0.4);
        const auto b = fixtures::noise(2, 700, 0.4);
        auto clipA = Clip::fromSamples(a, kRate);
        auto clipB = Clip::fromSamples(b, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clipA->head.data(), clipA->headFrames, nullptr);
        mixer.load(5, clipB->head.data(), clipB->headFrames, nullptr);
        mixer.play(0, false);
        mixer.play(5, false);
        const auto out = pull(mixer, 1200);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float expected = (i < a.size() ? a[i] : 0.0f) + (i < b.size() ? b[i] : 0.0f);
            if (out[i] != expected)
                QFAIL(qPrintable(QString("sample %1: %2 != %3").arg(i).arg(out[i]).arg(expected)));
        }
        QVERIFY(mixer.ended(0));
        QVERIFY(mixer.ended(5));
        QCOMPARE(mixer.position(0), 1000);
        QCOMPARE(mixer.position(5), 700);
        QCOMPARE(mixer.underruns(), 0u);
    }

    void playStartsInTheNextPeriodAndIsStamped() {
        auto clip = Clip::fromSamples(constant(600, 0.25f), kRate);
        Mixer mixer(kRate);
        mixer.load(1, clip->head.data(), clip->headFrames, nullptr);
        std::vector<float> out(kPeriod * 2);
        mixer.render(out.data(), kPeriod, 111);
        QCOMPARE(mixer.startPeriodNs(1), 0);
        QCOMPARE(fixtures::peak(out), 0.0);
        mixer.play(1, false);
        QCOMPARE(mixer.startPeriodNs(1), 0);
        mixer.render(out.data(), kPeriod, 222);
        QCOMPARE(mixer.startPeriodNs(1), 222);
        QCOMPARE(out.front(), 0.25f); // no fade-in from frame 0: sample-exact starts
        mixer.render(out.data(), kPeriod, 333);
        QCOMPARE(mixer.startPeriodNs(1), 222);
    }

    void monoClipPlaysAtFullLevelOnBothChannels() {
        QTemporaryDir dir;
        const QString path = dir.filePath("mono.wav");
        std::vector<float> mono(4800);
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate));
        media::writeWav(path, mono, 1, kRate, media::WavFormat::F32);
        auto clip = Clip::fromSamples(media::decodeFile(path, kRate), kRate);
        QCOMPARE(clip->headFrames, 4800);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        const auto out = pull(mixer, 4800);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            QCOMPARE(out[i * 2], mono[i]);
            QCOMPARE(out[i * 2 + 1], mono[i]);
        }
    }

    // A level set before the start is the voice's from its first frame; a load puts it back to 1.
    void aVoiceStartsAtItsLevelAndALoadResetsIt() {
        const auto samples = fixtures::stereoTone(kRate, 2400, 0.5);
        auto clip = Clip::fromSamples(samples, kRate);
        Mixer mixer(kRate);
        mixer.load(2, clip->head.data(), clip->headFrames, nullptr);
        const float half = float(std::pow(10.0, -6.0 / 20.0));
        mixer.setGain(2, half);
        mixer.play(2, false);
        const auto out = pull(mixer, 2400);
        for (std::size_t i = 0; i < out.size(); ++i)
            QCOMPARE(out[i], samples[i] * half);
        mixer.load(2, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(2, false);
        QVERIFY(pull(mixer, 2400) == samples);
    }

    // A level changed while the voice sounds glides over one period: no sample jumps by more
    // than the signal itself moves, and the period after it is at the new level exactly.
    void aLevelChangedWhilePlayingGlidesWithoutAStep() {
        auto clip = Clip::fromSamples(constant(kPeriod * 8, 0.5f), kRate);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        pull(mixer, kPeriod);
        mixer.setGain(0, 0.0f);
        const auto glide = pull(mixer, kPeriod);
        QCOMPARE(glide.front(), 0.5f);
        for (std::size_t i = 2; i < glide.size(); i += 2)
            QVERIFY(std::fabs(glide[i] - glide[i - 2]) <= 0.5f / kPeriod * 1.01f);
        QVERIFY(glide.back() < 0.5f / kPeriod * 1.01f);
        QCOMPARE(fixtures::peak(pull(mixer, kPeriod)), 0.0);
        mixer.setGain(0, 2.0f);
        pull(mixer, kPeriod);
        for (float sample : pull(mixer, kPeriod))
            QCOMPARE(sample, 1.0f);
    }

    void limiterLeavesASinglePadBelowFullScaleUntouched() {
        auto samples = fixtures::stereoTone(kRate, 9600, 0.999);
        samples[100] = -0.99999f;
        auto clip = Clip::fromSamples(samples, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        QVERIFY(pull(mixer, 9600) == samples);
    }

    void tenLoudPadsNeverWrapOrClipHarshly() {
        std::vector<std::shared_ptr<Clip>> clips;
        Mixer mixer(kRate);
        for (int i = 0; i < 10; ++i) {
            clips.push_back(Clip::fromSamples(fixtures::stereoTone(kRate, 24000, 1.0), kRate));
            mixer.load(i, clips.back()->head.data(), clips.back()->headFrames, nullptr);
            mixer.play(i, false);
        }
        const auto out = pull(mixer, 24000);
        const auto dry = fixtures::stereoTone(kRate, 24000, 1.0);
        QVERIFY(fixtures::peak(out) <= 1.0);
        QVERIFY(fixtures::peak(out) > 0.9);
        for (std::size_t i = 0; i < out.size();
             ++i) // the limiter only scales: no wrap, no sign flip
            QVERIFY(out[i] * dry[i] >= 0.0f);
    }

    // A float gain recovering towards 1.0f stalls a few ulps short of it; the mix would then
    // stay about 0.001 dB down for the rest of the run after the limiter engaged once.
    void limiterReturnsToUnityGainOnceThePeakHasPassed() {
        const std::int64_t loud = 2400;
        const std::int64_t quiet = 2 * kRate;
        std::vector<float> samples = constant(loud, 1.6f);
        const auto tail = fixtures::stereoTone(kRate, quiet, 0.5);
        samples.insert(samples.end(), tail.begin(), tail.end());
        auto clip = Clip::fromSamples(samples, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        const auto out = pull(mixer, loud + quiet);
        QVERIFY(fixtures::peak(out) <= 1.0);
        QVERIFY(out[0] < 1.0001f && out[0] > 0.999f); // the peak itself held at full scale
        // Still recovering shortly after the peak ...
        QVERIFY(out[size_t(loud + kRate / 20) * 2] != samples[size_t(loud + kRate / 20) * 2] ||
                samples[size_t(loud + kRate / 20) * 2] == 0.0f);
        // ... and bit for bit the input again from well after it: gain exactly 1.
        const std::size_t from = size_t(loud + kRate * 3 / 2) * 2;
        for (std::size_t i = from; i < out.size(); ++i)
            if (out[i] != samples[i])
                QFAIL(
                    qPrintable(QString("sample %1: %2 != %3").arg(i).arg(out[i]).arg(samples[i])));
    }

    // A press while another pad sounds is mixed into the frames already queued for that pad:
    // exactly those frames plus the new sound from its first frame, then both carry on with
    // nothing repeated or skipped. Without a start, or while the limiter still releases (the
    // queued frames passed it at another gain), the queued frames are left alone and the start
    // waits for the next period.
    void startsMixedIntoQueuedFrames_data() {
        QTest::addColumn<bool>("start");
        QTest::addColumn<double>("background");
        QTest::addColumn<bool>("mixedIn");
        QTest::newRow("a start over another pad") << true << 0.4 << true;
        QTest::newRow("no start") << false << 0.4 << false;
        QTest::newRow("the limiter still releasing") << true << 3.0 << false;
    }
    void startsMixedIntoQueuedFrames() {
        QFETCH(bool, start);
        QFETCH(double, background);
        QFETCH(bool, mixedIn);
        const auto a = fixtures::stereoTone(kRate, 4800, background);
        const auto b = fixtures::noise(2, 2000, 0.3);
        auto clipA = Clip::fromSamples(a, kRate);
        auto clipB = Clip::fromSamples(b, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clipA->head.data(), clipA->headFrames, nullptr);
        mixer.load(1, clipB->head.data(), clipB->headFrames, nullptr);
        mixer.play(0, false);
        pull(mixer, kPeriod);
        const auto queued = pull(mixer, kPeriod);
        if (start)
            mixer.play(1, false);

        auto rewritten = queued;
        QCOMPARE(mixer.renderStarts(rewritten.data(), kPeriod, 5), mixedIn);
        const auto next = pull(mixer, kPeriod);
        if (!mixedIn) {
            QVERIFY(rewritten == queued);
            QCOMPARE(mixer.position(1), start ? kPeriod : 0);
            return;
        }
        QCOMPARE(mixer.startPeriodNs(1), 5);
        QCOMPARE(mixer.position(1), 2 * kPeriod);
        for (std::size_t i = 0; i < rewritten.size(); ++i) {
            const std::size_t later = rewritten.size() + i;
            QCOMPARE(rewritten[i], queued[i] + b[i]);
            QCOMPARE(next[i], a[rewritten.size() * 2 + i] + b[later]);
        }
    }

    // A decoder that hands out NaN or infinity must not put it on the output, nor drive the
    // limiter's gain to zero: such a sample counts as silence and the rest passes untouched.
    void nonFiniteSamplesNeverReachTheOutput() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        std::vector<float> samples;
        for (int i = 0; i < 300; ++i) { // NaN in the right channel
            samples.push_back(0.5f);
            samples.push_back(nan);
        }
        for (int i = 0; i < 300; ++i) { // +Inf in the left channel
            samples.push_back(inf);
            samples.push_back(0.25f);
        }
        for (int i = 0; i < 300; ++i) { // -Inf and NaN together
            samples.push_back(-inf);
            samples.push_back(-nan);
        }
        for (int i = 0; i < 300; ++i) {
            samples.push_back(0.75f);
            samples.push_back(-0.75f);
        }
        auto clip = Clip::fromSamples(samples, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        const auto out = pull(mixer, 1200);
        for (std::size_t i = 0; i < out.size(); ++i) {
            QVERIFY2(std::isfinite(out[i]), qPrintable(QString("sample %1").arg(i)));
            const float expected = std::isfinite(samples[i]) ? samples[i] : 0.0f;
            if (out[i] != expected)
                QFAIL(qPrintable(QString("sample %1: %2 != %3").arg(i).arg(out[i]).arg(expected)));
        }
    }

    void stopFadesOutWithinFiveMillisecondsAndKeepsThePosition() {
        auto clip = Clip::fromSamples(constant(48000, 0.8f), kRate);
        Mixer mixer(kRate);
        QVERIFY(mixer.rampFrames() <= kRate * 5 / 1000);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        pull(mixer, 1000);
        const std::int64_t stoppedAt = mixer.position(0);
        mixer.stop(0);
        QCOMPARE(mixer.position(0), stoppedAt);
        const auto tail = pull(mixer, 1024);
        const float step = 0.8f / float(mixer.rampFrames());
        float previous = 0.8f;
        for (std::size_t i = 0; i < tail.size(); i += 2) {
            QVERIFY(std::fabs(tail[i] - previous) <= step * 1.01f);
            previous = tail[i];
            if (i / 2 >= std::size_t(mixer.rampFrames()))
                QCOMPARE(tail[i], 0.0f);
        }
        QCOMPARE(mixer.position(0), stoppedAt);
        QVERIFY(!mixer.ended(0));

        // Resuming fades in from silence and goes on from the kept position.
        mixer.play(0, false);
        const auto resumed = pull(mixer, 512);
        QVERIFY(resumed[0] < 0.1f);
        QCOMPARE(resumed[size_t(mixer.rampFrames()) * 2 + 2], 0.8f);
        QCOMPARE(mixer.position(0), stoppedAt + 512);
    }

    void seekToStartOfASoundingVoiceFadesThenPlaysFromFrameZero() {
        std::vector<float> ramp(20000);
        for (std::size_t i = 0; i < ramp.size(); i += 2) {
            const std::size_t frame = i / 2;
            ramp[i] = ramp[i + 1] = float(frame) / 20000.0f;
        }
        auto clip = Clip::fromSamples(ramp, kRate);
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(0, false);
        pull(mixer, 5000);
        mixer.seekStart(0);
        QCOMPARE(mixer.position(0), 0);
        const int r = mixer.rampFrames();
        const auto out = pull(mixer, 1024);
        for (int i = 1; i < r; ++i)
            QVERIFY(out[size_t(i) * 2] < out[size_t(i - 1) * 2] + 1e-6f); // fading down
        for (int i = r; i < 1024; ++i)
            QCOMPARE(out[size_t(i) * 2], ramp[size_t(i - r) * 2]); // then frame 0 on, exact
    }

    void playAtTheEndRewindsAndReleaseFreesTheSlot() {
        auto clip = Clip::fromSamples(constant(300, 0.5f), kRate);
        Mixer mixer(kRate);
        mixer.load(2, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(2, false);
        pull(mixer, 512);
        QVERIFY(mixer.ended(2));
        QCOMPARE(mixer.position(2), 300);
        mixer.play(2, false);
        QVERIFY(!mixer.ended(2));
        QCOMPARE(mixer.position(2), 0);
        pull(mixer, 100);
        QCOMPARE(mixer.position(2), 100);
        QVERIFY(!mixer.idle(2));
        mixer.release(2);
        pull(mixer, 512);
        QVERIFY(mixer.idle(2));
        QCOMPARE(fixtures::peak(pull(mixer, 256)), 0.0);
    }

    // A clip longer than the head: the head from memory, the rest through the worker's ring,
    // sample-exact across the seam, and again after a rewind (which restarts the stream).
    void streamedClipContinuesExactlyAfterItsHead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.wav");
        const std::int64_t frames = std::int64_t(kRate * 3.5);
        const auto samples = fixtures::noise(2, frames, 0.5, 7);
        media::writeWav(path, samples, 2, kRate, media::WavFormat::F32);

        auto decoder = std::make_unique<media::Decoder>(media::AudioFile::open(path), kRate);
        std::shared_ptr<const Clip> clip = media::decodeHead(*decoder);
        QVERIFY(!clip->complete);
        QCOMPARE(clip->estimatedFrames, frames);
        auto stream = std::make_shared<media::Stream>(clip, std::move(decoder));
        Mixer mixer(kRate);
        mixer.load(0, clip->head.data(), clip->headFrames, stream.get());
        media::Streamer streamer;
        streamer.add(stream);

        // Waits for the worker as long as it takes (a minute at most, lest a broken build
        // hang): mixing before it is ready would test an underrun instead.
        const auto waitForData = [&](std::int64_t upTo) {
            for (int i = 0; i < 60000; ++i) {
                if (stream->consumerReady() &&
                    (stream->endFrame() >= 0 ||
                     stream->consumerFrame() + stream->available() >= upTo))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        const auto playThrough = [&]() {
            std::vector<float> out;
            std::vector<float> period(kPeriod * 2);
            while (!mixer.ended(0) && out.size() < samples.size() + kPeriod * 4) {
                waitForData(mixer.position(0) + kPeriod);
                mixer.render(period.data(), kPeriod, 1);
                out.insert(out.end(), period.begin(), period.end());
            }
            return out;
        };
        mixer.play(0, false);
        auto out = playThrough();
        QCOMPARE(mixer.position(0), frames);
        QCOMPARE(clip->decodedFrames.load(), frames);
        QVERIFY(out.size() >= samples.size());
        out.resize(samples.size());
        QVERIFY(out == samples);
        QCOMPARE(mixer.underruns(), 0u);

        mixer.play(0, false); // at the end: rewinds, the stream starts again after the head
        out = playThrough();
        out.resize(samples.size());
        QVERIFY(out == samples);
        QCOMPARE(mixer.underruns(), 0u);
        mixer.release(0);
        stream->cancel();
    }
};

QTEST_GUILESS_MAIN(TestMixer)
#include "test_mixer.moc"
