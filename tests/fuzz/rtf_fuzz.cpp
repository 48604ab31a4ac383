// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the rich-text reader: any bytes must read without a crash, a hang or
// unbounded memory. Seed it with small .rtf files, e.g. the shipped quick manual.
#include "rtf/reader.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

// Fontconfig keeps the font list it builds for the first layout until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Images and fonts need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument doc;
    rtf::readInto(bytes, doc);
    if (!rtf::looksLikeRtf(bytes)) {
        // Most mutations lose the header; read them as rich text too so the reader, not the
        // plain-text fallback, gets the attention.
        rtf::readInto(QByteArray("{\\rtf1 ") + bytes.toByteArray(), doc);
    }
    // Laying out reaches what the reader made: margins, tab stops, images and their sizes.
    doc.setTextWidth(400);
    (void)doc.size();
    return 0;
}
