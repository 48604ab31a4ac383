#include "media/audio_output.h"
#include "media/media_error.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace media {

namespace {

// After this long without sound the stream is corked (see writeWhatFits()).
constexpr double kIdleSeconds = 5.0;
// Each period asked is this many frames at most; the server is asked to keep only
// `targetFrames` queued in all and to ask for more as soon as `kRequestFrames` are free.
constexpr int kRequestFrames = 32;
constexpr auto kOpenTimeout = std::chrono::milliseconds(1500);
// Real-time priority asked for the main loop's thread: under the servers' own (PulseAudio 5 by
// default on desktops that grant it, PipeWire 88), above every ordinary thread.
constexpr int kRealtimePriority = 4;

// Runs once on the main loop's thread. A 2.7 ms buffer does not survive a busy machine's time
// slices; where the system refuses (no privilege, no rtkit), the thread just stays as it was.
void raisePriority(pa_threaded_mainloop*, void*) noexcept {
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const noexcept { pa_threaded_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const noexcept {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const noexcept {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// A file descriptor closed with its owner.
class EventFd {
public:
    EventFd() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// A PulseAudio playback stream on libpulse's threaded main loop, float32 stereo with a small
// target length (PA_STREAM_ADJUST_LATENCY: the whole latency, sink included, is about the
// target) that the server refills in small requests.
//
// Threading: see AudioOutput. The render function runs on the main loop's thread, inside the
// stream's write callback or the wake-up handler, with libpulse's main loop lock held by that
// thread; the GUI thread never takes that lock. wake() writes to an eventfd that the main loop
// watches, so a command queued by the GUI is rendered and written at once if the server has
// room, instead of at its next request. Server state reaches the GUI through one atomic.
class PulseOutput final : public AudioOutput {
public:
    explicit PulseOutput(const OutputRequest& request) : m_request(request) {
        if (m_wakeFd.get() < 0)
            throw MediaError("Cannot open the sound output: no event descriptor");
        m_loop.reset(pa_threaded_mainloop_new());
        if (!m_loop)
            throw MediaError("Cannot open the sound output: PulseAudio main loop");
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tobermix");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tobermix");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        m_context.reset(pa_context_new_with_proplist(api, "Tobermix", props));
        pa_proplist_free(props);
        if (!m_context)
            throw MediaError("Cannot open the sound output: PulseAudio context");
        pa_context_set_state_callback(m_context.get(), &PulseOutput::contextState, this);
        if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            throw MediaError("Cannot open the sound output: " + errorText());
        if (pa_threaded_mainloop_start(m_loop.get()) < 0)
            throw MediaError("Cannot open the sound output: PulseAudio thread");
        m_threadRunning = true;
        // The call makes a defer event through the loop's api, which the loop's thread may run
        // and free at once: like every api call from another thread, it needs the lock.
        pa_threaded_mainloop_lock(m_loop.get());
        pa_threaded_mainloop_once_unlocked(m_loop.get(), &raisePriority, nullptr);
        pa_threaded_mainloop_unlock(m_loop.get());
        try {
            waitFor([this] { return m_contextState.load() == PA_CONTEXT_READY; },
                    [this] { return !PA_CONTEXT_IS_GOOD(pa_context_state_t(m_contextState.load())); });
            openStream();
            waitFor([this] { return m_streamState.load() == PA_STREAM_READY; },
                    [this] { return !PA_STREAM_IS_GOOD(pa_stream_state_t(m_streamState.load())); });
        } catch (...) {
            stopThread();
            detachCallbacks();
            throw;
        }
        m_alive.store(true, std::memory_order_release);
    }

    ~PulseOutput() override {
        stopThread();
        detachCallbacks();
        if (m_wakeEvent)
            pa_threaded_mainloop_get_api(m_loop.get())->io_free(m_wakeEvent);
        m_stream.reset();
        m_context.reset();
    }

    OutputKind kind() const noexcept override { return OutputKind::Pulse; }
    int periodFrames() const noexcept override { return m_period; }
    bool alive() const noexcept override { return m_alive.load(std::memory_order_acquire); }
    std::uint64_t serverUnderruns() const noexcept override {
        return m_underflows.load(std::memory_order_relaxed);
    }

    void wake() noexcept override {
        const std::uint64_t one = 1;
        // Non-blocking: a full counter only means a wake-up is already pending.
        [[maybe_unused]] const ssize_t n = write(m_wakeFd.get(), &one, sizeof one);
    }

private:
    std::string errorText() const {
        return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(m_context.get()));
    }

    // Waits on the calling thread, without the main loop lock, until ready() or failed() holds
    // or the open timeout passes; the callbacks publish the states it reads.
    template <typename Ready, typename Failed>
    void waitFor(Ready ready, Failed failed) {
        const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        while (!ready()) {
            if (failed()) {
                pa_threaded_mainloop_lock(m_loop.get());
                const std::string reason = errorText();
                pa_threaded_mainloop_unlock(m_loop.get());
                throw MediaError("Cannot open the sound output: " + reason);
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw MediaError(
                    "Cannot open the sound output: the PulseAudio server does not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void openStream() {
        pa_threaded_mainloop_lock(m_loop.get());
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_request.rate), 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        m_stream.reset(pa_stream_new(m_context.get(), "Tobermix", &spec, &map));
        if (!m_stream) {
            const std::string reason = errorText();
            pa_threaded_mainloop_unlock(m_loop.get());
            throw MediaError("Cannot open the sound output: " + reason);
        }
        pa_stream_set_state_callback(m_stream.get(), &PulseOutput::streamState, this);
        pa_stream_set_write_callback(m_stream.get(), &PulseOutput::writeRequest, this);
        pa_stream_set_underflow_callback(m_stream.get(), &PulseOutput::underflow, this);
        const std::uint32_t frameBytes = 2 * sizeof(float);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(m_request.periodFrames) * frameBytes;
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(kRequestFrames) * frameBytes;
        attr.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(m_stream.get(), nullptr, &attr, flags, nullptr, nullptr) <
            0) {
            const std::string reason = errorText();
            pa_threaded_mainloop_unlock(m_loop.get());
            throw MediaError("Cannot open the sound output: " + reason);
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        m_wakeEvent = api->io_new(api, m_wakeFd.get(), PA_IO_EVENT_INPUT, &PulseOutput::woken, this);
        m_period = m_request.periodFrames;
        pa_threaded_mainloop_unlock(m_loop.get());
    }

    // With the loop's thread stopped: disconnecting must not call back into a dying object.
    void detachCallbacks() noexcept {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_set_write_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream.get(), nullptr, nullptr);
        }
        if (m_context)
            pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
    }

    void stopThread() noexcept {
        if (m_threadRunning) {
            pa_threaded_mainloop_stop(m_loop.get());
            m_threadRunning = false;
        }
    }

    // Main loop thread, lock held: renders and writes everything the server has room for.
    //
    // While nothing sounds, feeding the server silence every 0.7 ms would cost the program
    // several percent of a core for nothing. So once the mixer has said for kIdleSeconds that
    // nothing more is to come (a show keeps it running; the buffer holds silence only by then),
    // the stream is corked: the server keeps it and stops asking. (A stream left to run dry
    // instead loses the first frames written after it.) A wake-up (a command from the GUI)
    // uncorks it.
    //
    // A sound that starts while everything queued is silence does not wait behind that
    // silence: it is written from the read index on, over it, and the server rewinds its sink
    // to play it at once. That is the usual press, on a quiet board or after a rest; a press
    // while other pads sound is appended to them.
    void writeWhatFits(bool woken) noexcept {
        pa_stream* s = m_stream.get();
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY)
            return;
        m_wanted = m_wanted || woken;
        if (woken)
            m_silentFrames = 0; // a press is near: keep the fast path for a while
        constexpr std::size_t frameBytes = 2 * sizeof(float);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
        const std::size_t target = attr ? attr->tlength : std::size_t(m_period) * frameBytes;
        // Everything queued is silence rendered after the mixer fell quiet.
        const bool replaceQueue =
            m_wanted && m_quiet && m_quietFrames * std::int64_t(frameBytes) >=
                                        std::int64_t(target + kRequestFrames * frameBytes);
        if (m_corked) {
            if (!m_wanted)
                return;
            if (pa_operation* op = pa_stream_cork(s, 0, nullptr, nullptr))
                pa_operation_unref(op);
            m_corked = false;
        }
        std::size_t bytes = replaceQueue ? target : pa_stream_writable_size(s);
        if (bytes == std::size_t(-1) || bytes < frameBytes)
            return;
        void* data = nullptr;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data)
            return;
        const int frames = int(bytes / frameBytes);
        const bool more = m_request.render(m_request.user, static_cast<float*>(data), frames);
        pa_stream_write(s, data, std::size_t(frames) * frameBytes, nullptr, 0,
                        replaceQueue ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
        m_wanted = false;
        m_quietFrames = m_quiet && !more ? m_quietFrames + frames : 0;
        m_quiet = !more;
        m_silentFrames = more ? 0 : m_silentFrames + frames;
        if (m_silentFrames >= std::int64_t(kIdleSeconds * m_request.rate)) {
            if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr))
                pa_operation_unref(op);
            m_corked = true;
        }
    }

    static void contextState(pa_context* context, void* user) noexcept {
        auto* self = static_cast<PulseOutput*>(user);
        const pa_context_state_t state = pa_context_get_state(context);
        self->m_contextState.store(int(state));
        if (!PA_CONTEXT_IS_GOOD(state))
            self->m_alive.store(false, std::memory_order_release);
    }

    static void streamState(pa_stream* stream, void* user) noexcept {
        auto* self = static_cast<PulseOutput*>(user);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        self->m_streamState.store(int(state));
        if (!PA_STREAM_IS_GOOD(state))
            self->m_alive.store(false, std::memory_order_release);
    }

    static void underflow(pa_stream*, void* user) noexcept {
        static_cast<PulseOutput*>(user)->m_underflows.fetch_add(1, std::memory_order_relaxed);
    }

    static void writeRequest(pa_stream*, std::size_t, void* user) noexcept {
        static_cast<PulseOutput*>(user)->writeWhatFits(false);
    }

    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                      void* user) noexcept {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
        static_cast<PulseOutput*>(user)->writeWhatFits(true);
    }

    OutputRequest m_request;
    EventFd m_wakeFd;
    // Destroyed in reverse: the stream and the context before the loop they run on.
    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> m_loop;
    std::unique_ptr<pa_context, ContextDeleter> m_context;
    std::unique_ptr<pa_stream, StreamDeleter> m_stream;
    pa_io_event* m_wakeEvent = nullptr; // freed through the loop's api before the loop
    bool m_threadRunning = false;
    int m_period = 0;
    std::atomic<int> m_contextState{PA_CONTEXT_UNCONNECTED};
    std::atomic<int> m_streamState{PA_STREAM_UNCONNECTED};
    std::atomic<bool> m_alive{false};
    std::atomic<std::uint64_t> m_underflows{0};
    // Main loop thread only:
    std::int64_t m_silentFrames = 0; // written since the mixer said nothing more is to come
    bool m_corked = false;
    bool m_wanted = false; // woken, and the commands not rendered yet
    bool m_quiet = false;  // the last render said nothing more is to come
    std::int64_t m_quietFrames = 0; // written since then, all of them silence
};

} // namespace

std::unique_ptr<AudioOutput> openPulseOutput(const OutputRequest& request) {
    return std::make_unique<PulseOutput>(request);
}

} // namespace media
