// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/decode/helper_server.h"

#include "media/decode/ffmpeg_handles.h"
#include "media/decode/vetting.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

extern char** environ;

namespace media {

namespace {

// One request to the server: a helper to make (its two ends ride along), or one to end.
struct Request {
    char kind = 0;
    int pid = 0;
};
constexpr char kSpawn = 'S';
constexpr char kKill = 'K';

void closeAll(const int* fds, int count) {
    for (int i = 0; i < count; ++i)
        ::close(fds[i]);
}

// Decodes a short tone in a helper that waits for its file: the code pages a decoder touches
// (which a forked process maps again on first touch), the library functions the dynamic linker
// binds on first call and what FFmpeg sets up on first use are then in place before the file
// comes, which saves most of the milliseconds before the helper's first report.
void warmUp() {
    constexpr int kRate = 48000;
    constexpr int kFrames = kRate / 10;
    constexpr std::uint32_t kData = kFrames * 4;
    const int fd = ::memfd_create("tobermix-warm-up", MFD_CLOEXEC);
    if (fd < 0)
        return;
    QByteArray wav;
    const auto le = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((value >> (8 * i)) & 0xff));
    };
    wav.append("RIFF");
    le(36 + kData, 4);
    wav.append("WAVEfmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2);
    le(kRate, 4);
    le(kRate * 4, 4);
    le(4, 2);
    le(16, 2);
    wav.append("data");
    le(kData, 4);
    for (int i = 0; i < kFrames; ++i) {
        const auto sample = std::uint16_t(std::int16_t((i % 48) * 100 - 2400));
        le(sample, 2);
        le(sample, 2);
    }
    if (::write(fd, wav.constData(), size_t(wav.size())) == ssize_t(wav.size()))
        vetting::vetFile(QStringLiteral("/proc/self/fd/%1").arg(fd), kRate);
    ::close(fd);
    // The decoders of the usual compressed files build their tables when first opened.
    for (const AVCodecID id : {AV_CODEC_ID_MP3, AV_CODEC_ID_AAC, AV_CODEC_ID_FLAC}) {
        const AVCodec* codec = avcodec_find_decoder(id);
        std::unique_ptr<AVCodecContext, CodecCloser> context(codec ? avcodec_alloc_context3(codec)
                                                                   : nullptr);
        if (context)
            avcodec_open2(context.get(), codec, nullptr);
    }
}

// The forked helper: its ends become stdin and stdout, and it answers one request.
[[noreturn]] void becomeHelper(int request, int reports, pid_t server) {
    // Gone with the server (and so with the program), even if the server ended before this.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != server)
        std::_Exit(1);
    // While stdout is still the server's (nothing): the tone's report is no one's business.
    warmUp();
    std::fflush(stdout);
    ::dup2(request, 0);
    ::dup2(reports, 1);
    ::close(request);
    ::close(reports);
    std::printf("%s %d\n", vetting::kReady, int(::getpid()));
    std::fflush(stdout);
    // Tests put a program of their own here that misbehaves the way a decoder on a hostile file
    // does; it gets the same request on stdin.
    const QByteArray stand = qgetenv("TOBERMIX_VET_CHILD_PROGRAM");
    if (!stand.isEmpty()) {
        char* argv[] = {const_cast<char*>(stand.constData()), nullptr};
        ::execv(stand.constData(), argv);
        std::_Exit(127);
    }
    // Out without the libraries' own clean-up, which would touch a hundred of them for nothing.
    const int code = vetting::answerRequest();
    std::fflush(stdout);
    std::_Exit(code);
}

} // namespace

HelperServer::HelperServer(QString program) : m_program(std::move(program)) {}

HelperServer::~HelperServer() {
    stop();
}

bool HelperServer::start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const QByteArray program = QFile::encodeName(m_program);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (err != 0) {
        ::close(ends[0]);
        return false;
    }
    m_pid = pid;
    m_socket = ends[0];
    ++m_generation;
    return true;
}

void HelperServer::stop() {
    if (m_pid <= 0)
        return;
    ::close(m_socket);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_socket = -1;
}

bool HelperServer::send(char kind, int pid, const int* fds, int count) {
    Request request{kind, pid};
    iovec data{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(rights), fds, count * sizeof(int));
    }
    // Never waits: a server that stopped taking requests gives no helper, it does not hold up
    // the thread that asked (the GUI's, for an Open).
    for (;;) {
        if (::sendmsg(m_socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof request))
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool HelperServer::spawn(Helper& helper) {
    int in[2];
    int out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        closeAll(in, 2);
        return false;
    }
    const int theirs[2] = {in[0], out[1]};
    // A server that died (killed from outside, say) is replaced once; its helpers died with it.
    bool sent = false;
    for (int tries = 0; tries < 2 && !sent; ++tries) {
        if (!running(m_generation) && !start())
            break;
        sent = send(kSpawn, 0, theirs, 2);
        if (!sent && errno != EAGAIN)
            stop();
        else if (!sent)
            break;
    }
    closeAll(theirs, 2);
    if (!sent) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    helper = Helper{in[1], out[0], m_generation};
    return true;
}

void HelperServer::kill(int pid, std::uint64_t generation) {
    if (pid > 0 && running(generation))
        send(kKill, pid, nullptr, 0);
}

bool HelperServer::running(std::uint64_t generation) {
    if (m_pid <= 0 || generation != m_generation)
        return false;
    if (::waitpid(m_pid, nullptr, WNOHANG) != m_pid)
        return true;
    ::close(m_socket);
    m_pid = -1;
    m_socket = -1;
    return false;
}

namespace vetting {

int serve() {
    const pid_t self = ::getpid();
    // The helpers made and not yet reaped: only these may be ended, since a reaped one's pid may
    // belong to anyone by now.
    std::set<pid_t> helpers;
    const auto reap = [&helpers] {
        for (pid_t ended; (ended = ::waitpid(-1, nullptr, WNOHANG)) > 0;)
            helpers.erase(ended);
    };
    for (;;) {
        pollfd asked{0, POLLIN, 0};
        const int ready = ::poll(&asked, 1, 1000);
        reap();
        if (ready < 0 && errno != EINTR)
            return 1;
        if (ready <= 0)
            continue;
        Request request;
        iovec data{&request, sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(0, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? 0 : 1; // the program is done with us
        int fds[2] = {-1, -1};
        int count = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const int n = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < n; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (count < 2)
                    fds[count++] = fd;
                else
                    ::close(fd);
            }
        }
        if (request.kind == kSpawn && count == 2 && got == ssize_t(sizeof request)) {
            const pid_t pid = ::fork();
            if (pid == 0)
                becomeHelper(fds[0], fds[1], self);
            if (pid > 0)
                helpers.insert(pid);
        } else if (request.kind == kKill && helpers.count(request.pid) != 0) {
            ::kill(request.pid, SIGKILL);
        }
        // Closed here so that no later helper inherits another's ends.
        closeAll(fds, count);
    }
}

} // namespace vetting

} // namespace media
