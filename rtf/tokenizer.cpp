// SPDX-License-Identifier: GPL-3.0-or-later
#include "tokenizer.h"

#include <algorithm>
#include <limits>

namespace rtf {
namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Tokenizer::Tokenizer(QByteArrayView input) : m_input(input) {}

Token Tokenizer::next() {
    const qsizetype size = m_input.size();
    // Line breaks in rich text are only there to keep lines short for mail and editors.
    while (m_pos < size && (m_input[m_pos] == '\r' || m_input[m_pos] == '\n'))
        ++m_pos;
    if (m_pos >= size)
        return {};

    const char c = m_input[m_pos];
    Token token;
    if (c == '{') {
        ++m_pos;
        token.type = Token::Type::GroupStart;
        return token;
    }
    if (c == '}') {
        ++m_pos;
        token.type = Token::Type::GroupEnd;
        return token;
    }
    if (c == '\\')
        return readControl();

    const qsizetype start = m_pos;
    while (m_pos < size) {
        const char t = m_input[m_pos];
        if (t == '{' || t == '}' || t == '\\' || t == '\r' || t == '\n')
            break;
        ++m_pos;
    }
    token.type = Token::Type::Text;
    token.word = m_input.sliced(start, m_pos - start);
    return token;
}

Token Tokenizer::readControl() {
    const qsizetype size = m_input.size();
    Token token;
    ++m_pos; // the backslash
    if (m_pos >= size)
        return {};

    const char c = m_input[m_pos];
    if (!isLetter(c)) {
        ++m_pos;
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2 && m_pos < size) {
                const int h = hexValue(m_input[m_pos]);
                if (h < 0)
                    break;
                value = value * 16 + h;
                ++digits;
                ++m_pos;
            }
            if (digits == 0) {
                // "\'" without a hex digit carries no character; report it as a symbol the
                // reader ignores rather than inventing a byte.
                token.type = Token::Type::ControlSymbol;
                token.symbol = '\'';
                return token;
            }
            token.type = Token::Type::HexByte;
            token.byte = static_cast<std::uint8_t>(value);
            return token;
        }
        if (c == '\r' || c == '\n') {
            // A backslash before a line break is an old spelling of \par.
            token.type = Token::Type::ControlWord;
            token.word = "par";
            return token;
        }
        token.type = Token::Type::ControlSymbol;
        token.symbol = c;
        return token;
    }

    const qsizetype nameStart = m_pos;
    while (m_pos < size && isLetter(m_input[m_pos]))
        ++m_pos;
    const qsizetype nameLength = std::min<qsizetype>(m_pos - nameStart, kMaxWordLength);
    token.type = Token::Type::ControlWord;
    token.word = m_input.sliced(nameStart, nameLength);

    bool negative = false;
    if (m_pos + 1 < size && m_input[m_pos] == '-' && isDigit(m_input[m_pos + 1])) {
        negative = true;
        ++m_pos;
    }
    std::int64_t value = 0;
    int digits = 0;
    while (m_pos < size && isDigit(m_input[m_pos])) {
        if (digits < kMaxParamDigits)
            value = value * 10 + (m_input[m_pos] - '0');
        ++digits;
        ++m_pos;
    }
    if (digits > 0) {
        if (negative)
            value = -value;
        value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max());
        token.hasParam = true;
        token.param = static_cast<std::int32_t>(value);
    }
    if (m_pos < size && m_input[m_pos] == ' ')
        ++m_pos;

    if (token.word == "bin" && token.hasParam) {
        // The payload follows verbatim and may hold braces and backslashes, so it must be
        // cut out here, before anything tries to read it as rich text.
        const qsizetype wanted = std::max<std::int32_t>(token.param, 0);
        const qsizetype length = std::min(wanted, size - m_pos);
        Token binary;
        binary.type = Token::Type::Binary;
        binary.word = m_input.sliced(m_pos, length);
        m_pos += length;
        return binary;
    }
    return token;
}

} // namespace rtf
