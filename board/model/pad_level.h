// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace board {

// How loud a pad plays, against its file as recorded: whole decibels from kMin to kMax, or off.
// A value type; every pad starts at 0 dB.
class PadLevel {
public:
    static constexpr int kMinDecibels = -40;
    static constexpr int kMaxDecibels = 12;

    constexpr PadLevel() = default;
    // Clamped to the range.
    static PadLevel decibels(int db);
    static constexpr PadLevel off() {
        PadLevel level;
        level.m_off = true;
        return level;
    }

    bool isOff() const { return m_off; }
    // The level in dB; meaningless when off.
    int db() const { return m_db; }
    bool isUnity() const { return !m_off && m_db == 0; }
    // The linear gain the player takes: 1 at 0 dB, 0 when off.
    float gain() const;
    // One step louder or softer: off and kMinDecibels meet at the bottom.
    PadLevel louder() const;
    PadLevel softer() const;

    // As shown and as kept in a list: "-6 dB", "+3 dB", "0 dB", "off".
    QString text() const;
    // Reads what text() writes; nothing for anything else, out of range included.
    static std::optional<PadLevel> fromText(const QString& text);

    friend bool operator==(const PadLevel&, const PadLevel&) = default;

private:
    int m_db = 0;
    bool m_off = false;
};

} // namespace board
