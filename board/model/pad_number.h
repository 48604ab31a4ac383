// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <cassert>

namespace board {

inline constexpr int kPadCount = 10;

// A pad's number as the user sees it, 1..10. The one place where pad numbers and 0-based
// indices meet.
class PadNumber {
public:
    constexpr explicit PadNumber(int number) : m_number(number) {
        assert(number >= 1 && number <= kPadCount);
    }
    static constexpr PadNumber fromIndex(int index) { return PadNumber(index + 1); }

    constexpr int number() const { return m_number; }
    constexpr int index() const { return m_number - 1; }
    // The digit that fires the pad: "1".."9", and "0" for pad 10.
    constexpr int digit() const { return m_number % 10; }
    QString text() const { return QString::number(m_number); }

    friend constexpr bool operator==(PadNumber, PadNumber) = default;

private:
    int m_number;
};

// Every pad, in pad order, for range-for loops.
constexpr std::array<PadNumber, kPadCount> allPads() {
    return {PadNumber(1), PadNumber(2), PadNumber(3), PadNumber(4), PadNumber(5),
            PadNumber(6), PadNumber(7), PadNumber(8), PadNumber(9), PadNumber(10)};
}

// The pad fired by a digit key 0..9.
constexpr PadNumber padForDigit(int digit) {
    return PadNumber(digit == 0 ? 10 : digit);
}

} // namespace board
