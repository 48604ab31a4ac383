// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace testing {

// What a file manager's drag does to the widget under the pointer: it enters, moves and drops
// at `at` (the widget's own coordinates) carrying `urls`, offering a copy or a move and
// proposing the move (as it does within one disk), and the events travel up to the widget that
// takes drops as Qt delivers them. Returns what the source is told was done: IgnoreAction for a
// drop not taken. What the drop starts runs once the event loop has had a turn.
inline Qt::DropAction dropUrls(QWidget* target, QPoint at, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(target, &drop);
    const Qt::DropAction done = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    QApplication::processEvents();
    return done;
}

} // namespace testing
