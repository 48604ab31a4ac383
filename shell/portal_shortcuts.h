// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"
#include "shell/key_bindings.h"

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusAbstractInterface;

namespace shell {

// Keys from other programs through the desktop portal (org.freedesktop.portal.GlobalShortcuts,
// xdg-desktop-portal 1.16 and later), where the program cannot grab keys itself: on Wayland.
// The program opens a session and binds the shortcuts "pad-1" ... "pad-10" and "stop-all", each
// with a description and its key as the preferred trigger; the desktop decides (and may ask the
// user) which keys they get, says so in the bind answer, and sends Activated when one is
// pressed. Each activation presses once.
//
// Threading: GUI thread only. QtDBus delivers the portal's replies and signals there.
class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    PortalShortcuts();
    ~PortalShortcuts() override;

    // Asks the portal whether it offers global shortcuts: answers with found() or missing().
    void probe();
    // Opens a session (closing the one open) and binds the shortcuts with the keys as the
    // preferred triggers: answers with bound(), or failed().
    void bind(const KeyBindings& keys);
    // Closes the session: the desktop lets the keys go.
    void close();

signals:
    void found();
    void missing();
    // What the desktop bound, shortcut id -> its description of the trigger ("Ctrl+Alt+3").
    void bound(const QHash<QString, QString>& triggers);
    void failed(const QString& reason);
    void padPressed(board::PadNumber number);
    void stopAllPressed();

private:
    // Calls a portal method that answers through a Request object, and hands its results to
    // done once the answer comes (response 0), or to failed.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(const QVariantMap&)> done);
    void bindShortcuts(const KeyBindings& keys);
private slots:
    // The portal's signal, which QtDBus delivers to a slot only.
    void onActivated(const QDBusMessage& message);

private:
    bool m_listening = false;                          // to Activated
    std::unique_ptr<QDBusAbstractInterface> m_request; // the request waited for
    QString m_session;                                 // the open session's object path
    int m_generation = 0;                              // answers to an earlier bind() are dropped
    int m_token = 0;
};

} // namespace shell
