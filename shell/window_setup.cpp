#include "shell/window_setup.h"

#include <QWidget>

namespace shell {

void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize) {
    if (fixedSize)
        window.setFixedSize(clientSize);
    else
        window.resize(clientSize);
    window.move(position);
}

} // namespace shell
