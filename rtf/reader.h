// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace rtf {

// True when the bytes open as rich text: "{\rtf", after an optional UTF-8 byte-order mark and
// white space.
bool looksLikeRtf(QByteArrayView bytes);

// Replaces the whole content of doc (text, formats and image resources) with the document in
// bytes. Rich text is read as far as it makes sense: unknown control words are ignored,
// unbalanced braces and truncated input end the document where they stand, and nesting,
// numbers and pictures are bounded, so no input crashes, hangs or takes unbounded memory.
// Bytes that do not open as rich text are shown as plain text (UTF-8, or Windows-1252 when
// they are not valid UTF-8).
void readInto(QByteArrayView bytes, QTextDocument& doc);

// Reads the file at path into doc as readInto does. Throws std::runtime_error, with a message
// naming the file, when the file cannot be opened or read; doc is then left unchanged.
void loadDocument(const QString& path, QTextDocument& doc);

} // namespace rtf
