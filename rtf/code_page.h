// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace rtf {

// Decodes the 8-bit text of a rich-text document. Windows-1252 and the symbol fonts' bullets
// are built in, so the common case needs no conversion library; other Windows, DOS and Mac
// code pages go through Qt's converters and fall back to Windows-1252 where Qt has none.
class CodePage {
public:
    static constexpr int kWindows1252 = 1252;
    // Not a real code page: the private number for fonts of the symbol character set.
    static constexpr int kSymbol = 42;

    explicit CodePage(int number = kWindows1252);

    // The number asked for; it stays as given even when decoding falls back.
    int number() const { return m_number; }
    // False when Qt cannot convert this code page and Windows-1252 is used instead.
    bool isSupported() const;
    QString decode(QByteArrayView bytes);

    // The code page that a font's \fcharset implies, or 0 when the charset means "use the
    // document's code page".
    static int forCharset(int charset);

private:
    int m_number;
    std::optional<QStringDecoder> m_decoder;
};

} // namespace rtf
