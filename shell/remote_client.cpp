// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/remote_client.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>

namespace shell {

namespace {

const QString kApplicationInterface = QStringLiteral("org.freedesktop.Application");
// A running program answers at once (its work is queued behind the reply); a hung one must not
// hold a desktop shortcut up for D-Bus's default 25 seconds.
constexpr int kReplyMilliseconds = 5000;

enum class Outcome { Done, NotRunning, Failed };

struct Reply {
    Outcome outcome = Outcome::NotRunning;
    QString error; // the running program's or the bus's words when it failed
};

Reply call(const QString& method, const QVariantList& arguments) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kApplicationId), QString::fromLatin1(kApplicationObjectPath),
        kApplicationInterface, method);
    message.setArguments(arguments);
    // The desktop file and the service file make the program D-Bus activatable: a remote command
    // must not start it, and a start checks for a running one before it starts the windows.
    message.setAutoStartService(false);
    const QDBusMessage answer = bus.call(message, QDBus::Block, kReplyMilliseconds);
    if (answer.type() != QDBusMessage::ErrorMessage)
        return {Outcome::Done, {}};
    const QDBusError error(answer);
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {};
    return {Outcome::Failed, error.message()};
}

Reply activateAction(const char* action, const QVariantList& parameter) {
    return call(QStringLiteral("ActivateAction"),
                {QString::fromLatin1(action), QVariant(parameter), QVariantMap()});
}

Reply sendStart(const CommandLine& line) {
    if (line.listFile.isEmpty())
        return call(QStringLiteral("Activate"), {QVariantMap()});
    return call(QStringLiteral("Open"),
                {QStringList{QUrl::fromLocalFile(line.listFile).toString(QUrl::FullyEncoded)},
                 QVariantMap()});
}

Reply sendRemoteCommand(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::PressPad:
        return activateAction(kPressPadAction, {line.pad});
    case CommandLine::Action::StopPad:
        return activateAction(kStopPadAction, {line.pad});
    case CommandLine::Action::StopAll:
        return activateAction(kStopAllAction, {});
    default:
        return {};
    }
}

} // namespace

std::optional<int> handToRunningProgram(const CommandLine& line) {
    const Reply reply = sendStart(line);
    if (reply.outcome == Outcome::NotRunning)
        return std::nullopt;
    if (reply.outcome == Outcome::Done)
        return 0;
    std::fprintf(stderr, "%s: %s\n", kExecutableName, qPrintable(reply.error));
    return kRemoteFailedStatus;
}

std::optional<int> answerWithoutWindows(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return kUsageErrorStatus;
    case CommandLine::Action::PressPad:
    case CommandLine::Action::StopPad:
    case CommandLine::Action::StopAll: {
        const Reply reply = sendRemoteCommand(line);
        if (reply.outcome == Outcome::Done)
            return 0;
        if (reply.outcome == Outcome::NotRunning)
            std::fputs("Tobermix is not running\n", stderr);
        else
            std::fprintf(stderr, "%s: %s\n", kExecutableName, qPrintable(reply.error));
        return kRemoteFailedStatus;
    }
    case CommandLine::Action::Run:
        return handToRunningProgram(line);
    }
    return std::nullopt;
}

} // namespace shell
