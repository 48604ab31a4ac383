// SPDX-License-Identifier: GPL-3.0-or-later
// The ring that carries a block from one real-time callback to another: frames come out in the
// order they went in, across the wrap, a full ring drops what does not fit rather than
// overwrite, and adding mixes onto what the reader already has.

#include "media/output/frame_ring.h"

#include <QTest>

#include <vector>

namespace {

// Stereo frames numbered from `first`: left n, right -n.
std::vector<float> numbered(int first, int count) {
    std::vector<float> out;
    for (int i = first; i < first + count; ++i) {
        out.push_back(float(i));
        out.push_back(float(-i));
    }
    return out;
}

} // namespace

class TestFrameRing : public QObject {
    Q_OBJECT

private slots:
    void framesKeepTheirOrderAcrossTheWrap_data() {
        QTest::addColumn<int>("block");
        QTest::newRow("one frame") << 1;
        QTest::newRow("a third of the ring") << 5;
        QTest::newRow("not a divisor of the ring") << 7;
        QTest::newRow("the whole ring") << 16;
    }
    void framesKeepTheirOrderAcrossTheWrap() {
        QFETCH(int, block);
        media::FrameRing<16> ring;
        int written = 0;
        int read = 0;
        for (int round = 0; round < 20; ++round) {
            const auto in = numbered(written, block);
            QCOMPARE(ring.write(in.data(), std::size_t(block)), std::size_t(block));
            written += block;
            std::vector<float> out(std::size_t(block) * 2, 99.0f);
            QCOMPARE(ring.read(out.data(), std::size_t(block)), std::size_t(block));
            QCOMPARE(out, numbered(read, block));
            read += block;
            QCOMPARE(ring.available(), std::size_t(0));
        }
    }

    void aFullRingDropsTheNewestAndAnEmptyOneGivesNothing() {
        media::FrameRing<8> ring;
        const auto in = numbered(0, 12);
        QCOMPARE(ring.write(in.data(), 12), std::size_t(8));
        QCOMPARE(ring.write(in.data(), 1), std::size_t(0));
        std::vector<float> out(24, 0.0f);
        QCOMPARE(ring.read(out.data(), 12), std::size_t(8));
        out.resize(16);
        QCOMPARE(out, numbered(0, 8));
        QCOMPARE(ring.read(out.data(), 1), std::size_t(0));
    }

    void skipDropsTheOldestAndAddingMixes() {
        media::FrameRing<8> ring;
        const auto in = numbered(1, 6);
        ring.write(in.data(), 6);
        ring.skip(4);
        QCOMPARE(ring.available(), std::size_t(2));
        std::vector<float> out{0.5f, 0.5f, 0.5f, 0.5f};
        QCOMPARE(ring.readAdding(out.data(), 2), std::size_t(2));
        QCOMPARE(out, (std::vector<float>{5.5f, -4.5f, 6.5f, -5.5f}));
        ring.skip(3);
        QCOMPARE(ring.available(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestFrameRing)
#include "test_frame_ring.moc"
