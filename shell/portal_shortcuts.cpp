// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/portal_shortcuts.h"

#include "shell/keys_log.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// Asks the desktop's global shortcuts portal over the session bus for keys and reports what comes
// back as Qt signals. probe() finds out whether the portal answers and subscribes to its
// activations; bind() opens a session and, once that is granted, hands the shortcuts over through
// bindShortcuts(). Both steps go through request(), which pairs a method call with the signal that
// carries its result. The calls are asynchronous, so a generation number raised by close() tells a
// current answer from one to an abandoned bind. onActivated() turns an activation of the open
// session into a pad or stop signal.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr int kTimeoutMilliseconds = 10000;

// A shortcut as BindShortcuts takes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// QtDBus moves the struct to and from the bus with this operator and the one below. Both must keep
// the order id, then properties, or the signature (sa{sv}) no longer matches.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace shell {

namespace {

// A portal request: its one answer.
class RequestInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    RequestInterface(const QString& path, const QDBusConnection& bus)
        : QDBusAbstractInterface(kService, path, "org.freedesktop.portal.Request", bus, nullptr) {}
signals:
    // Name and parameter types must match the portal's signal (u, a{sv}): connecting to it is what
    // makes QtDBus subscribe at this object's path.
    void Response(uint response, const QVariantMap& results);
};

// A session path can arrive as a D-Bus object path or as a plain string; both become text so that
// they can be compared. A missing value gives an empty string.
QString objectPathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalShortcuts::PortalShortcuts() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalShortcuts::~PortalShortcuts() {
    close();
}

void PortalShortcuts::probe() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Emitted before probe() returns, unlike the answers below, so the caller must have
        // connected its slots before calling.
        emit missing();
        return;
    }
    // Reading the version property is the test: where the service or the interface is absent, the
    // reply is an error. The number itself is not looked at.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kObject, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            qCDebug(lcKeys) << "no global shortcuts portal:" << w->error().message();
            emit missing();
            return;
        }
        // One subscription serves for the object's life, across sessions. If it fails, the flag
        // stays false and the next probe() tries again.
        if (!m_listening) {
            // QtDBus hears another service's signal only through a slot named by signature.
            m_listening = QDBusConnection::sessionBus().connect(kService, kObject, kInterface,
                                                                QStringLiteral("Activated"), this,
                                                                SLOT(onActivated(QDBusMessage)));
            if (!m_listening)
                qCWarning(lcKeys) << "cannot hear the portal's Activated signal";
        }
        emit found();
    });
}

void PortalShortcuts::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                              std::function<void(const QVariantMap&)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The answer comes as a signal from a Request object whose path the token fixes; it is
    // listened for before the call, so that no answer comes first.
    const QString token = QStringLiteral("tobermix%1").arg(++m_token);
    // The path takes the connection's unique name without its colon and with underscores for dots:
    // ":1.42" and token "tobermix7" give ".../request/1_42/tobermix7".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    auto* answer = new RequestInterface(path, bus);
    // Replacing the held object ends the listening for the previous request: one answer is waited
    // for at a time.
    m_request.reset(answer);
    const int generation = m_generation;
    connect(answer, &RequestInterface::Response, this,
            [this, method, generation, done](uint response, const QVariantMap& results) {
                // A close() or a newer bind() has raised m_generation since the call, so this
                // answer must not touch the present state.
                if (generation != m_generation)
                    return;
                if (response != 0) {
                    emit failed(QStringLiteral("%1 answered %2").arg(method).arg(response));
                    return;
                }
                done(results);
            });
    // The portal builds the request's path from this token; with another one than in the path
    // above, the answer would go unheard.
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kInterface, method);
    arguments << options;
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // A successful reply needs nothing here, as the results come through Response. An
                // error is reported unless the bind was abandoned.
                if (w->isError() && generation == m_generation)
                    emit failed(QStringLiteral("%1: %2").arg(method, w->error().message()));
            });
}

void PortalShortcuts::bind(const KeyBindings& keys) {
    close();
    // Taken after close(), which raises the number; a copy made before it would mark this bind's
    // own answer as old.
    const int generation = m_generation;
    // Session and requests draw on one counter: the first bind() names its session "tobermix1",
    // the CreateSession request "tobermix2" and the BindShortcuts request "tobermix3".
    QVariantMap options{
        {QStringLiteral("session_handle_token"), QStringLiteral("tobermix%1").arg(++m_token)}};
    request(QStringLiteral("CreateSession"), {}, options,
            [this, keys, generation](const QVariantMap& results) {
                if (generation != m_generation)
                    return;
                m_session = objectPathText(results.value(QStringLiteral("session_handle")));
                bindShortcuts(keys);
            });
}

void PortalShortcuts::bindShortcuts(const KeyBindings& keys) {
    QList<PortalShortcut> shortcuts;
    for (KeyAction action : allKeyActions()) {
        // An action without a pad number is the one that stops the pads.
        const auto pad = action.padNumber();
        shortcuts << PortalShortcut{
            action.id(),
            {{QStringLiteral("description"), pad ? QStringLiteral("Fire pad %1").arg(pad->number())
                                                 : QStringLiteral("Stop all pads")},
             {QStringLiteral("preferred_trigger"), keys.preferredTrigger(action)}}};
    }
    // BindShortcuts takes its arguments by position: session, shortcuts, parent window, options.
    // request() appends the options last.
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
         QString()},
        {}, [this](const QVariantMap& results) {
            QHash<QString, QString> triggers;
            const auto list =
                qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
            for (const PortalShortcut& shortcut : list) {
                // A shortcut without a trigger description is reported with an empty text; one
                // absent from the answer gets no entry at all.
                triggers.insert(
                    shortcut.id,
                    shortcut.properties.value(QStringLiteral("trigger_description")).toString());
                qCInfo(lcKeys).noquote()
                    << "portal bound" << shortcut.id << "to" << triggers.value(shortcut.id);
            }
            emit bound(triggers);
        });
}

void PortalShortcuts::close() {
    // Raised even when no session is open, so that answers still under way count as old.
    ++m_generation;
    m_request.reset();
    if (m_session.isEmpty())
        return;
    // The reply is not waited for, which lets the destructor use close() too. Forgetting the path
    // below makes late activations of this session fail the comparison in onActivated().
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close")));
    m_session.clear();
}

void PortalShortcuts::onActivated(const QDBusMessage& message) {
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || objectPathText(arguments[0]) != m_session)
        return;
    const QString id = arguments[1].toString();
    qCInfo(lcKeys).noquote() << "portal activated" << id;
    const auto action = KeyAction::fromId(id);
    if (!action)
        return;
    if (const auto pad = action->padNumber())
        emit padPressed(*pad);
    else
        emit stopAllPressed();
}

} // namespace shell

#include "portal_shortcuts.moc"
