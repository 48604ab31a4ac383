// SPDX-License-Identifier: GPL-3.0-or-later
// A start written over the frames a server has queued: the history of what was written, the
// server's report of its queue, and the real mixer's renderStarts, with a plain array standing
// for the server's buffer. The start must begin at the read index, over what was queued there.

#include "media/engine/clip.h"
#include "media/engine/mixer.h"
#include "media/output/start_rewrite.h"

#include "media_fixtures.h"

#include <QTest>

using media::Clip;
using media::Mixer;
using media::StartRewrite;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kFrameBytes = 2 * sizeof(float);

} // namespace

class TestStartRewrite : public QObject {
    Q_OBJECT

private slots:
    void aStartLandsAtTheReadIndex_data() {
        QTest::addColumn<float>("queued");       // the level of what was queued (0: silence)
        QTest::addColumn<int>("capacity");       // frames the history keeps
        QTest::addColumn<int>("written");        // frames written in all, in blocks of 96
        QTest::addColumn<int>("unread");         // frames the report says are queued
        QTest::addColumn<int>("expectedOffset"); // where the start lands after the read index
        QTest::newRow("over silence") << 0.0f << 4096 << 3000 << 1920 << 0;
        QTest::newRow("over another pad") << 0.25f << 4096 << 3000 << 1920 << 0;
        QTest::newRow("history wrapped many times") << 0.25f << 2048 << 50000 << 1920 << 0;
        // More queued than the history holds: the start lands as early as it can.
        QTest::newRow("queue longer than the history") << 0.25f << 1024 << 3000 << 1920 << 896;
    }

    void aStartLandsAtTheReadIndex() {
        QFETCH(float, queued);
        QFETCH(int, capacity);
        QFETCH(int, written);
        QFETCH(int, unread);
        QFETCH(int, expectedOffset);
        // What the server holds, by frame index, and the same written through the history.
        std::vector<float> server(std::size_t(written) * 2);
        StartRewrite starts(capacity);
        for (int at = 0; at < written; at += 96) {
            const int n = std::min(96, written - at);
            std::vector<float> block(std::size_t(n) * 2);
            for (int i = 0; i < n * 2; ++i)
                block[std::size_t(i)] = queued * float((at * 2 + i) % 7 + 1) / 7.0f;
            std::copy(block.begin(), block.end(), server.begin() + std::ptrdiff_t(at) * 2);
            starts.remember(block.data(), n, false);
        }
        const std::vector<float> before = server;

        StartRewrite::Report report;
        report.valid = true;
        report.playing = true;
        report.writeIndex = std::uint64_t(written) * kFrameBytes;
        report.readIndex = std::uint64_t(written - unread) * kFrameBytes;
        report.sinkUsec = 2000;
        report.sinceUsec = 100;
        const StartRewrite::Queue queue = StartRewrite::judge(report, kFrameBytes, 500);
        QCOMPARE(queue.verdict, StartRewrite::Verdict::Written);
        QCOMPARE(queue.end, std::int64_t(written));
        QCOMPARE(queue.unread, std::int64_t(unread));

        const auto tone = fixtures::stereoTone(kRate, 4800, 0.5);
        auto clip = Clip::fromSamples(tone, kRate);
        Mixer mixer(kRate);
        mixer.load(3, clip->head.data(), clip->headFrames, nullptr);
        mixer.play(3, false);
        const std::int64_t frames = starts.rewritable(queue.unread);
        float* rewrite = starts.copyLast(frames);
        QVERIFY(mixer.renderStarts(rewrite, int(frames), 1));
        std::copy(rewrite, rewrite + frames * 2,
                  server.begin() + std::ptrdiff_t(queue.end - frames) * 2);
        starts.commit(frames);

        const std::int64_t readIndex = written - unread;
        for (std::int64_t f = 0; f < written; ++f) {
            const std::int64_t intoStart = f - (readIndex + expectedOffset);
            for (int c = 0; c < 2; ++c) {
                const std::size_t i = std::size_t(f * 2 + c);
                float expected = before[i];
                if (intoStart >= 0 && intoStart < 4800)
                    expected += tone[std::size_t(intoStart * 2 + c)];
                if (std::abs(server[i] - expected) > 1e-6f)
                    QFAIL(qPrintable(QString("frame %1 channel %2: %3, expected %4")
                                         .arg(f)
                                         .arg(c)
                                         .arg(server[i])
                                         .arg(expected)));
            }
        }
        // What the history holds now is what the server holds: a second start mixes into it.
        const std::int64_t again = starts.rewritable(frames);
        const float* last = starts.copyLast(again);
        for (std::int64_t i = 0; i < again * 2; ++i)
            QCOMPARE(last[i], server[std::size_t((written - again) * 2 + i)]);
    }

    // A report that leaves the sink too little time, or none that can be trusted.
    void aLateOrBrokenReportWritesNothing_data() {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("sinkUsec");
        QTest::addColumn<int>("sinceUsec");
        QTest::addColumn<int>("verdict");
        QTest::newRow("in time") << true << true << 2000 << 1000
                                 << int(StartRewrite::Verdict::Written);
        QTest::newRow("too late") << true << true << 2000 << 1600
                                  << int(StartRewrite::Verdict::NotYet);
        QTest::newRow("sink not playing")
            << true << false << 0 << 5000 << int(StartRewrite::Verdict::Written);
        QTest::newRow("no valid report")
            << false << true << 2000 << 0 << int(StartRewrite::Verdict::Never);
    }

    void aLateOrBrokenReportWritesNothing() {
        QFETCH(bool, valid);
        QFETCH(bool, playing);
        QFETCH(int, sinkUsec);
        QFETCH(int, sinceUsec);
        QFETCH(int, verdict);
        StartRewrite::Report report;
        report.valid = valid;
        report.playing = playing;
        report.writeIndex = 4000 * kFrameBytes;
        report.readIndex = 2000 * kFrameBytes;
        report.sinkUsec = std::uint64_t(sinkUsec);
        report.sinceUsec = std::uint64_t(sinceUsec);
        QCOMPARE(int(StartRewrite::judge(report, kFrameBytes, 500).verdict), verdict);
    }
};

QTEST_GUILESS_MAIN(TestStartRewrite)
#include "test_start_rewrite.moc"
