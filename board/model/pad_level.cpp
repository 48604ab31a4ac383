// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/pad_level.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace board {

// Builds levels, steps them, turns them into a linear gain and converts them to and from text;
// louder() and softer() lean on the clamping in decibels() to stay within the range.
PadLevel PadLevel::decibels(int db) {
    PadLevel level;
    level.m_db = std::clamp(db, kMinDecibels, kMaxDecibels);
    return level;
}

float PadLevel::gain() const {
    // Amplitude rather than power, hence the 20: -6 dB gives about 0.5 and 12 dB about 3.98.
    return m_off ? 0.0f : float(std::pow(10.0, m_db / 20.0));
}

PadLevel PadLevel::louder() const {
    return m_off ? decibels(kMinDecibels) : decibels(m_db + 1);
}

PadLevel PadLevel::softer() const {
    return m_off || m_db <= kMinDecibels ? off() : decibels(m_db - 1);
}

QString PadLevel::text() const {
    if (m_off)
        return QStringLiteral("off");
    return (m_db > 0 ? QStringLiteral("+") : QString()) + QString::number(m_db) +
           QStringLiteral(" dB");
}

std::optional<PadLevel> PadLevel::fromText(const QString& text) {
    if (text == QLatin1String("off"))
        return off();
    static const QRegularExpression form(QStringLiteral("^([+-]?\\d{1,3}) dB$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int db = match.captured(1).toInt();
    // Checked before decibels(), which would clamp: "13 dB" must give nothing, not 12 dB.
    if (db < kMinDecibels || db > kMaxDecibels)
        return std::nullopt;
    return decibels(db);
}

} // namespace board
