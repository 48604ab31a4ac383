#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace shell {

// Puts a window at its designed place; a fixed client size also fixes the window's size.
void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize);

// From now on, whenever the window is shown where its designed place would leave part of it off
// the available screen area (a small screen, a large scale factor), it is moved just enough to
// be wholly visible; a sizeable window larger than the area is made smaller first. A window that
// fits stays where it was designed to be.
void keepWhollyVisible(QWidget& window);

} // namespace shell
