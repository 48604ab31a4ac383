// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

namespace media {

// The one process that makes the helpers that check files: it loads FFmpeg and its hundred-odd
// libraries once, when the program starts, and forks a helper per file, so a helper is ready a
// millisecond after it is asked for instead of the tens of milliseconds a new process needs to
// load them. The server never opens a file itself: whatever a file does ends only its helper.
//
// The helpers are the server's children, not ours: only the server may end one (it alone knows
// whether a pid is still its own), and they die with it, as it dies with the program.
//
// Threading: not thread-safe; its owner calls it under a mutex of its own.
class HelperServer {
public:
    // `program` is the helper program (tobermix-vet), run with no arguments as the server.
    explicit HelperServer(QString program);
    ~HelperServer();
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;

    // A new helper's two ends: its request goes into `request` (a socket, so that writing to a
    // helper that died fails instead of raising SIGPIPE); its reports come from `reports`, the
    // first being "READY <pid>". `generation` names the server that made it.
    struct Helper {
        int request = -1;
        int reports = -1;
        std::uint64_t generation = 0;
    };
    // Asks for a helper, starting the server again if it died. Returns at once: the helper is
    // made while the caller goes on (the first ones while the server still loads). False when no
    // server will start or it takes no more requests (it is stopped, say).
    bool spawn(Helper& helper);
    // Ends the helper with this pid, if the server that made it still runs (when it does not,
    // the helper has died with it).
    void kill(int pid, std::uint64_t generation);
    // True while the server of this generation runs; one found ended is reaped.
    bool running(std::uint64_t generation);
    // Ends the server and with it every helper.
    void stop();

private:
    bool start();
    bool send(char kind, int pid, const int* fds, int count);

    QString m_program;
    int m_pid = -1;
    int m_socket = -1;
    std::uint64_t m_generation = 0;
};

namespace vetting {
// The server's side: serves requests on stdin until the program closes it; the exit code.
int serve();
} // namespace vetting

} // namespace media
