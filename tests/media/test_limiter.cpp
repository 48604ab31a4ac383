// SPDX-License-Identifier: GPL-3.0-or-later
// The limiter at the end of every route, as a plain function of a buffer: what is within full
// scale passes bit for bit, nothing leaves above it, and several loud pads together sit at a
// steady gain rather than pumping with their beats.

#include "media/output/limiter.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 128;

// Five pads at half scale, each a tone of its own (not harmonics of one another, so that their
// sum beats), and, with `voice`, a speaking voice's worth of noise-like tone on top.
std::vector<float> fivePads(int frames, bool voice) {
    constexpr double kTones[] = {261.6, 329.6, 392.0, 466.2, 587.3};
    std::vector<float> out(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double sum = 0.0;
        for (double f : kTones)
            sum += 0.5 * std::sin(2 * std::numbers::pi * f * t);
        if (voice)
            sum += 0.4 * std::sin(2 * std::numbers::pi * 151.0 * t) *
                   std::sin(2 * std::numbers::pi * 3.0 * t);
        out[std::size_t(i) * 2] = float(sum);
        out[std::size_t(i) * 2 + 1] = float(-sum * 0.9);
    }
    return out;
}

// Runs the buffer through a limiter in periods, as an output does; returns the gain after each.
std::vector<float> limitInPeriods(media::Limiter& limiter, std::vector<float>& samples) {
    std::vector<float> gains;
    const int frames = int(samples.size() / 2);
    for (int at = 0; at < frames; at += kPeriod) {
        limiter.process(samples.data() + std::size_t(at) * 2, std::min(kPeriod, frames - at));
        gains.push_back(limiter.gain());
    }
    return gains;
}

float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}

} // namespace

class TestLimiter : public QObject {
    Q_OBJECT

private slots:
    // Within full scale, nothing is touched, down to the last bit; a sample that is not a number
    // becomes silence and leaves the gain alone.
    void withinFullScalePassesUntouched_data() {
        QTest::addColumn<float>("sample");
        QTest::addColumn<float>("expected");
        QTest::newRow("a quiet sample") << 0.25f << 0.25f;
        QTest::newRow("just under full scale") << -0.99999f << -0.99999f;
        QTest::newRow("full scale") << 1.0f << 1.0f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 0.0f;
    }
    void withinFullScalePassesUntouched() {
        QFETCH(float, sample);
        QFETCH(float, expected);
        media::Limiter limiter(kRate);
        std::vector<float> buffer(64, 0.5f);
        buffer[10] = sample;
        limiter.process(buffer.data(), 32);
        QCOMPARE(buffer[10], expected);
        QCOMPARE(buffer[11], 0.5f);
        QVERIFY(!limiter.active());
    }

    // Five pads at half scale, alone and with the voice added: never above full scale, and
    // the gain steady. Printed: the largest swing of the gain within 100 ms once it has found
    // its level (the old limiter swung between 0.42 and 0.59).
    // With a ceiling below full scale (evened pads keep 1 dB of headroom), the same below it.
    void fivePadsNeverExceedFullScaleNorPump_data() {
        QTest::addColumn<bool>("voice");
        QTest::addColumn<float>("ceiling");
        QTest::newRow("five pads") << false << 1.0f;
        QTest::newRow("five pads and the voice") << true << 1.0f;
        QTest::newRow("five pads, 1 dB of headroom") << false << float(std::pow(10.0, -1.0 / 20));
    }
    void fivePadsNeverExceedFullScaleNorPump() {
        QFETCH(bool, voice);
        QFETCH(float, ceiling);
        std::vector<float> samples = fivePads(kRate * 4, voice);
        QVERIFY(peak(samples) > 2.0f);
        media::Limiter limiter(kRate);
        limiter.setCeiling(ceiling);
        const std::vector<float> gains = limitInPeriods(limiter, samples);
        QVERIFY(peak(samples) <= ceiling);
        const std::size_t window = kRate / 10 / kPeriod;
        double worst = 0.0;
        float lowest = 1.0f;
        float highest = 0.0f;
        for (std::size_t from = kRate / 2 / kPeriod; from + window <= gains.size(); ++from) {
            const auto [lo, hi] = std::minmax_element(gains.begin() + long(from),
                                                      gains.begin() + long(from + window));
            worst = std::max(worst, 20.0 * std::log10(double(*hi) / double(*lo)));
            lowest = std::min(lowest, *lo);
            highest = std::max(highest, *hi);
        }
        qInfo("gain %.3f-%.3f, largest swing within 100 ms %.2f dB", double(lowest),
              double(highest), worst);
        QVERIFY2(worst < 1.0, qPrintable(QString("the gain swings %1 dB").arg(worst)));
    }

    // Once the loud part has passed, the gain comes back to exactly unity: the rest passes bit
    // for bit, however long the run.
    void backToUnityAfterThePeak() {
        std::vector<float> samples(std::size_t(kRate) * 2 * 2, 0.5f);
        std::fill(samples.begin(), samples.begin() + 4800, 1.6f);
        const std::vector<float> dry = samples;
        media::Limiter limiter(kRate);
        limitInPeriods(limiter, samples);
        QCOMPARE(samples[0], 1.0f);
        QVERIFY(samples[4800 + kRate / 20 * 2] < 0.5f); // held shortly after the peak
        for (std::size_t i = std::size_t(kRate) * 3 / 2 * 2; i < samples.size(); ++i)
            QCOMPARE(samples[i], dry[i]);
        QVERIFY(!limiter.active());
    }
};

QTEST_GUILESS_MAIN(TestLimiter)
#include "test_limiter.moc"
