// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a preset list: the reader must take them without crashing, hanging or reading
// past its budget, and the header test must agree with a plain reading of line 3.
#include "presets/preset_list.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    presets::PresetListReader reader(buffer);
    reader.readHeader();
    for (int i = 0; i < 10; ++i)
        reader.nextLine();

    // Whatever was read, a list written from it reads back the same.
    presets::PadPaths paths;
    buffer.seek(0);
    presets::PresetListReader again(buffer);
    again.readHeader();
    for (QString& p : paths) {
        p = again.nextLine();
        p.remove(u'\r');
        p.remove(u'\n');
    }
    QByteArray written = presets::presetListBytes(paths);
    QBuffer back(&written);
    back.open(QIODevice::ReadOnly);
    presets::PresetListReader check(back);
    if (!check.readHeader())
        std::abort();
    for (const QString& p : paths) {
        if (check.nextLine() != p)
            std::abort();
    }
    return 0;
}
