// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/pad_rules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace board {

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString padDisplayName(const QString& path) {
    const QString name = fileNamePart(path);
    if (name.size() > kDisplayLimit)
        return name.left(kDisplayKeep) + "...";
    return name;
}

bool exceedsPathLimit(const QString& path) {
    return path.size() > kPathLimit;
}

bool padFileExists(const QString& path) {
    // Qt warns on stderr about a name with a NUL, so such a name never reaches it.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    return QFileInfo(path).isFile();
}

QString programFolder() {
    return QCoreApplication::applicationDirPath() + u'/';
}

QString timerText(std::int64_t position, std::int64_t length) {
    return QStringLiteral("%1/%2").arg(position, 4, 10, QLatin1Char('0')).arg(length);
}

} // namespace board
