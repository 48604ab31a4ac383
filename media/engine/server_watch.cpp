// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/server_watch.h"

#include <QDir>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace media {

namespace {

// Works out from the environment where the local sound servers keep their sockets, reports when
// one of those sockets is newly made, and tests whether anyone listens there now. Folders are
// watched rather than the sockets: a directory change resolves the paths again, adjusts the
// watched folders, takes a snapshot of the sockets' identities and compares it with the last one.
// Only a socket that is new or changed leads to the callback. The listening test is static and
// keeps no state, but takes its paths from the same two functions.
QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// The folder itself, or the nearest one above it that exists.
QString existingFolder(QString path) {
    // Climbs one level per round: with /run/user/1000/pulse absent and /run/user/1000 present, the
    // second test ends the loop on the latter.
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).absolutePath();
        // The root is its own parent, so without this test a path that never resolves would loop
        // for ever.
        if (up == path)
            return QString();
        path = up;
    }
    return path;
}

// A socket someone listens on: the connection is taken (or queued, by a server that hangs),
// where a socket left by a server that died refuses it. Never blocks.
bool listening(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The name must leave room for a terminating zero, which the zeroed address supplies, so one
    // that exactly fills sun_path is turned away too.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // EAGAIN means the server's queue of connections is full, so somebody does hold the socket.
    // errno is read here, before close() can change it.
    const bool taken = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return taken;
}

} // namespace

ServerWatch::ServerWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, [this](const QString&) {
        // Folders are watched before the snapshot is taken, so a socket made just after it still
        // brings another signal.
        rewatch();
        const QStringList now = snapshot();
        bool made = false;
        for (qsizetype i = 0; i < now.size(); ++i)
            made = made || (!now[i].isEmpty() && now[i] != m_seen.value(i));
        // A vanished socket is stored as empty without a call, so its return counts as new.
        m_seen = now;
        if (made)
            m_changed();
    });
    // Fills m_paths, which snapshot() reads. Sockets that already exist are recorded here, not
    // reported.
    rewatch();
    m_seen = snapshot();
}

QStringList ServerWatch::socketPaths() {
    QStringList paths = pipewireSocketPaths() + pulseSocketPaths();
    paths.removeDuplicates();
    return paths;
}

QStringList ServerWatch::pipewireSocketPaths() {
    QStringList paths;
    const QString runtime = env("XDG_RUNTIME_DIR");
    const QString pipewire = env("PIPEWIRE_RUNTIME_DIR");
    QString remote = env("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = QStringLiteral("pipewire-0");
    if (QDir::isAbsolutePath(remote))
        paths << remote;
    else if (!pipewire.isEmpty())
        paths << pipewire + u'/' + remote;
    else if (!runtime.isEmpty())
        paths << runtime + u'/' + remote;
    return paths;
}

QStringList ServerWatch::pulseSocketPaths() {
    QStringList paths;
    const QString runtime = env("XDG_RUNTIME_DIR");
    // PULSE_SERVER is a list of servers; those on this machine are "unix:PATH" or a bare path.
    bool pulseNamed = false;
    for (const QString& server : env("PULSE_SERVER").split(u' ', Qt::SkipEmptyParts)) {
        // Set for remote entries too: "tcp:host" gives no path, and also keeps the default path
        // below from being added.
        pulseNamed = true;
        QString path = server;
        if (path.startsWith(u"unix:"))
            path = path.mid(5);
        if (QDir::isAbsolutePath(path))
            paths << path;
    }
    if (!pulseNamed) {
        const QString pulse = env("PULSE_RUNTIME_PATH");
        if (!pulse.isEmpty())
            paths << pulse + QStringLiteral("/native");
        else if (!runtime.isEmpty())
            paths << runtime + QStringLiteral("/pulse/native");
    }
    return paths;
}

bool ServerWatch::serverMayAnswer(const std::string& only) {
    // Any other word, the empty default included, leaves both flags true.
    const bool pipewire = only != "pulse";
    const bool pulse = only != "pipewire";
    if (pulse)
        for (const QString& server : env("PULSE_SERVER").split(u' ', Qt::SkipEmptyParts))
            if (!server.startsWith(u"unix:") && !QDir::isAbsolutePath(server))
                return true;
    const QStringList paths = (pipewire ? pipewireSocketPaths() : QStringList()) +
                              (pulse ? pulseSocketPaths() : QStringList());
    for (const QString& path : paths)
        if (listening(path))
            return true;
    return false;
}

QStringList ServerWatch::snapshot() const {
    // One entry per path, empty or not, keeps index i here in step with index i of m_paths.
    QStringList files;
    for (const QString& path : m_paths) {
        // A server started again replaces its socket: a new inode, or at least a new change time.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            files << QStringLiteral("%1.%2.%3")
                         .arg(st.st_ino)
                         .arg(st.st_ctim.tv_sec)
                         .arg(st.st_ctim.tv_nsec);
        else
            files << QString();
    }
    return files;
}

void ServerWatch::rewatch() {
    m_paths = socketPaths();
    QStringList wanted;
    for (const QString& path : m_paths) {
        const QString existing = existingFolder(QFileInfo(path).absolutePath());
        if (!existing.isEmpty())
            wanted << existing;
    }
    wanted.removeDuplicates();
    // Only the differences are applied, so a folder that stays wanted keeps its watch without a
    // gap.
    const QStringList now = m_watcher.directories();
    for (const QString& folder : now)
        if (!wanted.contains(folder))
            m_watcher.removePath(folder);
    for (const QString& folder : wanted)
        if (!now.contains(folder))
            m_watcher.addPath(folder);
}

} // namespace media
