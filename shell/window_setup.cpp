// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window_setup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace shell {

namespace {

// The window manager's frame is not known before a window is shown, and X tells it only some
// time after; the fit allows for a title bar and a border a little larger than most, in pixels.
constexpr int kBorderAllowance = 4;

QMargins frameAllowance(const QWidget& window) {
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {kBorderAllowance, title + kBorderAllowance, kBorderAllowance, kBorderAllowance};
}

} // namespace

void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize) {
    if (fixedSize)
        window.setFixedSize(clientSize);
    else
        window.resize(clientSize);
    window.move(position);
}

void keepWhollyVisible(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameAllowance(window);
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // A sizeable window larger than the whole area is made to fit it first.
    const QSize fitting = (area.size() - frameExtra).boundedTo(window.size());
    if (fitting != window.size() && window.minimumSize() != window.maximumSize())
        window.resize(fitting.expandedTo(window.minimumSize()));
    const QSize outer = window.size() + frameExtra;
    QPoint place = window.pos();
    place.setX(std::max(area.left(), std::min(place.x(), area.right() - outer.width() + 1)));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() - outer.height() + 1)));
    if (place != window.pos())
        window.move(place);
}

} // namespace shell
