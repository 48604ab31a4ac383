// SPDX-License-Identifier: GPL-3.0-or-later
// A real file's start followed by a long, mostly sparse tail, as interrupted downloads and
// pre-allocating copies leave them: the input's first bytes say how long the tail is (up to
// 2 GiB, costing no disk) and where a few islands of the input's own bytes sit in it; the rest
// is the file's start. Decoding must end within the decoder's budgets, never crash, and hand out
// finite samples.
#include "media/common/media_error.h"
#include "media/decode/decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kControl = 8;
constexpr std::int64_t kMiB = std::int64_t(1) << 20;
// Decoding stops here: a header may honestly describe hours of silence, which is playable
// (it streams), but not worth a fuzzer's time.
constexpr std::int64_t kMaxFrames = 48000 * 30;

std::uint32_t u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= kControl)
        return 0;
    static const bool quiet = (media::silenceFfmpegLog(), true);
    (void)quiet;
    static const QString path = QDir::temp().filePath(
        QStringLiteral("tobermix-fuzz-tail-%1.bin").arg(QCoreApplication::applicationPid()));
    const std::uint8_t* head = data + kControl;
    const std::size_t headSize = size - kControl;
    const std::int64_t tail = std::int64_t(u32(data) % 2048) * kMiB + (data[4] << 10);
    std::uint32_t seed = u32(data + 4);

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(head), qint64(headSize));
    if (!file.resize(qint64(headSize) + tail))
        std::abort();
    // Up to three islands of the file's own bytes in the tail: a resync that finds something.
    for (int i = 0; i < int(seed % 4) && tail > 0; ++i) {
        seed = seed * 1664525u + 1013904223u;
        file.seek(qint64(headSize) + qint64(seed % std::uint64_t(tail)));
        file.write(reinterpret_cast<const char*>(head),
                   qint64(std::min<std::size_t>(headSize, 4096)));
    }
    file.close();

    try {
        media::Decoder decoder(media::AudioFile::open(path), 48000);
        std::vector<float> chunk(8192 * 2);
        std::int64_t total = 0;
        while (total < kMaxFrames) {
            const std::int64_t n = decoder.read(chunk.data(), 8192);
            for (std::int64_t i = 0; i < n * 2; ++i)
                if (!std::isfinite(chunk[std::size_t(i)]))
                    std::abort();
            total += n;
            if (n < 8192)
                break;
        }
    } catch (const media::MediaError&) {
    }
    QFile::remove(path);
    return 0;
}
