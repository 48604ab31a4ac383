// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QSize>

#include <functional>

class QMainWindow;
class QWidget;

namespace shell {

// The frame the Quick Manual and License windows share: the content filling the client area
// with a margin on every side, and a menu bar "Form" > "Close".
void setUpInfoWindow(QMainWindow& window, QWidget* content, int margin, QPoint position,
                     QSize clientSize, const char* closeItemName, std::function<void()> onClose);

} // namespace shell
