// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/common/media_error.h"
#include "media/common/pipewire_support.h"
#include "media/output/audio_output.h"
#include "media/output/frame_ring.h"
#include "media/output/limiter.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace media {

namespace {

constexpr auto kOpenTimeout = std::chrono::milliseconds(1000);
// After this long without sound the stream is paused, so that a program waiting between shows
// does not wake 375 times a second; a show keeps it running (see process()).
constexpr double kIdleSeconds = kOutputIdleSeconds;
// The quantum asked for (node.latency) is the whole graph's, and a cycle of 128 frames (2.7 ms)
// is missed now and then on a busy machine even by real-time threads (a virtual machine's
// cores are taken away from it whatever their priority): the sink then plays a quantum of
// silence. Missed cycles while we sound (see watchCycles()) double what we ask, up to
// kMaxLatencyFactor times the request, and kCalmSeconds of sound without one halves it again: a
// larger quantum costs every press that much, so it is asked only while it is needed.
constexpr int kMaxLatencyFactor = 8;
constexpr double kCalmSeconds = 30.0;
constexpr double kMissWindowSeconds = 5.0;

struct StreamDeleter {
    void operator()(pw_stream* stream) const noexcept { pw_stream_destroy(stream); }
};

// The stream format everything here speaks: float32 stereo at `rate`.
const spa_pod* stereoFormat(spa_pod_builder& builder, int rate) {
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = std::uint32_t(rate);
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

// The graph cycle a stream is in, from inside its process(): streams of one driver see the same.
std::uint64_t cycleOf(pw_stream* stream) noexcept {
    pw_time time{};
    if (pw_stream_get_time_n(stream, &time, sizeof time) < 0)
        return 0;
    return std::uint64_t(time.ticks);
}

// A PipeWire playback stream (pw_stream) that the graph pulls every quantum, asking for a
// 128-frame quantum (node.latency) so the graph runs small periods while Tobermix is linked, and
// for a larger one only while cycles are being missed (see watchCycles()).
//
// Threading: see AudioOutput. process() runs on PipeWire's real-time data thread
// (PW_STREAM_FLAG_RT_PROCESS) and only renders into the buffer PipeWire maps for it. The other
// callbacks run on the thread loop and publish state through atomics. The GUI thread reads
// alive() and calls wake(), which signals an event of the thread loop (an eventfd write, no
// lock). After kIdleSeconds of silence process() signals another event and the thread loop
// pauses the stream (pw_stream_set_active); a wake-up resumes it. The destructor stops the
// thread loop and destroys the stream, which ends process calls, before anything it uses goes.
//
// The virtual microphone is a second stream of this client, a source node (media.class
// Audio/Source, node.virtual) that other programs record, and the passthrough a third, capturing
// the default source. All three share node.group, so one driver runs them in the same graph cycle
// on the same data thread. The speakers' process() copies its mix into m_micRing, the capture's
// into m_voiceRing, and the source's process() takes from each the block of the previous cycle:
// one quantum later than the speakers, whichever of the three the cycle runs first. The voice
// goes only there. The GUI asks through an atomic and an event of the thread loop, which makes
// and removes the two streams.
class PipeWireOutput final : public AudioOutput {
public:
    explicit PipeWireOutput(const OutputRequest& request) : m_request(request) {
        pipewire::initialise();

        m_loop.reset(pw_thread_loop_new("tobermix-output", nullptr));
        if (!m_loop)
            throw MediaError("Cannot open the sound output: PipeWire thread loop");
        // client-rt.conf gives the data thread real-time priority where the system allows it.
        m_context.reset(
            pw_context_new(pw_thread_loop_get_loop(m_loop.get()),
                           pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0));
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
        noteRenderThread();
        m_alive.store(true, std::memory_order_release);
    }

    ~PipeWireOutput() override { teardown(); }

    OutputKind kind() const noexcept override { return OutputKind::PipeWire; }
    int periodFrames() const noexcept override { return m_request.periodFrames; }
    bool alive() const noexcept override { return m_alive.load(std::memory_order_acquire); }
    int renderThread() const noexcept override {
        return m_renderThread.load(std::memory_order_acquire);
    }

    void wake() noexcept override {
        if (m_wakeEvent)
            pw_loop_signal_event(pw_thread_loop_get_loop(m_loop.get()), m_wakeEvent);
    }

    void setVirtualMic(const VirtualMicWish& wish) override {
        {
            const std::lock_guard lock(m_choiceMutex);
            m_chosenMic = wish.microphone;
        }
        m_micWish.store((wish.send ? kSend : 0u) | (wish.passthrough ? kPassthrough : 0u),
                        std::memory_order_release);
        if (m_micEvent)
            pw_loop_signal_event(pw_thread_loop_get_loop(m_loop.get()), m_micEvent);
    }

    VirtualMicState virtualMic() const noexcept override {
        const unsigned wish = m_micWish.load(std::memory_order_acquire);
        if (!(wish & kSend))
            return VirtualMicState::Off;
        const int mic = m_micState.load(std::memory_order_acquire);
        if (mic == PW_STREAM_STATE_ERROR || m_micRefused.load(std::memory_order_acquire))
            return VirtualMicState::Refused;
        if (mic != PW_STREAM_STATE_PAUSED && mic != PW_STREAM_STATE_STREAMING)
            return VirtualMicState::Making;
        if (wish & kPassthrough) {
            const int voice = m_voiceState.load(std::memory_order_acquire);
            if (voice == PW_STREAM_STATE_ERROR || m_voiceRefused.load(std::memory_order_acquire))
                return VirtualMicState::VoiceMissing;
            // A capture stream that finds no microphone waits unlinked, without an error. One
            // that found it and rests while nobody records "Tobermix" is fine.
            const bool resting = m_voiceFound.load(std::memory_order_acquire) &&
                                 !m_voiceRuns.load(std::memory_order_acquire);
            if (voice != PW_STREAM_STATE_STREAMING && !resting) {
                const auto since = std::chrono::steady_clock::now().time_since_epoch().count() -
                                   m_voiceMadeAt.load(std::memory_order_acquire);
                return since > std::chrono::nanoseconds(kVoiceWait).count()
                           ? VirtualMicState::VoiceMissing
                           : VirtualMicState::Making;
            }
        }
        return VirtualMicState::Ready;
    }

    std::vector<Microphone> microphones() const override {
        const std::lock_guard lock(m_choiceMutex);
        std::vector<Microphone> list;
        list.reserve(m_sources.size());
        for (const Source& source : m_sources)
            list.push_back(source.microphone);
        return list;
    }

private:
    // Names the data thread, which calls process(), for the engine's priority request: a call
    // run once on it, outside process(). module-rt (client-rt.conf) may have raised it already.
    void noteRenderThread() noexcept {
        pw_data_loop* data = pw_context_get_data_loop(m_context.get());
        if (!data || !pw_data_loop_get_thread(data))
            return;
        pw_loop_invoke(
            pw_data_loop_get_loop(data),
            [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* thread) {
                static_cast<std::atomic<int>*>(thread)->store(int(::gettid()),
                                                              std::memory_order_release);
                return 0;
            },
            0, nullptr, 0, true, &m_renderThread);
    }

    void connect() {
        pipewire::LoopLock lock(m_loop.get());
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
        // The links out of our source tell who records "Tobermix" (see restVoiceUnlessRecorded()).
        m_registry = pw_core_get_registry(m_core.get(), PW_VERSION_REGISTRY, 0);
        if (m_registry) {
            static const pw_registry_events registryEvents = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = &PipeWireOutput::globalAdded;
                e.global_remove = &PipeWireOutput::globalRemoved;
                return e;
            }();
            pw_registry_add_listener(m_registry, &m_registryListener, &registryEvents, this);
        }
        pw_loop* loop = pw_thread_loop_get_loop(m_loop.get());
        m_wakeEvent = pw_loop_add_event(loop, &PipeWireOutput::woken, this);
        m_idleEvent = pw_loop_add_event(loop, &PipeWireOutput::idle, this);
        m_idleFrames = std::int64_t(kIdleSeconds * m_request.rate);

        m_micEvent = pw_loop_add_event(loop, &PipeWireOutput::micWished, this);
        m_tuneEvent = pw_loop_add_event(loop, &PipeWireOutput::tune, this);
        m_latencyFrames = m_request.periodFrames;
        m_calmFrames = std::int64_t(kCalmSeconds * m_request.rate);
        m_latency = std::to_string(m_latencyFrames) + "/" + std::to_string(m_request.rate);
        m_group = "tobermix-" + std::to_string(getpid());
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
            "Music", PW_KEY_APP_NAME, "Tobermix", PW_KEY_NODE_NAME, "tobermix", PW_KEY_NODE_LATENCY,
            m_latency.c_str(), PW_KEY_NODE_GROUP, m_group.c_str(), nullptr);
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireOutput::stateChanged;
            e.process = &PipeWireOutput::process;
            return e;
        }();
        if (!makeStream(m_stream, "Tobermix", props, streamEvents, m_streamListener,
                        PW_DIRECTION_OUTPUT))
            throw MediaError(std::string("Cannot open the sound output: PipeWire stream") +
                             (m_stream ? " connect: " : ": ") + std::strerror(errno));
    }

    // Thread loop, lock held: makes `stream` (named `name`, with `props`, which it takes) with
    // `events` on `listener`, and connects it in `direction` as float32 stereo at the request's
    // rate. AUTOCONNECT hands the node to the session manager, which links a playback or capture
    // stream to the default device and gives a source its ports (it links a source to nothing
    // by itself). Returns false when the server refuses, errno telling why: `stream` is then
    // null (made, listened to and connected by nothing) or made but not connected.
    bool makeStream(std::unique_ptr<pw_stream, StreamDeleter>& stream, const char* name,
                    pw_properties* props, const pw_stream_events& events, spa_hook& listener,
                    spa_direction direction) noexcept {
        stream.reset(pw_stream_new(m_core.get(), name, props));
        if (!stream)
            return false;
        pw_stream_add_listener(stream.get(), &listener, &events, this);
        std::uint8_t buffer[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        const spa_pod* params[1] = {stereoFormat(builder, m_request.rate)};
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS);
        return pw_stream_connect(stream.get(), direction, PW_ID_ANY, flags, params, 1) >= 0;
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
                pipewire::LoopLock lock(m_loop.get());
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
            {
                pipewire::LoopLock lock(m_loop.get());
                removeVoice();
                removeMic();
                if (m_stream)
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
            if (m_micEvent)
                pw_loop_destroy_source(loop, m_micEvent);
            if (m_tuneEvent)
                pw_loop_destroy_source(loop, m_tuneEvent);
            m_wakeEvent = m_idleEvent = m_micEvent = m_tuneEvent = nullptr;
        }
        if (m_registry) {
            spa_hook_remove(&m_registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
            m_registry = nullptr;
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
            if (self->m_feedMic.load(std::memory_order_acquire))
                self->m_micFeed.put(stream, static_cast<const float*>(d.data), frames);
            self->toSpeakerLevel(static_cast<float*>(d.data), int(frames));
            // A wake-up starts the count of silence afresh: a press is near.
            if (self->m_countAfresh.load(std::memory_order_relaxed) &&
                self->m_countAfresh.exchange(false, std::memory_order_acq_rel))
                self->m_silentFrames = 0;
            self->watchCycles(stream, frames, more);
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

    // Data thread: graph cycles that went by without calling us while we sounded (the sink
    // played silence in their place) ask for a larger quantum: two within kMissWindowSeconds of
    // sound, so that one stray miss on a machine at rest does not cost every press a larger
    // quantum. A long run without one asks for a smaller one again (see tune()). The gap before
    // a render that follows silence (a pause, a wake-up) is ours, not a miss.
    void watchCycles(pw_stream* stream, std::uint32_t frames, bool sounding) noexcept {
        const std::uint64_t ticks = cycleOf(stream);
        // Until the graph runs the quantum asked last, its misses say nothing new.
        const bool settled = m_sinceAsked >= m_request.rate;
        const bool missed = settled && sounding && m_lastSounding && m_lastTicks != 0 &&
                            ticks > m_lastTicks + m_lastFrames + m_lastFrames / 2;
        m_lastTicks = ticks;
        m_lastFrames = frames;
        m_lastSounding = sounding;
        m_sinceAsked += frames;
        if (sounding)
            m_sinceMiss += frames;
        if (missed) {
            const bool again = m_sinceMiss < std::int64_t(kMissWindowSeconds * m_request.rate);
            m_sinceMiss = 0;
            m_calmSoFar = 0;
            if (again) {
                m_sinceAsked = 0;
                m_tuneWanted.store(kLarger, std::memory_order_release);
                pw_loop_signal_event(pw_thread_loop_get_loop(m_loop.get()), m_tuneEvent);
            }
            return;
        }
        if (!sounding || !m_raised.load(std::memory_order_relaxed))
            return;
        m_calmSoFar += frames;
        if (m_calmSoFar >= m_calmFrames) {
            m_calmSoFar = 0;
            m_tuneWanted.store(kSmaller, std::memory_order_release);
            pw_loop_signal_event(pw_thread_loop_get_loop(m_loop.get()), m_tuneEvent);
        }
    }

    // Thread loop: asks the streams of ours that ask a quantum for the one the data thread found
    // needed (they share one driver, which runs the smallest any of them asks).
    static void tune(void* user, std::uint64_t) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        const int wish = self->m_tuneWanted.exchange(0, std::memory_order_acq_rel);
        int frames = self->m_latencyFrames;
        if (wish == kLarger)
            frames = std::min(frames * 2, self->m_request.periodFrames * kMaxLatencyFactor);
        else if (wish == kSmaller)
            frames = std::max(frames / 2, self->m_request.periodFrames);
        if (frames == self->m_latencyFrames)
            return;
        self->m_latencyFrames = frames;
        self->m_raised.store(frames > self->m_request.periodFrames, std::memory_order_relaxed);
        self->m_latency = std::to_string(frames) + "/" + std::to_string(self->m_request.rate);
        const spa_dict_item items[] = {{PW_KEY_NODE_LATENCY, self->m_latency.c_str()}};
        const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
        // Not the microphone's source, which asks no quantum of its own (see makeMic()).
        for (pw_stream* stream : {self->m_stream.get(), self->m_voiceStream.get()})
            if (stream)
                pw_stream_update_properties(stream, &dict);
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

    // What one process() hands to the source's process() of the same cycle: the frames, and
    // which cycle wrote the last of them.
    struct Feed {
        FrameRing<8192> ring;
        std::atomic<std::uint64_t> lastCycle{~std::uint64_t(0)};
        std::atomic<std::uint32_t> lastFrames{0};

        void put(pw_stream* writer, const float* frames, std::uint32_t count) noexcept {
            ring.write(frames, count);
            lastFrames.store(count, std::memory_order_relaxed);
            lastCycle.store(cycleOf(writer), std::memory_order_release);
        }
        // Adds (or copies) onto out the block of the cycle before `cycle`: a steady delay of one
        // quantum whether or not the writer has run yet in this cycle. Frames it does not have
        // stay silent.
        void take(std::uint64_t cycle, float* out, std::uint32_t count, bool adding) noexcept {
            const std::size_t current = lastCycle.load(std::memory_order_acquire) == cycle
                                            ? lastFrames.load(std::memory_order_relaxed)
                                            : 0;
            const std::size_t available = ring.available();
            std::size_t older = available > current ? available - current : 0;
            if (available == decltype(ring)::kCapacity) {
                // The writer ran on while nobody recorded and the ring filled up, keeping the
                // oldest frames: none of them is worth hearing now.
                ring.skip(older);
                older = 0;
            } else if (older > 2 * std::size_t(count)) {
                // More than a cycle's jitter waiting (two clocks drifting apart): keep only the
                // newest block of it.
                ring.skip(older - count);
                older = count;
            }
            const std::size_t n = std::min<std::size_t>(count, older);
            const std::size_t got = adding ? ring.readAdding(out, n) : ring.read(out, n);
            if (!adding)
                std::memset(out + got * 2, 0, (count - got) * 2 * sizeof(float));
        }
        void drain() noexcept { ring.skip(ring.available()); }
    };

    static constexpr unsigned kSend = 1;
    static constexpr unsigned kPassthrough = 2;
    // How long a capture stream may wait for a microphone before the window says there is none.
    static constexpr auto kVoiceWait = std::chrono::milliseconds(1500);

    // Thread loop: makes or removes the two streams to match the wish.
    static void micWished(void* user, std::uint64_t) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        const unsigned wish = self->m_micWish.load(std::memory_order_acquire);
        const bool send = wish & kSend;
        const bool voice = send && (wish & kPassthrough);
        std::string target;
        {
            const std::lock_guard lock(self->m_choiceMutex);
            target = self->m_chosenMic;
        }
        if (!voice || target != self->m_voiceTarget)
            self->removeVoice();
        self->m_voiceTarget = std::move(target);
        if (!send)
            self->removeMic();
        if (send && !self->m_micStream)
            self->makeMic();
        if (voice && !self->m_voiceStream)
            self->makeVoice();
    }

    // Thread loop, lock held.
    void makeMic() noexcept {
        m_micRefused.store(false, std::memory_order_release);
        m_micState.store(PW_STREAM_STATE_CONNECTING, std::memory_order_release);
        // A source other programs pick as their microphone. Audio/Source, not
        // Audio/Source/Virtual: the session manager gives a node of that class input ports to
        // play into, as a null source has. node.link-group keeps it from linking our own capture
        // stream to it (a loop); a low session priority keeps it from becoming anyone's default
        // microphone. No node.latency of its own: while pads sound the speakers' stream holds
        // the graph at its small quantum, and at rest a call that records the microphone
        // runs it at the call's pace instead of waking this process 375 times a second. Not
        // processed while unlinked: its streaming is what tells that somebody records it.
        const std::string linkGroup = m_group + "-mic";
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_VIRTUAL,
            "true", PW_KEY_NODE_NAME, kVirtualMicName, PW_KEY_NODE_DESCRIPTION,
            kVirtualMicDescription, PW_KEY_NODE_NICK, kVirtualMicDescription, PW_KEY_APP_NAME,
            "Tobermix", PW_KEY_NODE_GROUP, m_group.c_str(), PW_KEY_NODE_LINK_GROUP,
            linkGroup.c_str(), PW_KEY_PRIORITY_SESSION, "1", PW_KEY_NODE_ALWAYS_PROCESS, "false",
            nullptr);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireOutput::micStateChanged;
            e.process = &PipeWireOutput::micProcess;
            return e;
        }();
        if (!makeStream(m_micStream, kVirtualMicDescription, props, events, m_micListener,
                        PW_DIRECTION_OUTPUT)) {
            m_micRefused.store(true, std::memory_order_release);
            if (m_micStream)
                removeMic();
            return;
        }
        m_feedMic.store(true, std::memory_order_release);
    }

    void makeVoice() noexcept {
        m_voiceRefused.store(false, std::memory_order_release);
        m_voiceState.store(PW_STREAM_STATE_CONNECTING, std::memory_order_release);
        m_voiceMadeAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                            std::memory_order_release);
        const std::string linkGroup = m_group + "-mic";
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Communication", PW_KEY_APP_NAME, "Tobermix", PW_KEY_NODE_NAME, "tobermix_voice",
            PW_KEY_NODE_DESCRIPTION, "Tobermix microphone passthrough", PW_KEY_NODE_LATENCY,
            m_latency.c_str(), PW_KEY_NODE_GROUP, m_group.c_str(), PW_KEY_NODE_LINK_GROUP,
            linkGroup.c_str(), nullptr);
        // The session manager links a capture whose target is not there to the default
        // microphone.
        if (!m_voiceTarget.empty())
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, m_voiceTarget.c_str());
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireOutput::voiceStateChanged;
            e.process = &PipeWireOutput::voiceProcess;
            return e;
        }();
        if (!makeStream(m_voiceStream, "Tobermix microphone passthrough", props, events,
                        m_voiceListener, PW_DIRECTION_INPUT)) {
            m_voiceRefused.store(true, std::memory_order_release);
            if (m_voiceStream)
                removeVoice();
            return;
        }
        m_voiceOn.store(true, std::memory_order_release);
        m_voiceActive = true;
        m_voiceRuns.store(true, std::memory_order_release);
    }

    // Thread loop, lock held. Disconnecting takes the stream out of the data loop before it
    // returns, so no process() of it runs afterwards.
    void removeMic() noexcept {
        m_feedMic.store(false, std::memory_order_release);
        if (!m_micStream)
            return;
        pw_stream_disconnect(m_micStream.get());
        spa_hook_remove(&m_micListener);
        m_micStream.reset();
        m_micState.store(PW_STREAM_STATE_UNCONNECTED, std::memory_order_release);
    }

    void removeVoice() noexcept {
        m_voiceOn.store(false, std::memory_order_release);
        m_voiceFound.store(false, std::memory_order_release);
        if (!m_voiceStream)
            return;
        pw_stream_disconnect(m_voiceStream.get());
        spa_hook_remove(&m_voiceListener);
        m_voiceStream.reset();
        m_voiceState.store(PW_STREAM_STATE_UNCONNECTED, std::memory_order_release);
    }

    // Thread loop. The source streams while something records it; only then is the voice
    // wanted, and only then does the capture run: a capture that runs holds the user's
    // microphone and the whole graph at our quantum, waking this process hundreds of times a
    // second for nobody.
    static void micStateChanged(void* user, pw_stream_state, pw_stream_state state,
                                const char*) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->m_micState.store(int(state), std::memory_order_release);
        self->restVoiceUnlessRecorded();
    }

    static void voiceStateChanged(void* user, pw_stream_state, pw_stream_state state,
                                  const char*) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        self->m_voiceState.store(int(state), std::memory_order_release);
        if (state == PW_STREAM_STATE_STREAMING) {
            self->m_voiceFound.store(true, std::memory_order_release);
            self->restVoiceUnlessRecorded();
        }
    }

    // Thread loop: every link of the graph, by the node it leaves, up to kMaxLinks of them; and
    // the microphones, for the user to choose from.
    static void globalAdded(void* user, std::uint32_t id, std::uint32_t, const char* type,
                            std::uint32_t, const spa_dict* props) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        if (props && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            self->sourceAdded(id, *props);
            return;
        }
        if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0)
            return;
        const char* from = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
        if (!from || self->m_links == kMaxLinks)
            return;
        self->m_linkIds[self->m_links] = id;
        self->m_linkFrom[self->m_links] = std::uint32_t(std::strtoul(from, nullptr, 10));
        ++self->m_links;
        self->restVoiceUnlessRecorded();
    }

    static void globalRemoved(void* user, std::uint32_t id) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        {
            const std::lock_guard lock(self->m_choiceMutex);
            std::erase_if(self->m_sources, [id](const Source& source) { return source.id == id; });
        }
        for (std::size_t i = 0; i < self->m_links; ++i) {
            if (self->m_linkIds[i] == id) {
                --self->m_links;
                self->m_linkIds[i] = self->m_linkIds[self->m_links];
                self->m_linkFrom[i] = self->m_linkFrom[self->m_links];
                self->restVoiceUnlessRecorded();
                return;
            }
        }
    }

    // Thread loop. A device's or a program's source, not ours (every node of ours is in our
    // group) and not a monitor (those are not nodes of this class).
    void sourceAdded(std::uint32_t id, const spa_dict& props) noexcept {
        const char* mediaClass = spa_dict_lookup(&props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(&props, PW_KEY_NODE_NAME);
        if (!mediaClass || !name || std::strcmp(mediaClass, "Audio/Source") != 0)
            return;
        const char* group = spa_dict_lookup(&props, PW_KEY_NODE_GROUP);
        if (std::strcmp(name, kVirtualMicName) == 0 || (group && group == m_group))
            return;
        const char* description = spa_dict_lookup(&props, PW_KEY_NODE_DESCRIPTION);
        if (!description)
            description = spa_dict_lookup(&props, PW_KEY_NODE_NICK);
        try {
            const std::lock_guard lock(m_choiceMutex);
            m_sources.push_back({id, {name, description ? description : name}});
        } catch (const std::bad_alloc&) {
            // Not offered for choosing; the voice still finds it through the session manager.
        }
    }

    // Thread loop: whether a link leaves our source. (Its state says nothing: in our node group
    // it runs whenever the group's driver does, recorded or not.)
    bool micRecorded() const noexcept {
        if (!m_micStream)
            return false;
        const std::uint32_t node = pw_stream_get_node_id(m_micStream.get());
        if (node == SPA_ID_INVALID)
            return false;
        for (std::size_t i = 0; i < m_links; ++i)
            if (m_linkFrom[i] == node)
                return true;
        return false;
    }

    // Thread loop: the capture runs while the source is recorded, and until it has found the
    // microphone once (so the window can say when there is none).
    void restVoiceUnlessRecorded() noexcept {
        if (!m_voiceStream)
            return;
        const bool recorded = micRecorded();
        const bool wanted = recorded || !m_voiceFound.load(std::memory_order_acquire);
        if (wanted == m_voiceActive)
            return;
        m_voiceActive = wanted;
        m_voiceRuns.store(wanted, std::memory_order_release);
        if (wanted)
            m_voiceMadeAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                std::memory_order_release);
        pw_stream_set_active(m_voiceStream.get(), wanted);
    }

    // Data thread: the user's microphone, for the source only.
    static void voiceProcess(void* user) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        pw_stream* stream = self->m_voiceStream.get();
        if (!stream)
            return;
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b)
            return;
        const spa_data& d = b->buffer->datas[0];
        if (d.data && d.chunk) {
            constexpr std::uint32_t stride = 2 * sizeof(float);
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            self->m_voiceFeed.put(
                stream,
                reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + offset),
                size / stride);
        }
        pw_stream_queue_buffer(stream, b);
    }

    // Data thread: the virtual microphone's block, the pads of the previous cycle plus, with
    // passthrough, the voice of the previous cycle.
    static void micProcess(void* user) noexcept {
        auto* self = static_cast<PipeWireOutput*>(user);
        pw_stream* stream = self->m_micStream.get();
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
            auto* out = static_cast<float*>(d.data);
            const std::uint64_t cycle = cycleOf(stream);
            self->m_micFeed.take(cycle, out, frames, false);
            const float pads = self->micPadsGain();
            if (pads != 1.0f)
                for (std::uint32_t i = 0; i < frames * 2; ++i)
                    out[i] *= pads;
            if (self->m_voiceOn.load(std::memory_order_acquire)) {
                const float voice = self->voiceGain();
                if (voice == 1.0f || frames > kScratchFrames) {
                    self->m_voiceFeed.take(cycle, out, frames, true);
                } else {
                    float* scratch = self->m_voiceScratch.data();
                    self->m_voiceFeed.take(cycle, scratch, frames, false);
                    for (std::uint32_t i = 0; i < frames * 2; ++i)
                        out[i] += scratch[i] * voice;
                }
            } else {
                self->m_voiceFeed.drain();
            }
            // The pads passed the speakers' limiter; the voice added to them has passed none.
            self->m_micLimiter.process(out, int(frames));
            d.chunk->offset = 0;
            d.chunk->stride = stride;
            d.chunk->size = frames * stride;
        }
        pw_stream_queue_buffer(stream, b);
    }

    OutputRequest m_request;
    // Torn down in teardown(), in the reverse of this order.
    std::unique_ptr<pw_thread_loop, pipewire::ThreadLoopDeleter> m_loop;
    std::unique_ptr<pw_context, pipewire::ContextDeleter> m_context;
    std::unique_ptr<pw_core, pipewire::CoreDeleter> m_core;
    std::unique_ptr<pw_stream, StreamDeleter> m_stream;
    spa_hook m_coreListener{};
    spa_hook m_streamListener{};
    spa_source* m_wakeEvent = nullptr;
    spa_source* m_idleEvent = nullptr;
    spa_source* m_micEvent = nullptr;
    spa_source* m_tuneEvent = nullptr;
    std::string m_latency;   // node.latency of every stream (thread loop)
    int m_latencyFrames = 0; // what m_latency asks (thread loop)
    static constexpr int kLarger = 1;
    static constexpr int kSmaller = 2;
    std::atomic<int> m_tuneWanted{0};  // written by the data thread, taken by tune()
    std::atomic<bool> m_raised{false}; // written by tune(): more than the request is asked
    // Data thread only:
    std::uint64_t m_lastTicks = 0;
    std::uint32_t m_lastFrames = 0;
    std::int64_t m_calmSoFar = 0;
    std::int64_t m_sinceAsked = 0;
    std::int64_t m_sinceMiss = std::numeric_limits<std::int64_t>::max() / 2;
    bool m_lastSounding = false;
    std::int64_t m_calmFrames = 0;
    std::string m_group; // node.group of every stream
    // The virtual microphone and the passthrough (thread loop, lock held).
    std::unique_ptr<pw_stream, StreamDeleter> m_micStream;
    std::unique_ptr<pw_stream, StreamDeleter> m_voiceStream;
    spa_hook m_micListener{};
    spa_hook m_voiceListener{};
    std::atomic<unsigned> m_micWish{0}; // written by the GUI
    std::atomic<int> m_micState{PW_STREAM_STATE_UNCONNECTED};
    std::atomic<int> m_voiceState{PW_STREAM_STATE_UNCONNECTED};
    std::atomic<bool> m_micRefused{false};
    std::atomic<bool> m_voiceRefused{false};
    std::atomic<std::int64_t> m_voiceMadeAt{0}; // steady_clock ticks
    std::atomic<bool> m_feedMic{false};
    std::atomic<bool> m_voiceOn{false};
    std::atomic<bool> m_voiceFound{false}; // the capture has streamed since it was made
    bool m_voiceActive = false;            // thread loop only
    std::atomic<bool> m_voiceRuns{false};  // m_voiceActive, for virtualMic()
    // The microphone chosen for the voice (written by the GUI) and the sources there are
    // (written by the thread loop), read by the other side under the mutex.
    struct Source {
        std::uint32_t id = 0;
        Microphone microphone;
    };
    mutable std::mutex m_choiceMutex;
    std::string m_chosenMic;
    std::vector<Source> m_sources;
    std::string m_voiceTarget; // what the capture was made to record (thread loop only)
    pw_registry* m_registry = nullptr;
    spa_hook m_registryListener{};
    static constexpr std::size_t kMaxLinks = 1024;
    std::array<std::uint32_t, kMaxLinks> m_linkIds{}; // thread loop only, like the two below
    std::array<std::uint32_t, kMaxLinks> m_linkFrom{};
    std::size_t m_links = 0;
    Feed m_micFeed;   // written by the speakers' process(), read by the source's
    Feed m_voiceFeed; // written by the capture's process(), read by the source's
    Limiter m_micLimiter{m_request.rate}; // the source's process() only
    static constexpr std::uint32_t kScratchFrames = 8192;
    std::vector<float> m_voiceScratch = std::vector<float>(kScratchFrames * 2); // likewise
    bool m_active = true;                                                       // thread loop only
    std::int64_t m_silentFrames = 0;                                            // data thread only
    std::int64_t m_idleFrames = 0;
    std::atomic<bool> m_idleSignalled{false};
    std::atomic<bool> m_countAfresh{false};
    bool m_coreListening = false;
    bool m_threadRunning = false;
    std::atomic<int> m_renderThread{0}; // see renderThread()
    std::atomic<int> m_state{PW_STREAM_STATE_UNCONNECTED};
    std::atomic<bool> m_coreFailed{false};
    std::atomic<bool> m_alive{false};
};

} // namespace

std::unique_ptr<AudioOutput> openPipeWireOutput(const OutputRequest& request) {
    return std::make_unique<PipeWireOutput>(request);
}

} // namespace media
