// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/pulse_virtual_mic.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace media {

namespace {

// The tag every module of ours carries in its arguments, followed by the process id: modules
// whose process is gone were left by a crash and are unloaded at the next start.
constexpr const char* kOwnerKey = "tobermix.owner";
constexpr const char* kOwnerTag = "tobermix.owner=";
// The null sink the virtual microphone's stream plays into, followed by our process id: its
// monitor, remapped, is the microphone programs see. A sink of that name that is not ours is
// never taken for ours.
constexpr const char* kSinkPrefix = "tobermix_mic_sink_";
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// What the voice's record stream asks of the server at a time: small, so the voice is late by
// little, and large enough not to wake both processes every millisecond.
constexpr int kVoiceFragmentMs = 10;
// The voice's ring between the microphone and the feed. The microphone's clock runs a little
// faster or slower than the null sink's, and the microphone delivers in fragments while the feed
// takes blocks of its own size: the ring's fill swings by a fragment, and its low point drifts.
// Where that low point has stayed above kVoiceSlackMs for kVoiceCheckMs, the oldest frames go
// until it is kVoiceSpareMs, so the voice is never later than it needs to be. Run dry, the voice
// is silent until the ring holds the largest block the feed has taken at once plus kVoiceSpareMs
// (the next block must find it whole), with no frame played twice. The fill never exceeds
// kVoiceHeldMs, or what a fragment on top of that start holds if that is more, whatever happens
// (a feed that takes nothing for a while). The block counted is at most kVoiceBlockMs.
constexpr int kVoiceSpareMs = 5;
constexpr int kVoiceSlackMs = 10;
constexpr int kVoiceCheckMs = 500;
constexpr int kVoiceHeldMs = 30;
constexpr int kVoiceBlockMs = 30;
// Room for the ring, well past what it keeps.
constexpr int kVoiceRingMs = 250;

} // namespace

PulseVirtualMic::PulseVirtualMic(pa_threaded_mainloop* loop, pa_context* context,
                                 const std::atomic<int>& contextState, int rate,
                                 std::int64_t historyFrames)
    : m_loop(loop), m_context(context), m_contextState(contextState), m_rate(rate),
      m_historyFrames(historyFrames), m_sinkName(kSinkPrefix + std::to_string(getpid())) {
    // Filled by the server's answer on the main loop's thread, which must not allocate there.
    m_livePids.reserve(kMaxClients);
    m_sourceName.reserve(kMaxSourceName);
    m_defaultSource.reserve(kMaxSourceName);
    m_limiter.setSampleRate(rate);
    m_voiceRing.assign(std::size_t(rate) * kVoiceRingMs / 1000 * 2, 0.0f);
    m_voiceHistory.assign(std::size_t(std::max<std::int64_t>(historyFrames, 1)) * 2, 0.0f);
    m_rewritten.assign(m_voiceHistory.size(), 0.0f);
}

PulseVirtualMic::~PulseVirtualMic() = default;

void PulseVirtualMic::choose(const std::string& microphone) {
    pa_threaded_mainloop_lock(m_loop);
    if (microphone != m_chosen) {
        m_chosen = microphone;
        m_chosenChanged = true;
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseVirtualMic::setWish(const VirtualMicWish& wish) noexcept {
    m_wish.store((wish.send ? kSend : 0u) | (wish.passthrough ? kPassthrough : 0u),
                 std::memory_order_release);
}

VirtualMicState PulseVirtualMic::state() const noexcept {
    const unsigned wish = m_wish.load(std::memory_order_acquire);
    if (!(wish & kSend))
        return VirtualMicState::Off;
    const auto state = VirtualMicState(m_state.load(std::memory_order_acquire));
    if (state == VirtualMicState::Ready && (wish & kPassthrough)) {
        if (m_voiceFailed.load(std::memory_order_acquire))
            return VirtualMicState::VoiceMissing;
        if (!m_voiceLoaded.load(std::memory_order_acquire))
            return VirtualMicState::Making;
    }
    return state == VirtualMicState::Off ? VirtualMicState::Making : state;
}

std::string PulseVirtualMic::ownerTag() const {
    return kOwnerTag + std::to_string(getpid());
}

void PulseVirtualMic::setState(VirtualMicState state) noexcept {
    m_state.store(int(state), std::memory_order_release);
}

pa_stream* PulseVirtualMic::feed() const noexcept {
    return m_ready.load(std::memory_order_relaxed) ? m_feed.get() : nullptr;
}

// A module is a leftover when no client of the server speaks for its owner's process: a killed
// program's connection closes with it, at once, while its process may linger unreaped for a
// while (and its number may even be taken by another process later). Another instance that runs
// is connected, so its modules stay.
void PulseVirtualMic::cleanLeftovers() {
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* clients =
        pa_context_get_client_info_list(m_context, &PulseVirtualMic::connectedClient, this);
    pa_threaded_mainloop_unlock(m_loop);
    pulse::waitOperation(m_loop, clients, m_contextState);
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* modules =
        pa_context_get_module_info_list(m_context, &PulseVirtualMic::leftoverModule, this);
    pa_threaded_mainloop_unlock(m_loop);
    pulse::waitOperation(m_loop, modules, m_contextState);
    // Gone before ours are loaded, so that ours get their names (a second "Tobermix" would be
    // renamed by the server).
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* last = std::exchange(m_lastUnload, nullptr);
    pa_threaded_mainloop_unlock(m_loop);
    pulse::waitOperation(m_loop, last, m_contextState);
    m_livePids.clear();
}

void PulseVirtualMic::connectedClient(pa_context*, const pa_client_info* info, int eol,
                                      void* user) noexcept {
    if (eol || !info || !info->proplist)
        return;
    if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
        auto* self = static_cast<PulseVirtualMic*>(user);
        if (self->m_livePids.size() < self->m_livePids.capacity())
            self->m_livePids.push_back(std::strtol(pid, nullptr, 10));
    }
}

void PulseVirtualMic::leftoverModule(pa_context* context, const pa_module_info* info, int eol,
                                     void* user) noexcept {
    if (eol || !info || !info->argument)
        return;
    const char* tag = std::strstr(info->argument, kOwnerTag);
    if (!tag)
        return;
    auto* self = static_cast<PulseVirtualMic*>(user);
    const long pid = std::strtol(tag + std::strlen(kOwnerTag), nullptr, 10);
    if (pid == long(getpid()) ||
        std::find(self->m_livePids.begin(), self->m_livePids.end(), pid) != self->m_livePids.end())
        return;
    if (pa_operation* op = pa_context_unload_module(context, info->index, nullptr, nullptr)) {
        if (self->m_lastUnload)
            pa_operation_unref(self->m_lastUnload);
        self->m_lastUnload = op;
    }
}

void PulseVirtualMic::apply(const pa_buffer_attr& feedAttr) noexcept {
    m_feedAttr = feedAttr;
    if (m_busy || m_closing)
        return;
    const unsigned wish = m_wish.load(std::memory_order_acquire);
    const bool send = wish & kSend;
    const bool voice = send && (wish & kPassthrough);
    if (!voice || m_chosenChanged) {
        // Off, or another microphone chosen: the voice is taken anew, by the same rules.
        m_chosenChanged = false;
        closeVoice();
        m_voiceFailed.store(false, std::memory_order_release);
        m_sourceName.clear();
    }
    if (!send) {
        remove();
        m_failed = false;
        return;
    }
    if (m_failed)
        return;
    if (m_sinkModule == PA_INVALID_INDEX) {
        setState(VirtualMicState::Making);
        // Tabs and quotes would break the argument string; the owner tag has neither. Float
        // samples: what the feed carries reaches the recorder as it was limited, neither
        // rounded to 16 bits nor clipped by a conversion.
        const std::string args = "sink_name=" + m_sinkName + " rate=" + std::to_string(m_rate) +
                                 " format=float32le channels=2"
                                 " sink_properties='device.description=\"Tobermix "
                                 "feed\" " +
                                 ownerTag() + "'";
        load("module-null-sink", args, &PulseVirtualMic::sinkLoaded);
    } else if (m_sourceModule == PA_INVALID_INDEX) {
        const std::string args =
            "master=" + m_sinkName + ".monitor" + " source_name=" + kVirtualMicName +
            " source_properties='device.description=" + kVirtualMicDescription + " " + ownerTag() +
            "'";
        load("module-remap-source", args, &PulseVirtualMic::sourceLoaded);
    } else if (!m_feed) {
        openFeed(m_feedAttr);
    } else if (voice && !m_voice && !m_voiceFailed.load()) {
        if (m_sourceName.empty()) {
            findVoice();
            return;
        }
        openVoice();
        m_sourceName.clear();
    }
}

// The voice comes from the microphone the user chose while it is there, else from the default
// source when that is a microphone, else from the first source that is one; a record stream left
// to the server's choice would take whatever is the default, and with no microphone at all the
// server may make "Tobermix" itself the default: it would then record itself, and every sound in
// it would come round again for ever.
void PulseVirtualMic::findVoice() noexcept {
    m_sourceRank = -1;
    pa_operation* op = pa_context_get_server_info(m_context, &PulseVirtualMic::serverKnown, this);
    if (!op) {
        m_voiceFailed.store(true, std::memory_order_release);
        return;
    }
    m_busy = true;
    pa_operation_unref(op);
}

void PulseVirtualMic::serverKnown(pa_context* context, const pa_server_info* info,
                                  void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    self->m_defaultSource.clear();
    if (info && info->default_source_name)
        self->m_defaultSource.append(
            info->default_source_name,
            std::min(std::strlen(info->default_source_name), kMaxSourceName));
    pa_operation* op =
        pa_context_get_source_info_list(context, &PulseVirtualMic::sourceListed, self);
    if (!op) {
        self->m_busy = false;
        self->m_voiceFailed.store(true, std::memory_order_release);
        return;
    }
    pa_operation_unref(op);
}

bool PulseVirtualMic::isMicrophone(const pa_source_info& source) noexcept {
    if (!source.name || source.monitor_of_sink != PA_INVALID_INDEX)
        return false;
    if (std::strncmp(source.name, kVirtualMicName, std::strlen(kVirtualMicName)) == 0)
        return false;
    if (source.proplist && pa_proplist_contains(source.proplist, kOwnerKey) == 1)
        return false;
    return std::strlen(source.name) <= kMaxSourceName;
}

void PulseVirtualMic::sourceListed(pa_context*, const pa_source_info* info, int eol,
                                   void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    if (eol < 0 || (!eol && !info)) {
        self->m_sourceName.clear();
        eol = 1;
    }
    if (!eol) {
        if (!isMicrophone(*info))
            return;
        const int rank = self->m_chosen == info->name          ? 2
                         : self->m_defaultSource == info->name ? 1
                                                               : 0;
        if (rank > self->m_sourceRank) {
            self->m_sourceName.assign(info->name);
            self->m_sourceRank = rank;
        }
        return;
    }
    self->m_busy = false;
    if (self->m_sourceName.empty())
        self->m_voiceFailed.store(true, std::memory_order_release);
    self->apply(self->m_feedAttr);
}

void PulseVirtualMic::load(const char* module, const std::string& args,
                           pa_context_index_cb_t done) noexcept {
    pa_operation* op = pa_context_load_module(m_context, module, args.c_str(), done, this);
    if (!op) {
        m_failed = true;
        setState(VirtualMicState::Refused);
        return;
    }
    m_busy = true;
    pa_operation_unref(op);
}

void PulseVirtualMic::unload(std::uint32_t& index) noexcept {
    if (index == PA_INVALID_INDEX)
        return;
    if (pa_operation* op = pa_context_unload_module(m_context, index, nullptr, nullptr))
        pa_operation_unref(op);
    index = PA_INVALID_INDEX;
}

// The streams first, then the modules that carry them.
void PulseVirtualMic::remove() noexcept {
    closeVoice();
    m_ready.store(false, std::memory_order_release);
    if (m_feed) {
        pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
        pa_stream_set_write_callback(m_feed.get(), nullptr, nullptr);
        m_feed.reset();
    }
    unload(m_sourceModule);
    unload(m_sinkModule);
    setState(VirtualMicState::Off);
}

void PulseVirtualMic::sinkLoaded(pa_context*, std::uint32_t index, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    self->m_busy = false;
    self->m_sinkModule = index;
    self->afterLoad(index);
}

void PulseVirtualMic::sourceLoaded(pa_context*, std::uint32_t index, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    self->m_busy = false;
    self->m_sourceModule = index;
    self->afterLoad(index);
}

void PulseVirtualMic::afterLoad(std::uint32_t index) noexcept {
    if (index == PA_INVALID_INDEX) {
        remove();
        m_failed = true;
        setState(VirtualMicState::Refused);
        return;
    }
    apply(m_feedAttr);
}

void PulseVirtualMic::openFeed(const pa_buffer_attr& attr) noexcept {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_feed.reset(
        pa_stream_new_with_proplist(m_context, "Tobermix microphone feed", &spec, &map, props));
    pa_proplist_free(props);
    if (!m_feed) {
        afterLoad(PA_INVALID_INDEX);
        return;
    }
    pa_stream_set_state_callback(m_feed.get(), &PulseVirtualMic::feedState, this);
    pa_stream_set_write_callback(m_feed.get(), &PulseVirtualMic::feedWanted, this);
    // After running dry it waits for a full queue again, losing nothing. No moving: the copy
    // belongs in our sink and nowhere else.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(m_feed.get(), m_sinkName.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0)
        afterLoad(PA_INVALID_INDEX);
}

void PulseVirtualMic::feedState(pa_stream* stream, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        self->m_framesInStep = 0;
        self->m_ready.store(true, std::memory_order_release);
        self->setState(VirtualMicState::Ready);
        self->apply(self->m_feedAttr);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        self->m_ready.store(false, std::memory_order_release);
        self->setState(VirtualMicState::Refused);
        self->m_failed = true;
    }
}

// Written whole, even beyond the stream's target (the null sink takes it at the same pace, and a
// frame dropped would be a click), from the server's own pool. A block the speakers get from
// their read index on, over queued silence, goes to the microphone's read index too: appended
// there instead, it would leave that silence queued ahead of it, and the microphone would fall
// further behind the speakers with every press. The frames it replaces carried the voice,
// though: the block carries that voice again, from the history, and the ring's voice after it,
// so the voice goes on without a skip. How much was queued, libpulse's count of what the server
// still asks for tells to within one request; the middle of that is taken.
void PulseVirtualMic::copy(const float* frames, int count, bool fromReadIndex,
                           float gain) noexcept {
    if (!m_ready.load(std::memory_order_relaxed))
        return;
    std::int64_t again = 0;
    if (fromReadIndex) {
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_feed.get());
        const std::size_t asked = pa_stream_writable_size(m_feed.get());
        if (attr && asked != std::size_t(-1))
            again = (std::int64_t(attr->tlength) - std::int64_t(asked) -
                     std::int64_t(attr->minreq / 2)) /
                    std::int64_t(kFrameBytes);
    }
    // Counted whole at once; a block cut short below breaks the run.
    m_framesInStep =
        std::min<std::int64_t>((fromReadIndex ? 0 : m_framesInStep) + count, m_historyFrames);
    if (!writeFeed(frames, count, fromReadIndex ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE, gain,
                   again))
        m_framesInStep = 0;
}

// Null `frames` writes the voice alone.
bool PulseVirtualMic::writeFeed(const float* frames, int count, pa_seek_mode_t seek, float gain,
                                std::int64_t again) noexcept {
    again = std::clamp<std::int64_t>(
        again, 0, std::min(std::int64_t(m_voiceHistory.size() / 2), m_historyEnd));
    const std::int64_t distance = again;
    pa_stream* feed = m_feed.get();
    std::size_t left = std::size_t(count) * kFrameBytes;
    const auto* from = reinterpret_cast<const std::uint8_t*>(frames);
    while (left > 0) {
        void* data = nullptr;
        std::size_t bytes = left;
        if (pa_stream_begin_write(feed, &data, &bytes) < 0 || !data)
            return false;
        bytes = std::min(bytes - bytes % kFrameBytes, left);
        if (bytes == 0) {
            pa_stream_cancel_write(feed);
            return false;
        }
        auto* block = static_cast<float*>(data);
        const int n = int(bytes / kFrameBytes);
        if (from) {
            std::memcpy(data, from, bytes);
            from += bytes;
            if (gain != 1.0f)
                for (int i = 0; i < n * 2; ++i)
                    block[i] *= gain;
        } else {
            std::memset(data, 0, bytes);
        }
        const bool voiced = mixVoice(block, n, distance, again);
        // Pads within full scale at unity have passed the speakers' limiter already, and pass
        // this one unchanged: the limiter only runs where something could go past.
        if (voiced || gain > 1.0f || m_limiter.active())
            m_limiter.process(block, n);
        pa_stream_write(feed, data, bytes, nullptr, 0, seek);
        seek = PA_SEEK_RELATIVE;
        left -= bytes;
    }
    return true;
}

// Adds to `count` frames the voice at its level: while `again` lasts, the voice the frames they
// replace carried, which the history holds `distance` frames back; then the ring's, as far as it
// reaches. Notes what each frame now carries in the history. Returns whether any voice was added.
bool PulseVirtualMic::mixVoice(float* block, int count, std::int64_t distance,
                               std::int64_t& again) noexcept {
    const auto historySize = std::int64_t(m_voiceHistory.size() / 2);
    const auto ringSize = std::int64_t(m_voiceRing.size() / 2);
    const float level = m_voiceGain.load(std::memory_order_relaxed);
    const bool live = m_voiceReady;
    bool voiced = false;
    if (live) {
        const std::int64_t wanted = count - std::min<std::int64_t>(again, count);
        m_voiceBlock =
            std::clamp(wanted, m_voiceBlock, std::int64_t(m_rate) * kVoiceBlockMs / 1000);
        if (m_voicePriming && m_voiceWrite - m_voiceRead >= voiceStart())
            m_voicePriming = false;
    }
    for (int i = 0; i < count; ++i) {
        float left = 0.0f;
        float right = 0.0f;
        if (again > 0) {
            // Read before the same slot may be written below (a distance of the whole history).
            const std::int64_t at = (m_historyEnd - distance) % historySize;
            --again;
            left = m_voiceHistory[std::size_t(at * 2)];
            right = m_voiceHistory[std::size_t(at * 2 + 1)];
        } else if (live && !m_voicePriming) {
            if (m_voiceRead < m_voiceWrite) {
                const std::int64_t at = m_voiceRead++ % ringSize;
                left = m_voiceRing[std::size_t(at * 2)] * level;
                right = m_voiceRing[std::size_t(at * 2 + 1)] * level;
            } else {
                m_voicePriming = true;
            }
        }
        if (left != 0.0f || right != 0.0f) {
            block[i * 2] += left;
            block[i * 2 + 1] += right;
            voiced = true;
        }
        const std::int64_t at = m_historyEnd++ % historySize;
        m_voiceHistory[std::size_t(at * 2)] = left;
        m_voiceHistory[std::size_t(at * 2 + 1)] = right;
    }
    if (live && !m_voicePriming) {
        m_voiceLow = std::min(m_voiceLow, m_voiceWrite - m_voiceRead);
        m_voiceChecked += count;
        if (m_voiceChecked >= std::int64_t(m_rate) * kVoiceCheckMs / 1000) {
            if (m_voiceLow > std::int64_t(m_rate) * kVoiceSlackMs / 1000)
                m_voiceRead += m_voiceLow - std::int64_t(m_rate) * kVoiceSpareMs / 1000;
            m_voiceLow = ringSize;
            m_voiceChecked = 0;
        }
    }
    return voiced;
}

void PulseVirtualMic::rewrite(const float* frames, std::int64_t count, float gain,
                              std::int64_t at) noexcept {
    if (!m_ready.load(std::memory_order_relaxed))
        return;
    const auto historySize = std::int64_t(m_voiceHistory.size() / 2);
    count = std::min({count, historySize, m_historyEnd});
    if (count <= 0)
        return;
    const std::int64_t first = m_historyEnd - count;
    float* out = m_rewritten.data();
    bool voiced = false;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t h = (first + i) % historySize;
        const float left = m_voiceHistory[std::size_t(h * 2)];
        const float right = m_voiceHistory[std::size_t(h * 2 + 1)];
        voiced = voiced || left != 0.0f || right != 0.0f;
        out[i * 2] = frames[i * 2] * gain + left;
        out[i * 2 + 1] = frames[i * 2 + 1] * gain + right;
    }
    if (voiced || gain > 1.0f || m_limiter.active())
        m_limiter.process(out, int(count));
    pa_stream_write(m_feed.get(), out, std::size_t(count) * kFrameBytes, nullptr, at,
                    PA_SEEK_ABSOLUTE);
}

void PulseVirtualMic::setPadsResting(bool resting) noexcept {
    m_padsResting = resting;
    if (resting)
        feedVoiceAlone();
}

// While the speakers' stream is corked nothing is copied, and the feed's requests are answered
// with the voice alone, so the voice goes on while no pad sounds. Those frames are not the
// speakers': no start is written over them.
void PulseVirtualMic::feedVoiceAlone() noexcept {
    if (!m_padsResting || !m_voiceReady || !m_ready.load(std::memory_order_relaxed))
        return;
    const std::size_t asked = pa_stream_writable_size(m_feed.get());
    if (asked == std::size_t(-1) || asked < kFrameBytes)
        return;
    m_framesInStep = 0;
    writeFeed(nullptr, int(asked / kFrameBytes), PA_SEEK_RELATIVE, 1.0f, 0);
}

void PulseVirtualMic::feedWanted(pa_stream*, std::size_t, void* user) noexcept {
    static_cast<PulseVirtualMic*>(user)->feedVoiceAlone();
}

void PulseVirtualMic::openVoice() noexcept {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    m_voice.reset(pa_stream_new(m_context, "Tobermix microphone passthrough", &spec, &map));
    if (!m_voice) {
        m_voiceFailed.store(true, std::memory_order_release);
        return;
    }
    pa_stream_set_state_callback(m_voice.get(), &PulseVirtualMic::voiceState, this);
    pa_stream_set_read_callback(m_voice.get(), &PulseVirtualMic::voiceRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(std::int64_t(m_rate) * kVoiceFragmentMs / 1000 * kFrameBytes);
    // No moving: the voice comes from the microphone chosen, or from none (a microphone that
    // goes ends the stream, and the window says the voice is missing).
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_voice.get(), m_sourceName.c_str(), &attr, flags) < 0) {
        closeVoice();
        m_voiceFailed.store(true, std::memory_order_release);
    }
}

void PulseVirtualMic::closeVoice() noexcept {
    if (m_voice) {
        pa_stream_set_state_callback(m_voice.get(), nullptr, nullptr);
        pa_stream_set_read_callback(m_voice.get(), nullptr, nullptr);
        m_voice.reset();
    }
    m_voiceReady = false;
    m_voiceRead = m_voiceWrite = 0;
    m_voiceLoaded.store(false, std::memory_order_release);
}

void PulseVirtualMic::voiceState(pa_stream* stream, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        const auto ringSize = std::int64_t(self->m_voiceRing.size() / 2);
        std::int64_t held = std::int64_t(self->m_rate) * kVoiceHeldMs / 1000;
        if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream))
            held = std::max(held, 2 * std::int64_t(attr->fragsize / kFrameBytes));
        self->m_voiceHeld = std::min(held, ringSize);
        self->m_voiceRead = self->m_voiceWrite = 0;
        self->m_voiceLow = ringSize;
        self->m_voiceChecked = 0;
        self->m_voicePriming = true;
        self->m_voiceBlock = 0;
        self->m_voiceFragment = 0;
        self->m_voiceReady = true;
        self->m_voiceLoaded.store(true, std::memory_order_release);
        self->feedVoiceAlone();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        self->m_voiceReady = false;
        self->m_voiceLoaded.store(false, std::memory_order_release);
        self->m_voiceFailed.store(true, std::memory_order_release);
    }
}

void PulseVirtualMic::voiceRead(pa_stream* stream, std::size_t, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) is what the microphone did not deliver: nothing to keep.
        if (data)
            self->keepVoice(data, std::int64_t(bytes / kFrameBytes));
        pa_stream_drop(stream);
    }
}

std::int64_t PulseVirtualMic::voiceStart() const noexcept {
    return m_voiceBlock + std::int64_t(m_rate) * kVoiceSpareMs / 1000;
}

void PulseVirtualMic::keepVoice(const void* frames, std::int64_t count) noexcept {
    const auto ringSize = std::int64_t(m_voiceRing.size() / 2);
    const auto* from = static_cast<const std::uint8_t*>(frames);
    if (count > ringSize) {
        from += std::size_t(count - ringSize) * kFrameBytes;
        count = ringSize;
    }
    // A fragment larger than the server granted (a source that delivers its own blocks) makes
    // room for itself on top of a start.
    m_voiceFragment = std::max(m_voiceFragment, count);
    m_voiceHeld = std::min(std::max(m_voiceHeld, voiceStart() + m_voiceFragment), ringSize);
    while (count > 0) {
        const std::int64_t at = m_voiceWrite % ringSize;
        const std::int64_t n = std::min(count, ringSize - at);
        std::memcpy(&m_voiceRing[std::size_t(at * 2)], from, std::size_t(n) * kFrameBytes);
        from += std::size_t(n) * kFrameBytes;
        m_voiceWrite += n;
        count -= n;
    }
    m_voiceRead = std::max(m_voiceRead, m_voiceWrite - m_voiceHeld);
}

void PulseVirtualMic::unloadWaiting() noexcept {
    pa_threaded_mainloop_lock(m_loop);
    m_closing = true; // no new loads from here on
    pa_threaded_mainloop_unlock(m_loop);
    // A module still loading must be known before it can be unloaded.
    const auto deadline = std::chrono::steady_clock::now() + pulse::kOpenTimeout;
    while (m_busy.load() && PA_CONTEXT_IS_GOOD(pa_context_state_t(m_contextState.load())) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* last = nullptr;
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        closeVoice();
        if (m_feed) {
            pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
            pa_stream_set_write_callback(m_feed.get(), nullptr, nullptr);
            m_ready.store(false, std::memory_order_release);
            m_feed.reset();
        }
        for (std::uint32_t* index : {&m_sourceModule, &m_sinkModule}) {
            if (*index == PA_INVALID_INDEX)
                continue;
            if (last)
                pa_operation_unref(last);
            last = pa_context_unload_module(m_context, *index, nullptr, nullptr);
            *index = PA_INVALID_INDEX;
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The server answers in order: the last unload done means all are.
    pulse::waitOperation(m_loop, last, m_contextState);
}

void PulseVirtualMic::detach() noexcept {
    if (m_feed) {
        pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
        pa_stream_set_write_callback(m_feed.get(), nullptr, nullptr);
    }
    if (m_voice) {
        pa_stream_set_state_callback(m_voice.get(), nullptr, nullptr);
        pa_stream_set_read_callback(m_voice.get(), nullptr, nullptr);
    }
}

} // namespace media
