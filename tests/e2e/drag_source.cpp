// SPDX-License-Identifier: GPL-3.0-or-later
// Another program's drag, as a file manager starts it: a small window that, when the mouse is
// pressed in it, drags the files or addresses given on the command line, offering a copy or a move
// and proposing the move. It prints what the drop target answered in its XdndFinished message,
// which is what a file manager acts on ("copy", "move", "link", or "ignore" for a drop the target
// did not take), and exits.
// Usage: tobermix-drag-source URL_OR_PATH...

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void answer(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
    QApplication::quit();
}

// The target's last word on the drop: its flags say whether it took the drop, and which action.
class FinishedWatcher : public QAbstractNativeEventFilter {
public:
    explicit FinishedWatcher(xcb_connection_t* connection)
        : m_finished(atom(connection, "XdndFinished")), m_copy(atom(connection, "XdndActionCopy")),
          m_move(atom(connection, "XdndActionMove")), m_link(atom(connection, "XdndActionLink")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != m_finished)
            return false;
        const bool taken = client->data.data32[1] & 1;
        const xcb_atom_t action = client->data.data32[2];
        answer(!taken             ? "ignore"
               : action == m_copy ? "copy"
               : action == m_move ? "move"
               : action == m_link ? "link"
                                  : "other");
        return false;
    }

private:
    xcb_atom_t m_finished, m_copy, m_move, m_link;
};

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("drag source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // The target's XdndFinished comes after the drag's own loop has ended.
        QTimer::singleShot(10000, [] { answer("no answer"); });
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 2;
    FinishedWatcher watcher(x11->connection());
    app.installNativeEventFilter(&watcher);
    QList<QUrl> urls;
    for (const QString& argument : QApplication::arguments().mid(1))
        urls << QUrl::fromUserInput(argument, QString(), QUrl::AssumeLocalFile);
    DragSource source(urls);
    source.move(20, 20);
    source.show();
    return QApplication::exec();
}
