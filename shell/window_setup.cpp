#include "shell/window_setup.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace shell {

namespace {

// Looks again when the window is shown and when it is exposed: only by then has the window
// manager put its frame around it, and the frame must be on screen too.
class VisibilityKeeper : public QObject {
public:
    explicit VisibilityKeeper(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show) {
            QWindow* handle = m_window.windowHandle();
            if (handle && handle != m_watchedHandle) {
                handle->installEventFilter(this);
                m_watchedHandle = handle;
            }
            fit();
        } else if (watched == m_watchedHandle && event->type() == QEvent::Expose &&
                   m_watchedHandle->isExposed()) {
            fit();
        }
        return false;
    }

private:
    void fit() {
        const QScreen* screen = m_window.screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        QRect frame = m_window.frameGeometry();
        // A sizeable window larger than the whole area is made to fit it first.
        const QSize frameExtra = frame.size() - m_window.size();
        const QSize fitting = (area.size() - frameExtra).boundedTo(m_window.size());
        if (fitting != m_window.size() && m_window.minimumSize() != m_window.maximumSize()) {
            m_window.resize(fitting.expandedTo(m_window.minimumSize()));
            frame = m_window.frameGeometry();
        }
        QPoint place = frame.topLeft();
        place.setX(std::max(area.left(), std::min(place.x(), area.right() - frame.width() + 1)));
        place.setY(std::max(area.top(), std::min(place.y(), area.bottom() - frame.height() + 1)));
        if (place != frame.topLeft())
            m_window.move(place);
    }

    QWidget& m_window;
    QWindow* m_watchedHandle = nullptr;
};

} // namespace

void placeWindow(QWidget& window, QPoint position, QSize clientSize, bool fixedSize) {
    if (fixedSize)
        window.setFixedSize(clientSize);
    else
        window.resize(clientSize);
    window.move(position);
}

void keepWhollyVisible(QWidget& window) {
    new VisibilityKeeper(window);
}

} // namespace shell
