// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/unix_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {

namespace {

// Turns SIGTERM and SIGINT into a normal exit from the event loop: the handler writes a byte to
// one end of a socket pair, and a notifier on the other end calls exit(0).
// quitOnTerminationSignals() needs an existing QCoreApplication, which becomes the notifier's
// parent.
int g_signalSocket[2] = {-1, -1};

void onSignal(int) {
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &byte, 1);
}

} // namespace

void quitOnTerminationSignals() {
    // Without the pair no handler is installed, so the signals keep their previous effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSocket) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        // Takes the byte out, or the notifier would keep firing.
        [[maybe_unused]] const ssize_t got = ::read(g_signalSocket[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so the handler never runs before the socket and its reader exist.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace shell
