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
}

PulseVirtualMic::~PulseVirtualMic() = default;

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
    if (!voice && m_loopbackModule != PA_INVALID_INDEX) {
        unload(m_loopbackModule);
        m_voiceLoaded.store(false, std::memory_order_release);
    }
    if (!voice)
        m_voiceFailed.store(false, std::memory_order_release);
    if (!send) {
        remove();
        m_failed = false;
        return;
    }
    if (m_failed)
        return;
    if (m_sinkModule == PA_INVALID_INDEX) {
        setState(VirtualMicState::Making);
        // Tabs and quotes would break the argument string; the owner tag has neither.
        const std::string args = "sink_name=" + m_sinkName + " rate=" + std::to_string(m_rate) +
                                 " channels=2 sink_properties='device.description=\"Tobermix "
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
    } else if (voice && m_loopbackModule != PA_INVALID_INDEX) {
        applyVoiceGain();
    } else if (voice && m_loopbackModule == PA_INVALID_INDEX && !m_voiceFailed.load()) {
        if (m_sourceName.empty()) {
            findVoice();
            return;
        }
        const std::string args = "source=\"" + m_sourceName + "\" sink=" + m_sinkName +
                                 " latency_msec=10 source_dont_move=true sink_dont_move=true"
                                 " sink_input_properties='media.name=\"Tobermix microphone "
                                 "passthrough\" " +
                                 ownerTag() + "'";
        m_sourceName.clear();
        load("module-loopback", args, &PulseVirtualMic::loopbackLoaded);
    }
}

// The voice comes from the default source when that is a microphone, else from the first source
// that is one; a loopback left to pick by itself would take whatever is the default, and with
// no microphone at all the server may make "Tobermix" itself the default: it would then record
// itself, and every sound in it would come round again for ever.
void PulseVirtualMic::findVoice() noexcept {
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
        if (isMicrophone(*info) &&
            (self->m_sourceName.empty() || self->m_defaultSource == info->name))
            self->m_sourceName.assign(info->name);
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

// The stream first, then the modules that carry it.
void PulseVirtualMic::remove() noexcept {
    m_ready.store(false, std::memory_order_release);
    if (m_feed) {
        pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
        m_feed.reset();
    }
    unload(m_loopbackModule);
    unload(m_sourceModule);
    unload(m_sinkModule);
    m_voiceLoaded.store(false, std::memory_order_release);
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

void PulseVirtualMic::loopbackLoaded(pa_context*, std::uint32_t index, void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    self->m_busy = false;
    self->m_loopbackModule = index;
    self->m_voiceGainSet = 1.0f; // a new loopback starts at unity
    if (index == PA_INVALID_INDEX)
        self->m_voiceFailed.store(true, std::memory_order_release);
    else
        self->m_voiceLoaded.store(true, std::memory_order_release);
    self->apply(self->m_feedAttr);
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
// further behind the speakers with every press.
void PulseVirtualMic::copy(const float* frames, int count, bool fromReadIndex,
                           float gain) noexcept {
    if (!m_ready.load(std::memory_order_relaxed))
        return;
    // Counted whole at once; a block cut short below breaks the run.
    m_framesInStep =
        std::min<std::int64_t>((fromReadIndex ? 0 : m_framesInStep) + count, m_historyFrames);
    pa_seek_mode_t seek = fromReadIndex ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
    pa_stream* feed = m_feed.get();
    std::size_t left = std::size_t(count) * kFrameBytes;
    const auto* from = reinterpret_cast<const std::uint8_t*>(frames);
    while (left > 0) {
        void* data = nullptr;
        std::size_t bytes = left;
        if (pa_stream_begin_write(feed, &data, &bytes) < 0 || !data) {
            m_framesInStep = 0;
            return;
        }
        bytes = std::min(bytes - bytes % kFrameBytes, left);
        if (bytes == 0) {
            pa_stream_cancel_write(feed);
            m_framesInStep = 0;
            return;
        }
        std::memcpy(data, from, bytes);
        if (gain != 1.0f) {
            auto* block = static_cast<float*>(data);
            const int n = int(bytes / kFrameBytes);
            for (int i = 0; i < n * 2; ++i)
                block[i] *= gain;
            if (gain > 1.0f || m_limiter.active())
                m_limiter.process(block, n);
        }
        pa_stream_write(feed, data, bytes, nullptr, 0, seek);
        seek = PA_SEEK_RELATIVE;
        from += bytes;
        left -= bytes;
    }
}

// The loopback's own input gets the voice's level: the server scales it, once.
void PulseVirtualMic::applyVoiceGain() noexcept {
    const float gain = m_voiceGain.load(std::memory_order_relaxed);
    if (gain == m_voiceGainSet)
        return;
    m_voiceGainSet = gain;
    if (pa_operation* op =
            pa_context_get_sink_input_info_list(m_context, &PulseVirtualMic::loopbackInput, this))
        pa_operation_unref(op);
}

void PulseVirtualMic::loopbackInput(pa_context* context, const pa_sink_input_info* info, int eol,
                                    void* user) noexcept {
    auto* self = static_cast<PulseVirtualMic*>(user);
    if (eol || !info || info->owner_module != self->m_loopbackModule)
        return;
    pa_cvolume volume;
    pa_cvolume_set(&volume, info->channel_map.channels,
                   pa_sw_volume_from_linear(double(self->m_voiceGainSet)));
    if (pa_operation* op =
            pa_context_set_sink_input_volume(context, info->index, &volume, nullptr, nullptr))
        pa_operation_unref(op);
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
        if (m_feed) {
            pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
            m_ready.store(false, std::memory_order_release);
            m_feed.reset();
        }
        for (std::uint32_t* index : {&m_loopbackModule, &m_sourceModule, &m_sinkModule}) {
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
    if (m_feed)
        pa_stream_set_state_callback(m_feed.get(), nullptr, nullptr);
}

} // namespace media
