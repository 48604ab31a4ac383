// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace testing {

// What a file manager's drag does to the widget under the pointer: it enters, moves and drops
// at `at` (the widget's own coordinates) carrying `urls`, and the events travel up to the
// widget that takes drops as Qt delivers them. Returns whether the drop was taken; what it
// starts runs once the event loop has had a turn.
inline bool dropUrls(QWidget* target, QPoint at, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    const bool taken = drop.isAccepted();
    QApplication::processEvents();
    return taken;
}

} // namespace testing
