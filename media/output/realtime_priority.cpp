// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/realtime_priority.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace media {

namespace {

// Tries to give one thread real-time scheduling and reports the outcome as a kind and a text.
// raiseToRealtime() asks the kernel first and turns to RealtimeKit over D-Bus only when that is
// refused, first for a real-time priority, then for a nice level. Each step runs only if the one
// before it failed, and failures end up in the returned text instead of being thrown. The Rtkit
// object lives for one such attempt and owns its bus connection.
constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// Milliseconds a call to RealtimeKit may take: it answers in a few; a system bus that hangs
// must not keep the worker for long.
constexpr int kRtkitTimeoutMs = 1000;

// Copies the text at once, because strerror() may reuse its buffer on a later call.
std::string errnoText(int error) {
    return std::strerror(error);
}

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const noexcept {
        // A private connection must be closed by its owner before the last reference is dropped;
        // unref alone does not close it.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// One libdbus error, freed with its scope.
class BusError {
public:
    // libdbus requires an initialised error before it is passed to any call.
    BusError() { dbus_error_init(&m_error); }
    ~BusError() { dbus_error_free(&m_error); }
    // A copy would share the message pointer, and both destructors would free it.
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() noexcept { return &m_error; }
    bool set() const noexcept { return dbus_error_is_set(&m_error); }
    // The message is null while no error is set, hence the substitute text.
    std::string text() const { return m_error.message ? m_error.message : "no answer"; }

private:
    DBusError m_error;
};

// RealtimeKit on a private connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS or the
// standard socket): the program shares no bus state with anything else this way.
class Rtkit {
public:
    // Empty `why()` when connected.
    Rtkit() {
        BusError error;
        // On failure the pointer stays null and m_why says why. The other methods hand the
        // connection on unchecked, so a caller must look at why() first.
        m_connection.reset(dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get()));
        if (!m_connection) {
            m_why = "no system bus (" + error.text() + ")";
            return;
        }
        // Connections from dbus_bus_get_private() end the process by default when the bus goes
        // away; losing the bus must not stop the sound.
        dbus_connection_set_exit_on_disconnect(m_connection.get(), FALSE);
    }
    const std::string& why() const noexcept { return m_why; }

    // A property of RealtimeKit1 that is an integer, or `fallback` when it cannot be read.
    std::int64_t property(const char* name, std::int64_t fallback) {
        Message call(dbus_message_new_method_call(kRtkitName, kRtkitPath,
                                                  "org.freedesktop.DBus.Properties", "Get"));
        // libdbus takes the address of a string pointer, so the constant needs a local variable.
        const char* interface = kRtkitName;
        if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface,
                                               DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
            return fallback;
        // The reason for a failed read is dropped, since the fallback already answers the caller.
        std::string ignored;
        Message reply = send(call.get(), ignored);
        DBusMessageIter iter;
        DBusMessageIter variant;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
            dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
            return fallback;
        // Properties.Get wraps its value in a variant, which has to be entered before the integer
        // can be read.
        dbus_message_iter_recurse(&iter, &variant);
        // get_basic() writes as many bytes as the wire type has, so each width is read into a
        // variable of its own size and then widened.
        switch (dbus_message_iter_get_arg_type(&variant)) {
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            return v;
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            return v;
        }
        default:
            return fallback;
        }
    }

    // Calls MakeThreadRealtime (priority) or MakeThreadHighPriority (nice level); empty when
    // granted, else RealtimeKit's reason.
    std::string makeRealtime(int tid, int priority) {
        Message call(
            dbus_message_new_method_call(kRtkitName, kRtkitPath, kRtkitName, "MakeThreadRealtime"));
        // The arguments are passed by address and must have exactly the width named by their D-Bus
        // type: 64 bits for the thread, 32 unsigned for the priority.
        const dbus_uint64_t thread = dbus_uint64_t(tid);
        const dbus_uint32_t value = dbus_uint32_t(priority);
        if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &thread,
                                               DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
            return "out of memory";
        std::string why;
        send(call.get(), why);
        return why;
    }
    std::string makeHighPriority(int tid, int nice) {
        Message call(dbus_message_new_method_call(kRtkitName, kRtkitPath, kRtkitName,
                                                  "MakeThreadHighPriority"));
        const dbus_uint64_t thread = dbus_uint64_t(tid);
        // Signed, unlike the priority above, because raised nice levels are negative.
        const dbus_int32_t value = nice;
        if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &thread,
                                               DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID))
            return "out of memory";
        std::string why;
        send(call.get(), why);
        return why;
    }

private:
    // Blocks until the reply or the timeout. libdbus turns an error reply into a null result with
    // the error set, so a refusal and a timeout both arrive here as `why`, which stays untouched
    // on success.
    Message send(DBusMessage* call, std::string& why) {
        BusError error;
        Message reply(dbus_connection_send_with_reply_and_block(m_connection.get(), call,
                                                                kRtkitTimeoutMs, error.get()));
        if (!reply)
            why = error.text();
        return reply;
    }

    Connection m_connection;
    std::string m_why;
};

// RealtimeKit grants a process real-time priority only when a thread of it that spins cannot
// take a core for good: the process must limit its real-time threads' CPU time
// (RLIMIT_RTTIME) to at most what RealtimeKit allows. Our thread blocks every period, far
// below any such limit.
void limitRealtimeTime(std::int64_t maxUsec) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return;
    // At least 1, since a negative value would become a huge unsigned limit.
    const rlim_t most = rlim_t(std::max<std::int64_t>(maxUsec, 1));
    // Limits are only ever lowered. RLIM_INFINITY is the largest rlim_t, so with a maximum of
    // 200000 an unlimited process gets 200000 for both; the soft limit follows because it may not
    // exceed the hard one.
    limit.rlim_max = std::min(limit.rlim_max, most);
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    ::setrlimit(RLIMIT_RTTIME, &limit);
}

bool realtimePolicy(int policy) {
    // The kernel reports this flag together with the policy, so a thread raised below would
    // otherwise not compare equal to SCHED_FIFO.
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

} // namespace

ThreadPriority raiseToRealtime(int tid, int priority) {
    using Kind = ThreadPriority::Kind;
    if (tid <= 0)
        return {Kind::Ordinary, "ordinary priority: the output's thread is not known"};
    const int policy = ::sched_getscheduler(tid);
    if (policy < 0)
        return {Kind::Ordinary,
                "ordinary priority: the output's thread is gone (" + errnoText(errno) + ")"};
    sched_param param{};
    if (realtimePolicy(policy) && ::sched_getparam(tid, &param) == 0)
        return {Kind::Realtime, "real-time priority " + std::to_string(param.sched_priority)};

    param.sched_priority = priority;
    // With the reset flag, threads and processes created by this thread start at ordinary
    // priority.
    if (::sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return {Kind::Realtime, "real-time priority " + std::to_string(priority)};
    // Saved now, because the bus calls that follow may overwrite errno.
    const std::string kernelSaid = errnoText(errno);

    Rtkit rtkit;
    if (!rtkit.why().empty())
        return {Kind::Ordinary, "ordinary priority: the system refused real-time priority (" +
                                    kernelSaid +
                                    ") and RealtimeKit cannot be asked: " + rtkit.why()};
    // With a priority of 4 and a maximum of 20 this stays 4; a maximum of 2 would give 2. An
    // unreadable maximum leaves the request as it was.
    const int granted =
        int(std::min<std::int64_t>(priority, rtkit.property("MaxRealtimePriority", priority)));
    // Has to come before the request, which RealtimeKit judges by the limit then in force.
    limitRealtimeTime(rtkit.property("RTTimeUSecMax", 200000));
    // SCHED_FIFO priorities start at 1 on Linux, so a maximum of 0 still asks for 1.
    const std::string realtimeRefused = rtkit.makeRealtime(tid, std::max(granted, 1));
    if (realtimeRefused.empty())
        return {Kind::RealtimeKit,
                "RealtimeKit: real-time priority " + std::to_string(std::max(granted, 1))};
    const int nice = int(rtkit.property("MinNiceLevel", -11));
    // Reached only after the real-time request was refused; that refusal is kept for the text in
    // either outcome.
    const std::string niceRefused = rtkit.makeHighPriority(tid, nice);
    if (niceRefused.empty())
        return {Kind::RealtimeKit, "RealtimeKit: nice level " + std::to_string(nice) +
                                       " (real-time refused: " + realtimeRefused + ")"};
    return {Kind::Ordinary, "ordinary priority: the system refused real-time priority (" +
                                kernelSaid + "), and RealtimeKit too (" + realtimeRefused + ")"};
}

} // namespace media
