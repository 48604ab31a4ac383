#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace shell {

// Puts a window at its designed place; a fixed client size also fixes the window's size.
void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize);

} // namespace shell
