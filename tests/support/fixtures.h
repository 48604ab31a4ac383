#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>

namespace testing {

// A short 16-bit stereo 44.1 kHz WAV holding a quiet 440 Hz tone: enough for a pad to open, play
// and reach its end quickly on the dummy driver.
inline bool writeToneWav(const QString& path, int milliseconds) {
    constexpr int kRate = 44100;
    constexpr int kChannels = 2;
    const std::uint32_t frames = std::uint32_t(std::int64_t(kRate) * milliseconds / 1000);
    const std::uint32_t dataBytes = frames * kChannels * 2;
    QByteArray out;
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&out](std::uint16_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(kChannels);
    u32(kRate);
    u32(kRate * kChannels * 2);
    u16(kChannels * 2);
    u16(16);
    out += "data";
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto s = std::int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        for (int c = 0; c < kChannels; ++c)
            u16(std::uint16_t(s));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace testing
