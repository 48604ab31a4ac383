// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace shell {

class Program;

// The running program on the session bus: it owns the application id as its well-known name and
// answers org.freedesktop.Application at kApplicationObjectPath, so that a second start, the
// command line's remote commands, a desktop's launcher (the desktop file is D-Bus activatable),
// gdbus and gapplication all reach this one instance. The actions are press-pad, stop-pad (the
// pad number, 1 to 10, as an int32), stop-all and open-list (an absolute path).
//
// Threading: GUI thread only. Qt's bus thread hands each call to the object's thread, so the
// methods run there and call the program directly. A call is answered before its work runs:
// the work is queued behind the reply, because a press or a list may ask the user a question,
// and the caller must not wait for the answer.
class SessionBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit SessionBusService(Program& program);
    ~SessionBusService() override;

    // Offers the program on the session bus. False when another program holds the name (it
    // started at the same moment); true when it is ours, and when there is no session bus,
    // where the program runs alone as it always could.
    bool publish();
    // Gives a start to the program that holds the name: the list to open, or (empty) a
    // request to come forward. The exit status once it answered; nothing when none does.
    static std::optional<int> handOver(const QString& listFile);

    // The interface's own method names, as the bus calls them.
public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& action, const QVariantList& parameter,
                        const QVariantMap& platformData);

private:
    // Runs work on the GUI thread once the reply is on its way.
    void later(std::function<void()> work);
    // Replies with an error naming what was wrong; the work is not done.
    void refuse(const QString& name, const QString& text);

    Program& m_program;
    bool m_published = false;
};

} // namespace shell
