// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/common/media_error.h"
#include "media/output/audio_output.h"
#include "media/output/pulse_microphones.h"
#include "media/output/pulse_support.h"
#include "media/output/pulse_virtual_mic.h"
#include "media/output/start_rewrite.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace media {

namespace {

// After this long without sound the stream is corked (see writeWhatFits()).
constexpr double kIdleSeconds = kOutputIdleSeconds;
// The queue the server is asked to keep (tlength), in milliseconds. A start is written over
// that queue rather than behind it (see writeWhatFits()), so its length costs a press nothing;
// what it buys is time: the server's main thread, which passes our frames to its sink, is an
// ordinary thread, and on a busy machine it can wait tens of milliseconds for a core. A queue
// that runs dry anyway is doubled, up to kMaxTargetMs, and halved again after kShrinkSeconds of
// sound without one, as PulseAudio's own sinks do with their wake-up margin.
constexpr int kTargetMs = 40;
constexpr int kMaxTargetMs = 160;
constexpr double kShrinkSeconds = 30.0;
// The server asks for more once this share of the queue is free: small enough to keep it
// nearly full, large enough that refilling it does not wake both processes every millisecond.
constexpr int kRequestShare = 8;
// Frames last written that are kept to mix a start into: the longest queue, twice over (the
// server may grant more than it was asked).
constexpr int kHistoryMs = 2 * kMaxTargetMs;
// A start is written over the queue only while the sink goes on holding what it has taken for
// at least this long after the server's report: time for the frames to reach the server.
constexpr pa_usec_t kReportMarginUsec = 500;
// Reports asked for one start before it is appended to the queue instead.
constexpr int kMaxReports = 8;
constexpr std::int64_t kFrameBytes = 2 * sizeof(float);
using pulse::kOpenTimeout;
// Runs once on the main loop's thread: names it for the engine, which asks for real-time
// priority for it (an ordinary thread can wait a busy machine's time slices for a core, longer
// than a start may take).
void noteRenderThread(pa_threaded_mainloop*, void* thread) noexcept {
    static_cast<std::atomic<int>*>(thread)->store(int(::gettid()), std::memory_order_release);
}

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

// A PulseAudio playback stream on libpulse's threaded main loop, float32 stereo with a target
// length of tens of milliseconds (PA_STREAM_ADJUST_LATENCY: the whole latency, sink included,
// is about the target) that grows after the server ran dry, and that no start waits behind.
//
// Threading: see AudioOutput. The render functions run on the main loop's thread, inside the
// stream's write callback, the wake-up handler or the answer to a timing report, with
// libpulse's main loop lock held by that thread; the GUI thread never takes that lock. wake()
// writes to an eventfd that the main loop watches, so a command queued by the GUI is rendered
// and written at once (over the queue, see writeWhatFits()), instead of at the server's next
// request. Server state reaches the GUI through one atomic.
//
// The virtual microphone is PulseVirtualMic's: the GUI states its wish there and wakes the main
// loop, which lets it take its next step between writes, never inside the render function; each
// block written to the speakers is handed to it as well.
class PulseOutput final : public AudioOutput {
public:
    explicit PulseOutput(const OutputRequest& request)
        : m_request(request), m_starts(std::int64_t(request.rate) * kHistoryMs / 1000),
          m_targetMs(kTargetMs) {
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
        pa_threaded_mainloop_once_unlocked(m_loop.get(), &noteRenderThread, &m_renderThread);
        pa_threaded_mainloop_unlock(m_loop.get());
        try {
            waitFor(
                [this] { return m_contextState.load() == PA_CONTEXT_READY; },
                [this] { return !PA_CONTEXT_IS_GOOD(pa_context_state_t(m_contextState.load())); });
            m_mic = std::make_unique<PulseVirtualMic>(m_loop.get(), m_context.get(), m_contextState,
                                                      m_request.rate, m_starts.capacity());
            m_mic->cleanLeftovers();
            m_microphones = std::make_unique<PulseMicrophones>(m_loop.get(), m_context.get());
            pa_threaded_mainloop_lock(m_loop.get());
            m_microphones->start();
            pa_threaded_mainloop_unlock(m_loop.get());
            askServerName();
            openStream();
            waitFor([this] { return m_streamState.load() == PA_STREAM_READY; },
                    [this] { return !PA_STREAM_IS_GOOD(pa_stream_state_t(m_streamState.load())); });
        } catch (...) {
            stopThread();
            detachCallbacks();
            throw;
        }
        m_alive.store(true, std::memory_order_release);
        if (m_request.yieldToPipeWire && m_relaysPipeWire) {
            pa_threaded_mainloop_lock(m_loop.get());
            m_yieldCheck = api->time_new(api, nullptr, &PulseOutput::checkForPipeWire, this);
            armYieldCheck();
            pa_threaded_mainloop_unlock(m_loop.get());
        }
    }

    ~PulseOutput() override {
        if (m_threadRunning && m_mic)
            m_mic->unloadWaiting();
        stopThread();
        detachCallbacks();
        if (m_wakeEvent)
            pa_threaded_mainloop_get_api(m_loop.get())->io_free(m_wakeEvent);
        if (m_yieldCheck)
            pa_threaded_mainloop_get_api(m_loop.get())->time_free(m_yieldCheck);
        m_mic.reset();
        m_microphones.reset();
        m_stream.reset();
        m_context.reset();
    }

    OutputKind kind() const noexcept override { return OutputKind::Pulse; }
    bool relaysPipeWire() const noexcept override { return m_relaysPipeWire; }
    int periodFrames() const noexcept override { return m_period; }
    bool alive() const noexcept override { return m_alive.load(std::memory_order_acquire); }
    int renderThread() const noexcept override {
        return m_renderThread.load(std::memory_order_acquire);
    }
    std::uint64_t serverUnderruns() const noexcept override {
        return m_underflows.load(std::memory_order_relaxed);
    }

    void wake() noexcept override {
        // Whichever of the wake-up and the server's next request reaches the main loop first
        // then renders the new command as a wake-up: a start written ahead of the queue.
        m_wakeWanted.store(true, std::memory_order_release);
        const std::uint64_t one = 1;
        // Non-blocking: a full counter only means a wake-up is already pending.
        [[maybe_unused]] const ssize_t n = write(m_wakeFd.get(), &one, sizeof one);
    }

    void setVirtualMic(const VirtualMicWish& wish) override {
        m_mic->choose(wish.microphone);
        m_mic->setWish(wish);
        wake();
    }

    std::vector<Microphone> microphones() const override { return m_microphones->list(); }

    VirtualMicState virtualMic() const noexcept override { return m_mic->state(); }

protected:
    void levelsChanged() noexcept override {
        if (m_mic)
            m_mic->setVoiceGain(voiceGain());
        wake();
    }

public:
private:
    std::string errorText() const {
        return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(m_context.get()));
    }

    // What the speakers' stream asks of the server for a queue of `targetMs`. prebuf is the
    // whole queue: after running dry the stream starts again only once it is full.
    pa_buffer_attr bufferAttr(int targetMs) const noexcept {
        const auto target = std::uint32_t(std::int64_t(m_request.rate) * targetMs / 1000);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = target * std::uint32_t(kFrameBytes);
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = target / kRequestShare * std::uint32_t(kFrameBytes);
        attr.fragsize = std::uint32_t(-1);
        return attr;
    }

    // Main loop thread, lock held: asks for a queue of `targetMs` from now on.
    void retarget(int targetMs) noexcept {
        m_targetMs = targetMs;
        m_soundSinceUnderrun = 0;
        const pa_buffer_attr attr = bufferAttr(targetMs);
        if (pa_operation* op = pa_stream_set_buffer_attr(m_stream.get(), &attr, nullptr, nullptr))
            pa_operation_unref(op);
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
        const pa_buffer_attr attr = bufferAttr(m_targetMs);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(m_stream.get(), nullptr, &attr, flags, nullptr, nullptr) <
            0) {
            const std::string reason = errorText();
            pa_threaded_mainloop_unlock(m_loop.get());
            throw MediaError("Cannot open the sound output: " + reason);
        }
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop.get());
        m_wakeEvent =
            api->io_new(api, m_wakeFd.get(), PA_IO_EVENT_INPUT, &PulseOutput::woken, this);
        m_period = m_request.periodFrames;
        pa_threaded_mainloop_unlock(m_loop.get());
    }

    // Opening thread, context ready: which server answers (PipeWire's relay says so in its name).
    void askServerName() {
        pa_threaded_mainloop_lock(m_loop.get());
        pa_operation* op = pa_context_get_server_info(
            m_context.get(),
            [](pa_context*, const pa_server_info* info, void* user) noexcept {
                static_cast<PulseOutput*>(user)->m_relaysPipeWire =
                    info && info->server_name && std::strstr(info->server_name, "PipeWire");
            },
            this);
        pa_threaded_mainloop_unlock(m_loop.get());
        pulse::waitOperation(m_loop.get(), op, m_contextState);
    }

    // Main loop thread: once a second, whether PipeWire itself answers again; then this output
    // ends, and the engine opens native PipeWire in its place.
    void armYieldCheck() noexcept {
        timeval next{};
        pa_gettimeofday(&next);
        pa_timeval_add(&next, 1000 * 1000);
        pa_threaded_mainloop_get_api(m_loop.get())->time_restart(m_yieldCheck, &next);
    }

    static void checkForPipeWire(pa_mainloop_api*, pa_time_event*, const timeval*,
                                 void* user) noexcept {
        auto* self = static_cast<PulseOutput*>(user);
        if (pipeWireAnswers())
            self->m_alive.store(false, std::memory_order_release);
        else
            self->armYieldCheck();
    }

    // With the loop's thread stopped: disconnecting must not call back into a dying object.
    void detachCallbacks() noexcept {
        if (m_stream) {
            pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_set_write_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream.get(), nullptr, nullptr);
        }
        if (m_mic)
            m_mic->detach();
        if (m_microphones)
            m_microphones->detach();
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
    // to play it at once. That is the usual press, on a quiet board or after a rest. A press
    // while other pads sound is mixed into the frames queued for them (askReportForStart()).
    void writeWhatFits() noexcept {
        pa_stream* s = m_stream.get();
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY || m_awaitingReport)
            return;
        const bool woken = m_wakeWanted.exchange(false, std::memory_order_acq_rel);
        m_wanted = m_wanted || woken;
        if (woken)
            m_silentFrames = 0; // a press is near: keep the fast path for a while
        constexpr std::size_t frameBytes = 2 * sizeof(float);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
        if (!attr)
            return;
        const std::size_t target = attr->tlength;
        // Everything queued is silence rendered after the mixer fell quiet.
        const bool replaceQueue =
            m_wanted && m_quiet &&
            m_quietFrames * std::int64_t(frameBytes) >= std::int64_t(target + attr->minreq);
        if (m_corked) {
            if (!m_wanted)
                return;
            if (pa_operation* op = pa_stream_cork(s, 0, nullptr, nullptr))
                pa_operation_unref(op);
            m_corked = false;
            m_mic->setPadsResting(false);
        }
        if (m_wanted && !replaceQueue && m_request.renderStarts) {
            m_reportsAsked = 0;
            if (askReportForStart())
                return;
        }
        std::size_t bytes = replaceQueue ? target : pa_stream_writable_size(s);
        if (bytes == std::size_t(-1) || bytes < frameBytes)
            return;
        void* data = nullptr;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data)
            return;
        const int frames = int(bytes / frameBytes);
        const bool more = m_request.render(m_request.user, static_cast<float*>(data), frames);
        m_mic->copy(static_cast<const float*>(data), frames, replaceQueue, micPadsGain());
        m_starts.remember(static_cast<const float*>(data), frames, replaceQueue);
        toSpeakerLevel(static_cast<float*>(data), frames);
        pa_stream_write(s, data, std::size_t(frames) * frameBytes, nullptr, 0,
                        replaceQueue ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE);
        m_wanted = false;
        m_quietFrames = m_quiet && !more ? m_quietFrames + frames : 0;
        m_quiet = !more;
        m_silentFrames = more ? 0 : m_silentFrames + frames;
        m_soundSinceUnderrun += frames;
        if (m_targetMs > kTargetMs &&
            m_soundSinceUnderrun >= std::int64_t(kShrinkSeconds * m_request.rate))
            retarget(m_targetMs / 2);
        if (m_silentFrames >= std::int64_t(kIdleSeconds * m_request.rate)) {
            if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr))
                pa_operation_unref(op);
            m_corked = true;
            m_mic->setPadsResting(true);
        }
    }

    // Main loop thread, lock held. A press while other pads sound is mixed into the frames
    // queued for them that the sink has not taken yet, and those frames are written again in
    // their place (an absolute seek, to where the report says they begin). Which frames those
    // are, only the server knows: so the render waits for its report on the stream (a round
    // trip), and then for a report that leaves the sink holding its frames long enough for
    // ours to arrive. A frame the sink has already taken must not be replaced: the sink could
    // rewind its speakers, but not a recorder of its monitor (a streaming program taking the
    // desktop's sound) that has had the frame. The virtual microphone's stream holds a copy of
    // the same frames and is written over in step, so the press reaches it whole too; its
    // report is asked first, and the server answers in order.
    // Returns false when no report could be asked: the start is then appended at once, rather
    // than the stream waiting for a report that never comes.
    bool askReportForStart() noexcept {
        if (pa_stream* mic = m_mic->feed()) {
            if (pa_operation* op = pa_stream_update_timing_info(mic, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_gettimeofday(&m_reportAsked);
        pa_operation* op =
            pa_stream_update_timing_info(m_stream.get(), &PulseOutput::reportForStart, this);
        if (!op)
            return false;
        pa_operation_unref(op);
        m_awaitingReport = true;
        ++m_reportsAsked;
        return true;
    }

    static void reportForStart(pa_stream*, int success, void* user) noexcept {
        auto* self = static_cast<PulseOutput*>(user);
        self->m_awaitingReport = false;
        const Rewrite done = success ? self->writeStartsOverQueue() : Rewrite::Never;
        if (done == Rewrite::NotYet && self->m_reportsAsked < kMaxReports &&
            self->askReportForStart())
            return;
        // Carried out or given up: a start not written over the queue is appended to it.
        self->m_wanted = false;
        if (done == Rewrite::Written) {
            self->m_quiet = false;
            self->m_quietFrames = 0;
            self->m_silentFrames = 0;
        }
        self->writeWhatFits();
    }

    using Rewrite = StartRewrite::Verdict;

    // A stream's queue as its report, asked since m_reportAsked, tells.
    StartRewrite::Queue queueOf(pa_stream* stream) const noexcept {
        const pa_timing_info* t = pa_stream_get_timing_info(stream);
        StartRewrite::Report report;
        if (t && !t->write_index_corrupt && !t->read_index_corrupt &&
            pa_timeval_cmp(&t->timestamp, &m_reportAsked) >= 0) {
            timeval now{};
            pa_gettimeofday(&now);
            report.valid = true;
            report.playing = t->playing;
            report.writeIndex = std::uint64_t(std::max<std::int64_t>(t->write_index, 0));
            report.readIndex = std::uint64_t(std::max<std::int64_t>(t->read_index, 0));
            report.sinkUsec = t->sink_usec;
            report.sinceUsec =
                pa_timeval_cmp(&now, &t->timestamp) > 0 ? pa_timeval_diff(&now, &t->timestamp) : 0;
        }
        return StartRewrite::judge(report, kFrameBytes, kReportMarginUsec);
    }

    // Main loop thread, lock held, with the servers' fresh reports.
    Rewrite writeStartsOverQueue() noexcept {
        const StartRewrite::Queue speakers = queueOf(m_stream.get());
        if (speakers.verdict != Rewrite::Written)
            return speakers.verdict;
        std::int64_t frames = m_starts.rewritable(speakers.unread);
        pa_stream* toMic = m_mic->feed();
        StartRewrite::Queue mic;
        if (toMic) {
            mic = queueOf(toMic);
            if (mic.verdict != Rewrite::Written)
                return mic.verdict;
            frames = std::min({frames, mic.unread, m_mic->framesInStep()});
        }
        if (frames <= 0)
            return Rewrite::Never;
        float* rewrite = m_starts.copyLast(frames);
        if (!m_request.renderStarts(m_request.user, rewrite, int(frames)))
            return Rewrite::Never;
        const auto bytes = std::size_t(frames * kFrameBytes);
        // The history keeps the pads as rendered; each route gets them at its own level.
        if (toMic)
            m_mic->rewrite(rewrite, frames, micPadsGain(), (mic.end - frames) * kFrameBytes);
        float* routed = m_routed.data();
        std::copy(rewrite, rewrite + frames * 2, routed);
        toSpeakerLevel(routed, int(frames));
        pa_stream_write(m_stream.get(), routed, bytes, nullptr,
                        (speakers.end - frames) * kFrameBytes, PA_SEEK_ABSOLUTE);
        m_starts.commit(frames);
        return Rewrite::Written;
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
        auto* self = static_cast<PulseOutput*>(user);
        self->m_underflows.fetch_add(1, std::memory_order_relaxed);
        if (self->m_corked)
            return;
        if (self->m_targetMs < kMaxTargetMs)
            self->retarget(std::min(self->m_targetMs * 2, kMaxTargetMs));
        else
            self->m_soundSinceUnderrun = 0;
    }

    static void writeRequest(pa_stream*, std::size_t, void* user) noexcept {
        static_cast<PulseOutput*>(user)->writeWhatFits();
    }

    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                      void* user) noexcept {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
        auto* self = static_cast<PulseOutput*>(user);
        self->m_mic->apply(self->bufferAttr(self->m_targetMs));
        self->writeWhatFits();
    }

    OutputRequest m_request;
    EventFd m_wakeFd;
    // Destroyed in reverse: the stream and the context before the loop they run on.
    std::unique_ptr<pa_threaded_mainloop, pulse::MainloopDeleter> m_loop;
    std::unique_ptr<pa_context, pulse::ContextDeleter> m_context;
    std::unique_ptr<pa_stream, pulse::StreamDeleter> m_stream;
    pa_io_event* m_wakeEvent = nullptr;    // freed through the loop's api before the loop
    pa_time_event* m_yieldCheck = nullptr; // likewise
    bool m_relaysPipeWire = false;         // written before the output is handed over
    bool m_threadRunning = false;
    std::atomic<int> m_renderThread{0}; // see renderThread()
    int m_period = 0;
    std::atomic<int> m_contextState{PA_CONTEXT_UNCONNECTED};
    std::atomic<int> m_streamState{PA_STREAM_UNCONNECTED};
    std::atomic<bool> m_alive{false};
    std::atomic<std::uint64_t> m_underflows{0};
    std::atomic<bool> m_wakeWanted{false}; // set by wake(), taken by the next write
    // Main loop thread only:
    std::int64_t m_silentFrames = 0; // written since the mixer said nothing more is to come
    bool m_corked = false;
    bool m_wanted = false;          // woken, and the commands not rendered yet
    bool m_quiet = false;           // the last render said nothing more is to come
    std::int64_t m_quietFrames = 0; // written since then, all of them silence
    StartRewrite m_starts;          // the frames last written, to mix a start into
    std::vector<float> m_routed =   // a rewrite at the speakers' level
        std::vector<float>(std::size_t(m_starts.capacity()) * 2);
    bool m_awaitingReport = false;                   // a start waits for the server's report
    int m_reportsAsked = 0;                          // for that start
    timeval m_reportAsked{};                         // when the last one was asked
    int m_targetMs;                                  // the queue last asked for
    std::int64_t m_soundSinceUnderrun = 0;           // frames written since the queue last ran dry
    std::unique_ptr<PulseVirtualMic> m_mic;          // made once the context is ready
    std::unique_ptr<PulseMicrophones> m_microphones; // likewise
};

} // namespace

std::unique_ptr<AudioOutput> openPulseOutput(const OutputRequest& request) {
    return std::make_unique<PulseOutput>(request);
}

} // namespace media
