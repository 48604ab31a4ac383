// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/audio_output.h"
#include "media/output/limiter.h"
#include "media/output/pulse_support.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// The virtual microphone "Tobermix" on a PulseAudio server (or pipewire-pulse), made of modules:
// a null sink "Tobermix feed" whose monitor, remapped, is the source programs record; a playback
// stream of ours into that sink that gets a copy of every block written to the speakers; and,
// for the passthrough, a loopback module from the user's microphone into the same sink, so the
// voice reaches the microphone only. Every module carries our owner tag, so that what a crashed
// run left behind is recognised and unloaded at the next start.
//
// Threading: made and destroyed with the PulseOutput that owns it, on the thread that owns that.
// setWish() and state() may be called from any thread (atomics). cleanLeftovers() and
// unloadWaiting() run on the owner's thread without the main loop's lock, waiting for the server
// (bounded). Everything else runs on the main loop's thread with its lock held: apply() takes one
// step towards the wish (loads are asynchronous; each answer carries on), copy() and the
// rewrite's accessors are called from the speakers' write path. copy() only fills memory libpulse
// hands out from its pool; argument strings and operations are made in apply() alone.
class PulseVirtualMic {
public:
    PulseVirtualMic(pa_threaded_mainloop* loop, pa_context* context,
                    const std::atomic<int>& contextState, int rate, std::int64_t historyFrames);
    ~PulseVirtualMic();
    PulseVirtualMic(const PulseVirtualMic&) = delete;
    PulseVirtualMic& operator=(const PulseVirtualMic&) = delete;

    // Any thread. The owner wakes the main loop afterwards, which calls apply().
    void setWish(const VirtualMicWish& wish) noexcept;
    VirtualMicState state() const noexcept;

    // Owner's thread, context ready, before anything else: unloads modules of ours whose owner
    // is gone.
    void cleanLeftovers();
    // Owner's thread, at the end: unloads our modules and waits for the server to have done so,
    // so nothing of ours outlives the program.
    void unloadWaiting() noexcept;
    // With the main loop stopped: no callback into a dying object.
    void detach() noexcept;

    // Main loop thread, lock held. `feedAttr` is what the feed stream asks of the server: the
    // speakers' queue, for the same reason.
    void apply(const pa_buffer_attr& feedAttr) noexcept;
    // The block just rendered for the speakers, for the microphone too (see copy's comment in
    // the source).
    void copy(const float* frames, int count, bool fromReadIndex, float gain) noexcept;
    // Any thread: the voice's level, which the server applies to the loopback (apply() hands
    // it on).
    void setVoiceGain(float gain) noexcept { m_voiceGain.store(gain, std::memory_order_relaxed); }
    // The feed stream while it takes frames, else null; and how many of the last frames written
    // to it were copied without a gap (what a start may be written over).
    pa_stream* feed() const noexcept;
    std::int64_t framesInStep() const noexcept { return m_framesInStep; }

    // A source the voice may come from: a device's or a program's, but not a monitor (the
    // speakers' sound) and nothing of any Tobermix.
    static bool isMicrophone(const pa_source_info& source) noexcept;

private:
    static constexpr unsigned kSend = 1;
    static constexpr unsigned kPassthrough = 2;

    std::string ownerTag() const;
    void setState(VirtualMicState state) noexcept;
    void load(const char* module, const std::string& args, pa_context_index_cb_t done) noexcept;
    void unload(std::uint32_t& index) noexcept;
    void remove() noexcept;
    void openFeed(const pa_buffer_attr& attr) noexcept;
    void afterLoad(std::uint32_t index) noexcept;
    static void sinkLoaded(pa_context*, std::uint32_t index, void* user) noexcept;
    static void sourceLoaded(pa_context*, std::uint32_t index, void* user) noexcept;
    static void loopbackLoaded(pa_context*, std::uint32_t index, void* user) noexcept;
    static void feedState(pa_stream* stream, void* user) noexcept;
    void applyVoiceGain() noexcept;
    static void loopbackInput(pa_context* context, const pa_sink_input_info* info, int eol,
                              void* user) noexcept;
    static void connectedClient(pa_context*, const pa_client_info* info, int eol,
                                void* user) noexcept;
    static void leftoverModule(pa_context* context, const pa_module_info* info, int eol,
                               void* user) noexcept;
    void findVoice() noexcept;
    static void serverKnown(pa_context* context, const pa_server_info* info, void* user) noexcept;
    static void sourceListed(pa_context*, const pa_source_info* info, int eol, void* user) noexcept;

    static constexpr std::size_t kMaxClients = 512;
    static constexpr std::size_t kMaxSourceName = 512;

    pa_threaded_mainloop* m_loop;
    pa_context* m_context;
    const std::atomic<int>& m_contextState;
    const int m_rate;
    const std::int64_t m_historyFrames;
    const std::string m_sinkName;
    pa_buffer_attr m_feedAttr{}; // as apply() was last told
    std::unique_ptr<pa_stream, pulse::StreamDeleter> m_feed;
    std::uint32_t m_sinkModule = PA_INVALID_INDEX;
    std::uint32_t m_sourceModule = PA_INVALID_INDEX;
    std::uint32_t m_loopbackModule = PA_INVALID_INDEX;
    std::atomic<bool> m_busy{false}; // a module is loading
    bool m_failed = false;           // until the wish is withdrawn
    bool m_closing = false;
    std::atomic<bool> m_ready{false};
    std::int64_t m_framesInStep = 0;
    std::atomic<unsigned> m_wish{0};
    std::atomic<int> m_state{int(VirtualMicState::Off)};
    std::atomic<bool> m_voiceLoaded{false};
    std::atomic<bool> m_voiceFailed{false};
    std::atomic<float> m_voiceGain{1.0f};
    float m_voiceGainSet = 1.0f; // what the loopback was last given
    Limiter m_limiter;           // copy() only, for levels above unity
    // The server's answers, filled on the main loop's thread into room reserved beforehand.
    std::vector<long> m_livePids;         // processes with a client connected
    pa_operation* m_lastUnload = nullptr; // of a leftover
    std::string m_defaultSource;          // the server's default source
    std::string m_sourceName;             // the microphone the voice comes from
};

} // namespace media
