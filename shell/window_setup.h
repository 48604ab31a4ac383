// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace shell {

// Puts a window at its designed place; a fixed client size also fixes the window's size.
void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize);

// A window whose designed place would leave part of it off the available screen area (a small
// screen, a large scale factor) is moved just enough to be wholly visible, frame included; a
// sizeable window larger than the area is made smaller first. A window that fits keeps its
// designed place. Run once the window has its designed place and final size, before it is shown.
void keepWhollyVisible(QWidget& window);

} // namespace shell
