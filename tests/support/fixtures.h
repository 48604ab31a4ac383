// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/writer/audio_file_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <exception>

namespace testing {

// A short 16-bit stereo 44.1 kHz WAV holding a quiet 440 Hz tone: enough for a pad to open, play
// and reach its end quickly on the dummy driver.
inline bool writeToneWav(const QString& path, int milliseconds) {
    constexpr int kRate = 44100;
    try {
        media::writeWav(
            path, media::sineWave(2, kRate, std::int64_t(kRate) * milliseconds / 1000, 440.0, 0.25),
            2, kRate);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace testing
