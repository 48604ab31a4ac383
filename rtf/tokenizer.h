// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace rtf {

// One lexical unit of a rich-text stream. Views point into the tokenizer's input, so a token
// is valid only as long as the bytes handed to the tokenizer.
struct Token {
    enum class Type {
        GroupStart,    // {
        GroupEnd,      // }
        ControlWord,   // \name or \nameN
        ControlSymbol, // \ followed by one non-letter, e.g. \~ \* \{
        Text,          // a run of plain bytes, line breaks removed
        HexByte,       // \'hh
        Binary,        // the payload of \binN
        End,
    };

    Type type = Type::End;
    QByteArrayView word;    // ControlWord: the name; Text and Binary: the bytes
    std::int32_t param = 0; // ControlWord: the parameter, clamped to the 32-bit range
    bool hasParam = false;
    char symbol = 0;       // ControlSymbol
    std::uint8_t byte = 0; // HexByte
};

// Splits rich text into tokens in one forward pass. It never fails: malformed input (a lone
// backslash at the end, a bad hex escape, a runaway number) yields the nearest sensible token,
// and every call consumes at least one byte until End, so a caller's loop always terminates.
class Tokenizer {
public:
    // Control word names are at most this long; longer ones are consumed and cut.
    static constexpr int kMaxWordLength = 32;
    // Digits beyond this still belong to the parameter but no longer change its value.
    static constexpr int kMaxParamDigits = 10;

    explicit Tokenizer(QByteArrayView input);

    Token next();
    qsizetype position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_input.size(); }

private:
    Token readControl();

    QByteArrayView m_input;
    qsizetype m_pos = 0;
};

} // namespace rtf
