// SPDX-License-Identifier: GPL-3.0-or-later
#include "front/remote_call.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace front {

namespace {

// Turns a parsed command line into at most one blocking method call on the session bus, and the
// reply into an exit status. answerWithoutWindows() prints local answers itself and passes the
// rest through sendRemoteCommand() or sendStart() to call(), which opens a connection, lets a
// callback write the arguments and reduces the result to an Outcome. NotRunning is where the two
// paths part: for a start it becomes an empty optional, so the caller goes on to the window
// program, while for a remote command it is a failure.
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
// A running program answers at once (its work is queued behind the reply); a hung one must not
// hold a desktop shortcut up for D-Bus's default 25 seconds.
constexpr int kReplyMilliseconds = 5000;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// libdbus requires a private connection to be closed before its last reference is dropped, so the
// order of the two calls matters.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

// Owns a DBusError; libdbus wants it freed once set.
class BusError {
public:
    // The initialisation must come first, because the other dbus_error_* calls read the struct.
    // Copying is deleted since two copies would free the same strings.
    BusError() { dbus_error_init(&m_error); }
    ~BusError() { dbus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &m_error; }
    bool isSet() const { return dbus_error_is_set(&m_error); }
    bool is(const char* name) const { return dbus_error_has_name(&m_error, name); }
    // Meaningful only once the error is set: an error may carry a name without a message, but an
    // unset one has neither.
    const char* message() const { return m_error.message ? m_error.message : m_error.name; }

private:
    DBusError m_error;
};

enum class Outcome { Done, NotRunning, Failed };

struct Reply {
    // NotRunning is the default, so a plain `return {}` means that no running program was reached.
    Outcome outcome = Outcome::NotRunning;
    std::string error; // the running program's or the bus's words when it failed
};

// Writers of the arguments the interface's methods take.
void appendString(DBusMessageIter* into, const std::string& text) {
    // For a string libdbus wants the address of the char pointer, not the pointer itself, hence
    // the local variable. The bytes are copied into the message.
    const char* chars = text.c_str();
    dbus_message_iter_append_basic(into, DBUS_TYPE_STRING, &chars);
}

// The element signature is needed even for an empty dictionary, as it becomes part of the
// message's type.
void appendEmptyPlatformData(DBusMessageIter* into) {
    DBusMessageIter map;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "{sv}", &map);
    dbus_message_iter_close_container(into, &map);
}

// The parameter of ActivateAction, "av": empty, or one int32 or one string.
struct Parameter {
    enum class Kind { None, Int, String } kind = Kind::None;
    std::int32_t number = 0;
    std::string text;
};

// Containers are closed in the reverse order of opening. The pad number 3 becomes an array holding
// one variant "i" with 3; Kind::None leaves the array empty but still present.
void appendParameter(DBusMessageIter* into, const Parameter& parameter) {
    DBusMessageIter array;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "v", &array);
    if (parameter.kind != Parameter::Kind::None) {
        const bool isInt = parameter.kind == Parameter::Kind::Int;
        DBusMessageIter variant;
        dbus_message_iter_open_container(&array, DBUS_TYPE_VARIANT, isInt ? "i" : "s", &variant);
        if (isInt)
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &parameter.number);
        else
            appendString(&variant, parameter.text);
        dbus_message_iter_close_container(&array, &variant);
    }
    dbus_message_iter_close_container(into, &array);
}

// A file URI as RFC 8089 writes it: every byte but the unreserved ones and "/" percent-encoded.
std::string fileUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Reading bytes as unsigned keeps those above 127 positive, so that `c >> 4` stays within the
    // 16 digits of kHex.
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// `arguments` is only borrowed: writeArguments runs before call() returns, so callers can pass the
// address of a local. The lambdas given here capture nothing, which lets them convert to a plain
// function pointer.
Reply call(const char* method, void (*writeArguments)(DBusMessageIter*, const void*),
           const void* arguments) {
    BusError error;
    // A private connection, closed again: the window program opens its own through Qt.
    const std::unique_ptr<DBusConnection, ConnectionClose> bus(
        dbus_bus_get_private(DBUS_BUS_SESSION, error.get()));
    // Without a session bus the answer is NotRunning, so a start still goes ahead.
    if (!bus)
        return {};
    // By default libdbus ends the process when a bus connection drops, which would prevent both
    // the error message and the start of the windows.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);
    Message message(dbus_message_new_method_call(kApplicationId, kApplicationObjectPath,
                                                 kApplicationInterface, method));
    if (!message)
        return {Outcome::Failed, "out of memory"};
    // The desktop file and the service file make the program D-Bus activatable: a remote command
    // must not start it, and a start looks for a running one before it starts the windows.
    dbus_message_set_auto_start(message.get(), false);
    DBusMessageIter into;
    dbus_message_iter_init_append(message.get(), &into);
    writeArguments(&into, arguments);
    // A timeout gives no reply and sets an error that ends up as Failed, not NotRunning. A start
    // against a hung program therefore reports the error instead of opening a second window.
    const Message reply(dbus_connection_send_with_reply_and_block(bus.get(), message.get(),
                                                                  kReplyMilliseconds, error.get()));
    if (reply)
        return {Outcome::Done, {}};
    if (error.is(DBUS_ERROR_SERVICE_UNKNOWN) || error.is(DBUS_ERROR_NAME_HAS_NO_OWNER))
        return {};
    return {Outcome::Failed, error.message()};
}

Reply activateAction(const char* action, const Parameter& parameter) {
    struct Arguments {
        const char* action;
        const Parameter& parameter;
    } arguments{action, parameter};
    // The order of the three writers forms the signature the method expects, "sava{sv}": action
    // name, parameter, platform data.
    return call(
        "ActivateAction",
        [](DBusMessageIter* into, const void* given) {
            const auto& a = *static_cast<const Arguments*>(given);
            appendString(into, a.action);
            appendParameter(into, a.parameter);
            appendEmptyPlatformData(into);
        },
        &arguments);
}

// Activate takes only the platform data, while Open takes an array of URIs before it; here that
// array holds one element.
Reply sendStart(const CommandLine& line) {
    if (line.listFile.empty())
        return call(
            "Activate", [](DBusMessageIter* into, const void*) { appendEmptyPlatformData(into); },
            nullptr);
    const std::string uri = fileUri(line.listFile);
    return call(
        "Open",
        [](DBusMessageIter* into, const void* given) {
            DBusMessageIter uris;
            dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "s", &uris);
            appendString(&uris, *static_cast<const std::string*>(given));
            dbus_message_iter_close_container(into, &uris);
            appendEmptyPlatformData(into);
        },
        &uri);
}

// `--press 3` becomes the action press-pad with the int32 3. StopAll sends an empty parameter in
// place of the pad, and an action that is not remote returns NotRunning without touching the bus.
Reply sendRemoteCommand(const CommandLine& line) {
    Parameter pad;
    pad.kind = Parameter::Kind::Int;
    pad.number = line.pad;
    switch (line.action) {
    case CommandLine::Action::PressPad:
        return activateAction(kPressPadAction, pad);
    case CommandLine::Action::StopPad:
        return activateAction(kStopPadAction, pad);
    case CommandLine::Action::StopAll:
        return activateAction(kStopAllAction, Parameter{});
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
    std::fprintf(stderr, "%s: %s\n", kExecutableName, reply.error.c_str());
    return kRemoteFailedStatus;
}

// An empty result tells the caller to start the window program, so each branch that has dealt with
// the command line must return a status, even after a failure.
std::optional<int> answerWithoutWindows(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(line.text.c_str(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fputs(line.text.c_str(), stderr);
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
            std::fprintf(stderr, "%s: %s\n", kExecutableName, reply.error.c_str());
        return kRemoteFailedStatus;
    }
    case CommandLine::Action::Run:
        return handToRunningProgram(line);
    }
    return std::nullopt;
}

} // namespace front
