// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page.h"

#include <QByteArrayList>

#include <array>

namespace rtf {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five holes stay as the C1 codes
// Windows itself maps them to.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each byte gives exactly one character, so this cannot fail and can stand in for a page Qt has no
// converter for. 0x93, for example, is entry 19 of the table, U+201C; bytes outside 0x80..0x9F are
// their own code points.
QString decodeWindows1252(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0x80 is negative and would miss the range test, so
        // it is made unsigned first.
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(kWindows1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

// Word writes list bullets as bytes of the Symbol and Wingdings fonts; shown through a
// text font they would be letters, so the usual ones become the Unicode shapes they draw.
QString decodeSymbol(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        switch (static_cast<unsigned char>(c)) {
        case 0xB7:
            text.append(QChar(0x2022));
            break; // Symbol bullet
        case 0xA7:
            text.append(QChar(0x25AA));
            break; // Wingdings small square
        case 0xD8:
            text.append(QChar(0x27A2));
            break; // Wingdings arrowhead
        case 0xFC:
            text.append(QChar(0x2713));
            break; // Wingdings check mark
        case 0x76:
            text.append(QChar(0x2756));
            break; // Wingdings diamond
        default:
            text.append(QChar(static_cast<unsigned char>(c)));
            break;
        }
    }
    return text;
}

// Which names are known depends on the conversion library behind Qt, so they are tried in order
// and the first that gives a valid decoder wins. When none does, the result is empty.
std::optional<QStringDecoder> makeDecoder(int number) {
    QByteArrayList names;
    switch (number) {
    case 65001:
        names = {"UTF-8"};
        break;
    case 10000:
        names = {"macintosh"};
        break;
    case 932:
        names = {"Shift_JIS", "windows-932"};
        break;
    case 936:
        names = {"GBK", "windows-936"};
        break;
    case 949:
        names = {"windows-949", "EUC-KR"};
        break;
    case 950:
        names = {"Big5", "windows-950"};
        break;
    default:
        // 28591 to 28605 are the parts of ISO 8859, so 28605 gives ISO-8859-15. Other numbers are
        // tried under three prefixes: 437 as windows-437, IBM437 and CP437.
        if (number >= 28591 && number <= 28605)
            names = {"ISO-8859-" + QByteArray::number(number - 28590)};
        else
            names = {"windows-" + QByteArray::number(number), "IBM" + QByteArray::number(number),
                     "CP" + QByteArray::number(number)};
        break;
    }
    for (const QByteArray& name : names) {
        QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
        if (decoder.isValid())
            return decoder;
    }
    return std::nullopt;
}

} // namespace

// An empty m_decoder makes decode() use a built-in table, so it stays empty for the two built-in
// pages, for numbers of 0 or less and where Qt has no converter.
CodePage::CodePage(int number) : m_number(number) {
    if (number != kWindows1252 && number != kSymbol && number > 0)
        m_decoder = makeDecoder(number);
}

bool CodePage::isSupported() const {
    return m_number == kWindows1252 || m_number == kSymbol || m_decoder.has_value();
}

// Each call stands alone: half of a double-byte character at the end of bytes is not carried over
// to the next call, so both halves must be passed together.
QString CodePage::decode(QByteArrayView bytes) {
    if (m_number == kSymbol)
        return decodeSymbol(bytes);
    if (!m_decoder)
        return decodeWindows1252(bytes);
    m_decoder->resetState();
    return m_decoder->decode(bytes);
}

int CodePage::forCharset(int charset) {
    switch (charset) {
    case 2:
        return kSymbol;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    // ANSI (0) and the default charset (1) end here too, so fonts that carry them follow the
    // document.
    default:
        return 0;
    }
}

} // namespace rtf
