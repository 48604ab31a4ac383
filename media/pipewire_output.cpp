#include "media/audio_output.h"
#include "media/media_error.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace media {

namespace {

constexpr auto kOpenTimeout = std::chrono::milliseconds(1000);
// After this long without sound the stream is paused, so that a program waiting between shows
// does not wake 375 times a second; a show keeps it running (see process()).
constexpr double kIdleSeconds = 5.0;

struct ThreadLoopDeleter {
    void operator()(pw_thread_loop* loop) const noexcept { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const noexcept { pw_context_destroy(context); }
};
struct CoreDeleter {
    void operator()(pw_core* core) const noexcept { pw_core_disconnect(core); }
};
struct StreamDeleter {
    void operator()(pw_stream* stream) const noexcept { pw_stream_destroy(stream); }
};

// Holds the thread loop's lock for one scope.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) noexcept : m_loop(loop) { pw_thread_loop_lock(loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

// A PipeWire playback stream (pw_stream) that the graph pulls every quantum, asking for a
// 128-frame quantum (node.latency) so the graph runs small periods while Tobermix is linked.
//
// Threading: see AudioOutput. process() runs on PipeWire's real-time data thread
// (PW_STREAM_FLAG_RT_PROCESS) and only renders into the buffer PipeWire maps for it. The other
// callbacks run on the thread loop and publish state through atomics. The GUI thread reads
// alive() and calls wake(), which signals an event of the thread loop (an eventfd write, no
// lock). After kIdleSeconds of silence process() signals another event and the thread loop
// pauses the stream (pw_stream_set_active); a wake-up resumes it. The destructor stops the
// thread loop and destroys the stream, which ends process calls, before anything it uses goes.
class PipeWireOutput final : public AudioOutput {
public:
    explicit PipeWireOutput(const OutputRequest& request) : m_request(request) {
        static std::once_flag initialised;
        std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

        m_loop.reset(pw_thread_loop_new("tobermix-output", nullptr));
        if (!m_loop)
            throw MediaError("Cannot open the sound output: PipeWire thread loop");
        // client-rt.conf gives the data thread real-time priority where the system allows it.
        m_context.reset(pw_context_new(pw_thread_loop_get_loop(m_loop.get()),
                                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf",
                                                         nullptr),
                                       0));
        if (!m_context)
            throw MediaError("Cannot open the sound output: PipeWire context: " +
                             std::string(std::strerror(errno)));
        if (pw_thread_loop_start(m_loop.get()) < 0)
            throw MediaError("Cannot open the sound output: PipeWire thread");
        m_threadRunning = true;
        try {
            connect();
            waitUntilPlaying();
        } catch (...) {
            teardown();
            throw;
        }
        m_alive.store(true, std::memory_order_release);
    }

    ~PipeWireOutput() override { teardown(); }

    OutputKind kind() const noexcept override { return OutputKind::PipeWire; }
    int periodFrames() const noexcept override { return m_request.periodFrames; }
    bool alive() const noexcept override { return m_alive.load(std::memory_order_acquire); }

    void wake() noexcept override {
        if (m_wakeEvent)
            pw_loop_signal_event(pw_thread_loop_get_loop(m_loop.get()), m_wakeEvent);
    }

private:
    void connect() {
        LoopLock lock(m_loop.get());
        m_core.reset(pw_context_connect(m_context.get(), nullptr, 0));
        if (!m_core)
            throw MediaError("Cannot open the sound output: PipeWire: " +
                             std::string(std::strerror(errno)));
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &PipeWireOutput::coreError;
            return e;
        }();
        pw_core_add_listener(m_core.get(), &m_coreListener, &coreEvents, this);
        m_coreListening = true;
        pw_loop* loop = pw_thread_loop_get_loop(m_loop.get());
        m_wakeEvent = pw_loop_add_event(loop, &PipeWireOutput::woken, this);
        m_idleEvent = pw_loop_add_event(loop, &PipeWireOutput::idle, this);
        m_idleFrames = std::int64_t(kIdleSeconds * m_request.rate);

        const std::string latency =
            std::to_string(m_request.periodFrames) + "/" + std::to_string(m_request.rate);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
            "Music", PW_KEY_APP_NAME, "Tobermix", PW_KEY_NODE_NAME, "tobermix",
            PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
        m_stream.reset(pw_stream_new(m_core.get(), "Tobermix", props));
        if (!m_stream)
            throw MediaError("Cannot open the sound output: PipeWire stream: " +
                             std::string(std::strerror(errno)));
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireOutput::stateChanged;
            e.process = &PipeWireOutput::process;
            return e;
        }();
        pw_stream_add_listener(m_stream.get(), &m_streamListener, &streamEvents, this);

        std::uint8_t buffer[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = std::uint32_t(m_request.rate);
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(m_stream.get(), PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
            throw MediaError("Cannot open the sound output: PipeWire stream connect: " +
                             std::string(std::strerror(errno)));
    }

    // Waits, without the loop's lock, until the stream streams. A stream still paused when the
    // time is up is kept: the session manager links it when it gets round to it.
    void waitUntilPlaying() {
        const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        for (;;) {
            const int state = m_state.load();
            if (state == PW_STREAM_STATE_STREAMING)
                return;
            if (state == PW_STREAM_STATE_ERROR || m_coreFailed.load()) {
                std::string reason = "the PipeWire server refused the stream";
                LoopLock lock(m_loop.get());
                const char* error = nullptr;
                pw_stream_get_state(m_stream.get(), &error);
                if (error)
                    reason = std::string("PipeWire: ") + error;
                throw MediaError("Cannot open the sound output: " + reason);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                if (state == PW_STREAM_STATE_PAUSED)
                    return;
                throw MediaError("Cannot open the sound output: the PipeWire server does not "
                                 "answer");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void teardown() noexcept {
        if (m_threadRunning) {
            // The data thread calls process() until the stream leaves its loop, which
            // disconnecting does, synchronously, while the thread loop still runs; and
            // process() must never see the stream half destroyed (unique_ptr::reset clears the
            // pointer before the deleter runs).
            if (m_stream) {
                LoopLock lock(m_loop.get());
                pw_stream_disconnect(m_stream.get());
            }
            pw_thread_loop_stop(m_loop.get());
            m_threadRunning = false;
        }
        m_stream.reset();
        if (m_loop) {
            pw_loop* loop = pw_thread_loop_get_loop(m_loop.get());
            if (m_wakeEvent)
                pw_loop_destroy_source(loop, m_wakeEvent);
            if (m_idleEvent)
                pw_loop_destroy_source(loop, m_idleEvent);
            m_wakeEvent = m_idleEvent = nullptr;
        }
        if (m_coreListening) {
            spa_hook_remove(&m_coreListener);
            m_coreListening = false;
        }
        m_core.reset();
        m_context.reset();
        m_loop.reset();
    }

    static void coreError(void* user, std::uint32_t id, int, int res, const char*) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        if (id == PW_ID_CORE && res == -EPIPE) { // the server went away
            self->m_coreFailed.store(true);
            self->m_alive.store(false, std::memory_order_release);
        }
    }

    static void stateChanged(void* user, pw_stream_state, pw_stream_state state,
                             const char*) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->m_state.store(int(state));
        if (state == PW_STREAM_STATE_ERROR ||
            (state == PW_STREAM_STATE_UNCONNECTED && self->m_alive.load()))
            self->m_alive.store(false, std::memory_order_release);
    }

    static void process(void* user) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        pw_stream* stream = self->m_stream.get();
        if (!stream)
            return;
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        if (d.data) {
            constexpr std::uint32_t stride = 2 * sizeof(float);
            std::uint32_t frames = d.maxsize / stride;
            if (b->requested)
                frames = std::min<std::uint32_t>(frames, std::uint32_t(b->requested));
            const bool more = self->m_request.render(self->m_request.user,
                                                     static_cast<float*>(d.data), int(frames));
            // A wake-up starts the count of silence afresh: a press is near.
            if (self->m_countAfresh.load(std::memory_order_relaxed) &&
                self->m_countAfresh.exchange(false, std::memory_order_acq_rel))
                self->m_silentFrames = 0;
            self->m_silentFrames = more ? 0 : self->m_silentFrames + frames;
            if (self->m_silentFrames >= self->m_idleFrames &&
                !self->m_idleSignalled.exchange(true, std::memory_order_acq_rel))
                pw_loop_signal_event(pw_thread_loop_get_loop(self->m_loop.get()),
                                     self->m_idleEvent);
            d.chunk->offset = 0;
            d.chunk->stride = stride;
            d.chunk->size = frames * stride;
        }
        pw_stream_queue_buffer(stream, b);
    }

    // Thread loop: the data thread found kIdleSeconds of silence.
    static void idle(void* user, std::uint64_t) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        if (self->m_idleSignalled.load(std::memory_order_acquire) && self->m_active) {
            pw_stream_set_active(self->m_stream.get(), false);
            self->m_active = false;
        }
    }

    // Thread loop: commands are waiting (or a list was loaded and a press is near).
    static void woken(void* user, std::uint64_t) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->m_countAfresh.store(true, std::memory_order_release);
        self->m_idleSignalled.store(false, std::memory_order_release);
        if (!self->m_active) {
            pw_stream_set_active(self->m_stream.get(), true);
            self->m_active = true;
        }
    }

    OutputRequest m_request;
    // Torn down in teardown(), in the reverse of this order.
    std::unique_ptr<pw_thread_loop, ThreadLoopDeleter> m_loop;
    std::unique_ptr<pw_context, ContextDeleter> m_context;
    std::unique_ptr<pw_core, CoreDeleter> m_core;
    std::unique_ptr<pw_stream, StreamDeleter> m_stream;
    spa_hook m_coreListener{};
    spa_hook m_streamListener{};
    spa_source* m_wakeEvent = nullptr;
    spa_source* m_idleEvent = nullptr;
    bool m_active = true;               // thread loop only
    std::int64_t m_silentFrames = 0;    // data thread only
    std::int64_t m_idleFrames = 0;
    std::atomic<bool> m_idleSignalled{false};
    std::atomic<bool> m_countAfresh{false};
    bool m_coreListening = false;
    bool m_threadRunning = false;
    std::atomic<int> m_state{PW_STREAM_STATE_UNCONNECTED};
    std::atomic<bool> m_coreFailed{false};
    std::atomic<bool> m_alive{false};
};

} // namespace

std::unique_ptr<AudioOutput> openPipeWireOutput(const OutputRequest& request) {
    return std::make_unique<PipeWireOutput>(request);
}

} // namespace media
