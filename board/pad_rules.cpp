/*
 * Cuts a pad's path down to its label name, checks its length and file, and formats the timer
 * text.
 */
#include "board/pad_rules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace board {

QString fileNamePart(const QString& path) {
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString padDisplayName(const QString& path) {
    const QString name = fileNamePart(path);
    // 18 units stay whole; 19 become 15 plus the dots, 18 again.
    if (name.size() > kDisplayLimit)
        return name.left(kDisplayKeep) + "...";
    return name;
}

bool exceedsPathLimit(const QString& path) {
    return path.size() > kPathLimit;
}

bool padFileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString programFolder() {
    return QCoreApplication::applicationDirPath() + u'/';
}

QString timerText(std::int64_t position, std::int64_t length) {
    return QStringLiteral("%1/%2").arg(position, 4, 10, QLatin1Char('0')).arg(length);
}

} // namespace board
