// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QStringList>

#include <functional>
#include <string>

namespace media {

// Where a local sound server's socket appears: PipeWire's in PIPEWIRE_RUNTIME_DIR (or
// XDG_RUNTIME_DIR), PulseAudio's where PULSE_SERVER names it (or in PULSE_RUNTIME_PATH, or
// XDG_RUNTIME_DIR/pulse). While no server answers, a socket made anew there is the one thing
// worth another attempt to open an output: watching for it costs nothing, where trying every
// fraction of a second costs a share of a core. Other files coming and going in those folders
// (the client libraries' own, at every attempt) are not news. A folder that does not exist yet is
// watched through the nearest one above it that does, and taken up once it appears.
//
// Threading: GUI thread only; `changed` runs there, from the event loop.
class ServerWatch {
public:
    explicit ServerWatch(std::function<void()> changed);
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // Where the servers' sockets are made, from the environment as it is now.
    static QStringList socketPaths();
    // Whether a server may answer: someone listens on one of the sockets, or PULSE_SERVER names
    // a server elsewhere, which no socket here announces. `only` ("pipewire" or "pulse", as
    // TOBERMIX_AUDIO names them) asks of that server alone.
    static bool serverMayAnswer(const std::string& only = std::string());

private:
    static QStringList pipewireSocketPaths();
    static QStringList pulseSocketPaths();
    void rewatch();
    // Each socket path's file as it is now: empty when there is none.
    QStringList snapshot() const;

    QFileSystemWatcher m_watcher;
    std::function<void()> m_changed;
    QStringList m_paths;
    QStringList m_seen;
};

} // namespace media
