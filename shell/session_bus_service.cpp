// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/session_bus_service.h"

#include "front/remote_call.h"
#include "shell/command_line.h"
#include "shell/program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace shell {

namespace {

// Puts the running program on the session bus and turns the calls that arrive there into calls on
// Program. publish() registers the object and then the name; when it returns false, handOver() can
// pass this start to the name's owner. Open and ActivateAction check their arguments first, answer
// a bad or untimely call through refuse(), and queue a good one with later() so that the reply
// leaves before the work starts. m_published tells the destructor whether there is anything to
// withdraw.
const QString kBusyError = QStringLiteral("io.github.tobermix.tobermix.Error.Busy");
const QString kBusyText = QStringLiteral("Tobermix waits for an answer in one of its windows");

// The pad number of a pad action: one int32, 1 to 10.
std::optional<board::PadNumber> padParameter(const QVariantList& parameter) {
    // The type must match exactly: the string "3" or a 64-bit 3 is refused, not converted.
    if (parameter.size() != 1 || parameter.front().typeId() != QMetaType::Int)
        return std::nullopt;
    const int number = parameter.front().toInt();
    // Checked before a PadNumber is made, so 0 and 11 end here as nothing.
    if (number < 1 || number > board::kPadCount)
        return std::nullopt;
    return board::PadNumber(number);
}

// The list of open-list: one absolute path, as a string.
std::optional<QString> pathParameter(const QVariantList& parameter) {
    if (parameter.size() != 1 || parameter.front().typeId() != QMetaType::QString)
        return std::nullopt;
    const QString path = parameter.front().toString();
    // A relative path would be resolved against this process's working directory, not the
    // caller's. Whether the file exists is not checked here.
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

} // namespace

SessionBusService::SessionBusService(Program& program) : m_program(program) {}

SessionBusService::~SessionBusService() {
    if (!m_published)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The reverse of publish(): the name goes first, so it never points at a process whose object
    // is already gone.
    bus.unregisterService(QString::fromLatin1(kApplicationId));
    bus.unregisterObject(QString::fromLatin1(kApplicationObjectPath));
}

bool SessionBusService::publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    // The object first: a caller that D-Bus activation held back until the name is taken finds
    // it there at once.
    if (!bus.registerObject(QString::fromLatin1(kApplicationObjectPath), this,
                            QDBusConnection::ExportAllSlots))
        return true;
    // On failure the object is withdrawn again and m_published stays false, so the destructor
    // leaves the bus alone.
    if (!bus.registerService(QString::fromLatin1(kApplicationId))) {
        bus.unregisterObject(QString::fromLatin1(kApplicationObjectPath));
        // Another program took the name first. A bus that refuses for any other reason leaves
        // this one running alone.
        return !bus.interface()->isServiceRegistered(QString::fromLatin1(kApplicationId));
    }
    m_published = true;
    return true;
}

std::optional<int> SessionBusService::handOver(const QString& listFile) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kApplicationId), QString::fromLatin1(kApplicationObjectPath),
        QStringLiteral("org.freedesktop.Application"),
        listFile.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (listFile.isEmpty())
        message << QVariantMap();
    else
        message << QStringList{QUrl::fromLocalFile(listFile).toString(QUrl::FullyEncoded)}
                << QVariantMap();
    // If the owner has gone meanwhile, the bus must report that rather than launch another copy.
    message.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return 0;
    const QDBusError error(reply);
    // Nobody owns the name, which is not a failure: the empty result tells the caller that no
    // program took the start. Other errors, a busy refusal among them, are printed and give the
    // failure status.
    if (error.type() == QDBusError::ServiceUnknown)
        return std::nullopt;
    std::fprintf(stderr, "%s: %s\n", kExecutableName, qPrintable(error.message()));
    return front::kRemoteFailedStatus;
}

void SessionBusService::later(std::function<void()> work) {
    // A zero timer fires only once control is back in the event loop, after the slot has returned
    // and been answered. With this as context, the work is dropped if the service is destroyed
    // first. Work must capture its arguments by value, because the slot's own are gone by then.
    QTimer::singleShot(0, this, std::move(work));
}

void SessionBusService::refuse(const QString& name, const QString& text) {
    // Works only while a slot is handling a bus call, and replaces that call's normal reply. It
    // does not leave the slot, so the caller must return straight after it.
    sendErrorReply(name, text);
}

void SessionBusService::Activate(const QVariantMap&) {
    // No waitsForAnswer() test here: the program can be brought forward even while a question is
    // open.
    later([this] { m_program.bringToFront(); });
}

void SessionBusService::Open(const QStringList& uris, const QVariantMap&) {
    if (uris.size() != 1) {
        refuse(QDBusError::errorString(QDBusError::InvalidArgs),
               QStringLiteral("Tobermix opens one preset list at a time"));
        return;
    }
    const QUrl url(uris.front());
    if (!url.isLocalFile()) {
        refuse(QDBusError::errorString(QDBusError::InvalidArgs),
               QStringLiteral("Tobermix opens preset lists on this computer only"));
        return;
    }
    if (Program::waitsForAnswer()) {
        refuse(kBusyError, kBusyText);
        return;
    }
    later([this, path = url.toLocalFile()] { m_program.openListFromOutside(path); });
}

void SessionBusService::ActivateAction(const QString& action, const QVariantList& parameter,
                                       const QVariantMap&) {
    const QString invalid = QDBusError::errorString(QDBusError::InvalidArgs);
    if (action == QLatin1String(front::kStopAllAction)) {
        if (!parameter.isEmpty())
            return refuse(invalid, QStringLiteral("stop-all takes no parameter"));
        later([this] { m_program.stopAllPads(); });
        return;
    }
    if (action == QLatin1String(front::kOpenListAction)) {
        const std::optional<QString> path = pathParameter(parameter);
        if (!path)
            return refuse(invalid, QStringLiteral("open-list takes an absolute path"));
        if (Program::waitsForAnswer())
            return refuse(kBusyError, kBusyText);
        later([this, list = *path] { m_program.openListFromOutside(list); });
        return;
    }
    // The two pad actions share the number check below, so any other name has to be turned away
    // here first.
    const bool press = action == QLatin1String(front::kPressPadAction);
    if (!press && action != QLatin1String(front::kStopPadAction))
        return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                      QStringLiteral("Tobermix has no action '%1'").arg(action));
    const std::optional<board::PadNumber> pad = padParameter(parameter);
    if (!pad)
        return refuse(invalid,
                      QStringLiteral("%1 takes a pad number from 1 to 10 (int32)").arg(action));
    // stop-pad leaves before the busy test, and stop-all has none, so sound can be stopped while a
    // question is open. press-pad and open-list are refused then, since they may ask a question of
    // their own.
    if (!press) {
        later([this, number = *pad] { m_program.stopPad(number); });
        return;
    }
    if (Program::waitsForAnswer())
        return refuse(kBusyError, kBusyText);
    later([this, number = *pad] { m_program.pressPad(number); });
}

} // namespace shell
