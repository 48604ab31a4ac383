// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/message_text.h"

#include <QStringList>

namespace shell {

namespace {

// A run without spaces cannot be wrapped: about 60 characters are what a box shows comfortably.
constexpr qsizetype kMaxRun = 60;
constexpr qsizetype kMaxLine = 400;
constexpr qsizetype kMaxLines = 20;
const QString kEllipsis = QStringLiteral("\u2026");

// Keeps the start and end of the text within max UTF-16 units, ellipsis included. For 100 units
// and a max of 60, keep is 59: the first 30, the ellipsis and the last 29.
QString elideMiddle(const QString& text, qsizetype max) {
    if (text.size() <= max)
        return text;
    const qsizetype keep = max - kEllipsis.size();
    qsizetype head = keep - keep / 2;
    qsizetype tailFrom = text.size() - keep / 2;
    // Never split a surrogate pair.
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tailFrom < text.size() && text.at(tailFrom).isLowSurrogate())
        ++tailFrom;
    return text.left(head) + kEllipsis + text.mid(tailFrom);
}

QString fitLine(const QString& line) {
    QString out;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        // The loop runs one step past the end so that the last run is closed like the others.
        if (i == line.size() || line.at(i).isSpace()) {
            out += elideMiddle(line.mid(runStart, i - runStart), kMaxRun);
            if (i < line.size())
                out += line.at(i);
            runStart = i + 1;
        }
    }
    // Many short runs can still add up to a very long line, so the whole is limited too.
    return elideMiddle(out, kMaxLine);
}

} // namespace

QString fitForMessageBox(const QString& text) {
    QStringList lines = text.split(u'\n');
    const bool cut = lines.size() > kMaxLines;
    if (cut)
        lines.resize(kMaxLines);
    for (QString& line : lines)
        line = fitLine(line);
    // Added after the fitting: 25 lines become 20 and one holding the ellipsis.
    if (cut)
        lines << kEllipsis;
    return lines.join(u'\n');
}

} // namespace shell
