// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an audio file: opening must either succeed or throw MediaError, never crash or
// hang; a file that opens must report a sane length and play.
#include "media/common/media_error.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static media::AudioEngine engine;
    static media::MediaPlayer player(engine);
    static const QString path = QDir::temp().filePath(
        QStringLiteral("tobermix-fuzz-%1.bin").arg(QCoreApplication::applicationPid()));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    player.setFileName(path);
    try {
        player.open();
        if (player.trackLength() < 0)
            std::abort();
        player.play();
        player.stop();
        player.rewind();
    } catch (const media::MediaError&) {
    }
    player.close();
    return 0;
}
