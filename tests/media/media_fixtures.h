// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small generated audio files for the media tests.

#include "support/writer/audio_file_writer.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace fixtures {

// Interleaved frames: a sine on the left and a slower one on the right, so channels differ.
inline std::vector<float> stereoTone(int rate, std::int64_t frames, double amplitude = 0.5) {
    // One frame takes two floats, left then right, so 24000 frames give 48000 samples.
    std::vector<float> out(size_t(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        out[size_t(i) * 2] =
            float(amplitude * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
        out[size_t(i) * 2 + 1] =
            float(amplitude * std::sin(2 * std::numbers::pi * 220.0 * double(i) / rate));
    }
    return out;
}

// Deterministic noise in [-amplitude, amplitude], `channels` per frame.
inline std::vector<float> noise(int channels, std::int64_t frames, double amplitude,
                                std::uint32_t seed = 1) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (float& x : out) {
        // The unsigned product wraps modulo 2^32, so a given seed yields the same noise on every
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after few steps, so only the top 24 are used: 0
        // maps to -amplitude, 0x800000 to 0.
        x = float(amplitude * (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return out;
}

// Root mean square of one channel, reached by striding over the interleaved samples. No samples
// give 0 instead of a division by zero, so a level check on an empty decode fails.
inline double rms(const std::vector<float>& samples, int channel, int channels = 2) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = size_t(channel); i < samples.size(); i += size_t(channels)) {
        sum += double(samples[i]) * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Largest magnitude over all channels together, 0 for no samples. A NaN loses the comparison in
// std::max and leaves the peak unchanged.
inline double peak(const std::vector<float>& samples) {
    double p = 0;
    for (float x : samples)
        p = std::max(p, double(std::fabs(x)));
    return p;
}

// Truncating lets a test write a shorter file over a longer one at the same path.
inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fixtures
