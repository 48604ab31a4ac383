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

// The virtual microphone "Tobermix" on a PulseAudio server (or pipewire-pulse): a null sink
// "Tobermix feed" whose monitor, remapped, is the source programs record, and a playback stream
// of ours into that sink that gets a copy of every block written to the speakers. Both modules
// carry our owner tag, so that what a crashed run left behind is recognised and unloaded at the
// next start.
//
// The passthrough is a record stream of ours on the user's microphone. Its frames wait in a short
// ring until the next block for the feed takes them, and are mixed into that block before the
// feed's limiter: the server adding the voice in the null sink instead would add it after the
// limiter, and loud pads with a loud voice would go past full scale. While the speakers' stream
// rests (corked), the feed's own requests are answered with the voice alone.
//
// Threading: made and destroyed with the PulseOutput that owns it, on the thread that owns that.
// setWish(), setVoiceGain() and state() may be called from any thread (atomics).
// cleanLeftovers() and unloadWaiting() run on the owner's thread without the main loop's lock,
// waiting for the server (bounded). Everything else runs on the main loop's thread with its lock
// held: apply() takes one step towards the wish (loads are asynchronous; each answer carries on),
// copy(), rewrite() and the feed's accessors are called from the speakers' write path, and the
// two streams' callbacks fill and empty the voice's ring. Those only use memory reserved
// beforehand or handed out by libpulse; argument strings and operations are made in apply()
// alone.
class PulseVirtualMic {
public:
    PulseVirtualMic(pa_threaded_mainloop* loop, pa_context* context,
                    const std::atomic<int>& contextState, int rate, std::int64_t historyFrames);
    ~PulseVirtualMic();
    PulseVirtualMic(const PulseVirtualMic&) = delete;
    PulseVirtualMic& operator=(const PulseVirtualMic&) = delete;

    // Any thread. The owner wakes the main loop afterwards, which calls apply().
    void setWish(const VirtualMicWish& wish) noexcept;
    // Any thread but the main loop's (it takes the loop's lock): the microphone the voice comes
    // from, by the server's name; empty for the default. The owner wakes the main loop
    // afterwards, and apply() takes the voice anew from there.
    void choose(const std::string& microphone);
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
    // The block just rendered for the speakers, for the microphone too, at the pads' level
    // `gain` and with the voice (see copy's comment in the source).
    void copy(const float* frames, int count, bool fromReadIndex, float gain) noexcept;
    // A start mixed into the last `count` frames copied: written over them, at byte `at` of the
    // feed, with the voice those frames already carried.
    void rewrite(const float* frames, std::int64_t count, float gain, std::int64_t at) noexcept;
    // Whether the speakers' stream is corked: the feed then asks for the voice by itself.
    void setPadsResting(bool resting) noexcept;
    // Any thread: the voice's level, applied as it is mixed.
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
    static void feedState(pa_stream* stream, void* user) noexcept;
    static void feedWanted(pa_stream* stream, std::size_t bytes, void* user) noexcept;
    void openVoice() noexcept;
    void closeVoice() noexcept;
    static void voiceState(pa_stream* stream, void* user) noexcept;
    static void voiceRead(pa_stream* stream, std::size_t bytes, void* user) noexcept;
    void keepVoice(const void* frames, std::int64_t count) noexcept;
    std::int64_t voiceStart() const noexcept; // the fill the voice starts from
    bool mixVoice(float* block, int count, std::int64_t distance, std::int64_t& again) noexcept;
    bool writeFeed(const float* frames, int count, pa_seek_mode_t seek, float gain,
                   std::int64_t again) noexcept;
    void feedVoiceAlone() noexcept;
    static void connectedClient(pa_context*, const pa_client_info* info, int eol,
                                void* user) noexcept;
    static void leftoverModule(pa_context* context, const pa_module_info* info, int eol,
                               void* user) noexcept;
    // The one place that chooses the microphone the voice comes from; its answer ends in
    // sourceListed(), which opens the voice through apply().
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
    Limiter m_limiter; // the feed's, for levels above unity and for the voice
    // The voice, main loop thread only. The ring holds what the microphone gave and no block
    // has taken yet, at most m_voiceHeld frames; the history holds, per frame, the voice each of
    // the last frames written to the feed carries (silence without one), so that frames written
    // again carry the same voice.
    std::unique_ptr<pa_stream, pulse::StreamDeleter> m_voice;
    bool m_voiceReady = false;
    bool m_padsResting = false;
    std::vector<float> m_voiceRing;
    std::int64_t m_voiceRead = 0;     // frames taken from the ring, ever
    std::int64_t m_voiceWrite = 0;    // frames put into it
    std::int64_t m_voiceHeld = 0;     // the most it keeps
    std::int64_t m_voiceLow = 0;      // its lowest fill since the last check
    std::int64_t m_voiceChecked = 0;  // frames taken since then
    bool m_voicePriming = true;       // ran dry: silent until it has a margin again
    std::int64_t m_voiceBlock = 0;    // the most the feed has asked of it at once
    std::int64_t m_voiceFragment = 0; // the most the microphone has given at once
    std::vector<float> m_voiceHistory;
    std::int64_t m_historyEnd = 0;  // frames written to it, ever
    std::vector<float> m_rewritten; // a rewrite's frames at the feed's level
    // The server's answers, filled on the main loop's thread into room reserved beforehand.
    std::vector<long> m_livePids;         // processes with a client connected
    pa_operation* m_lastUnload = nullptr; // of a leftover
    std::string m_defaultSource;          // the server's default source
    std::string m_sourceName;             // the microphone the voice comes from
    int m_sourceRank = -1;                // how m_sourceName was found (see sourceListed())
    std::string m_chosen;                 // the user's microphone; empty: the default
    bool m_chosenChanged = false;
};

} // namespace media
