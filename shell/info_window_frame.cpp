// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/info_window_frame.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

namespace shell {

// Wraps the content in a central widget whose layout supplies the margin, adds the menu, then
// sizes and places the window.
void setUpInfoWindow(QMainWindow& window, QWidget* content, int margin, QPoint position,
                     QSize clientSize, const char* closeItemName, std::function<void()> onClose) {
    auto* client = new QWidget;
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    window.setCentralWidget(client);

    QMenu* form = window.menuBar()->addMenu(QStringLiteral("Form"));
    QAction* close = form->addAction(QStringLiteral("Close"));
    close->setObjectName(closeItemName);
    QObject::connect(close, &QAction::triggered, &window, std::move(onClose));

    // The menu bar takes its height out of the window, so a 300-pixel client under a 22-pixel bar
    // needs 322. Measured once the menu is filled.
    window.resize(clientSize.width(), clientSize.height() + window.menuBar()->sizeHint().height());
    window.move(position);
}

} // namespace shell
