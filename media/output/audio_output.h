// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/limiter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace media {

// Renders `frames` interleaved stereo float frames into out. Runs on the output's real-time
// thread: it must do arithmetic only (see Mixer). Returns false when every later period would
// be silence until new commands arrive (announced by AudioOutput::wake): an output may then
// stop asking for periods.
using RenderFunction = bool (*)(void* user, float* out, int frames) noexcept;

// What the engine asks of every output: float32 stereo at `rate`, about `periodFrames` frames
// per callback, rendered by `render`.
//
// An output that can replace frames it has handed over but the server has not played yet may
// call `renderStarts` (same thread, same rules) on a copy of them when woken: it carries out
// the waiting commands and mixes the sounds they start into those frames, so a press while
// other pads sound need not wait behind them. It returns false when it changed nothing; the
// commands are carried out all the same, and the next render plays what they started.
struct OutputRequest {
    int rate = 48000;
    int periodFrames = 128;
    RenderFunction render = nullptr;
    RenderFunction renderStarts = nullptr;
    void* user = nullptr;
    // Set when no output is forced: a PulseAudio output whose server is PipeWire's own relay
    // (pipewire-pulse) gives way once PipeWire itself answers (it turns not alive, and the
    // engine opens native PipeWire in its place).
    bool yieldToPipeWire = false;
};

// After this long without sound an output stops asking for audio until woken.
inline constexpr double kOutputIdleSeconds = 5.0;

// The kinds of output, in the order they are tried when none is forced.
enum class OutputKind { PipeWire, Pulse, Sdl };

const char* outputKindName(OutputKind kind) noexcept;

// What other programs are offered: the virtual microphone "Tobermix", carrying the pads' mix
// and, with `passthrough`, the user's own microphone (never sent to the speakers).
struct VirtualMicWish {
    VirtualMicWish(bool sendPads = false, bool withPassthrough = false, std::string from = {})
        : send(sendPads), passthrough(withPassthrough), microphone(std::move(from)) {}
    bool send;
    bool passthrough;
    // The server's name of the microphone the voice comes from; empty: the desktop's default.
    // One that is not there (unplugged) leaves the voice on the default.
    std::string microphone;
    bool operator==(const VirtualMicWish&) const = default;
};

// A microphone the server offers, for the user to choose the voice's: the server's name for
// it, kept in the settings, and the description the desktop shows.
struct Microphone {
    std::string name;
    std::string description;
    bool operator==(const Microphone&) const = default;
};

// The levels of the routes out, as gains (1 is 0 dB), which the user sets in Options.
struct OutputLevels {
    float speakers = 1.0f; // the pads on the speakers
    float micPads = 1.0f;  // the pads on "Tobermix"
    float voice = 1.0f;    // the user's microphone on "Tobermix"
    bool micOnly = false;  // the pads on "Tobermix" only: the speakers stay silent
    bool operator==(const OutputLevels&) const = default;
};

// A level in decibels as a gain.
float gainFromDb(double db) noexcept;

// What became of the virtual microphone an output was asked for.
enum class VirtualMicState {
    Off,          // not asked for
    Making,       // asked for; the server has not answered yet
    Ready,        // programs can record "Tobermix"
    VoiceMissing, // ready with the pads, but the user's microphone cannot be captured
    Unsupported,  // this output cannot make one (SDL)
    Refused,      // the server refused to make it
    NoServer,     // no sound output is open at all
};

// Names of the virtual microphone as other programs see it.
inline constexpr const char* kVirtualMicName = "tobermix_mic";
inline constexpr const char* kVirtualMicDescription = "Tobermix";

// One open connection to a sound output that pulls audio from a RenderFunction.
//
// What every output does, so that the kinds differ only in how their server is spoken to:
// - It opens within about a second whatever the server does, or throws MediaError ("Cannot open
//   the sound output: " and the server's reason).
// - It renders on a thread of its own, which it names (renderThread()) so that the engine can
//   ask for real-time priority for it, from the kernel or else from RealtimeKit (see
//   raiseToRealtime()). Where neither grants it, or where even that is not enough (a virtual
//   machine's cores are taken from it whatever its threads' priority), the buffering of the
//   server outputs carries the sound: each asks its server for what a quiet machine needs, for
//   more after the server missed our frames, and gives the extra back after a calm while. SDL's
//   drivers keep buffers of their own.
// - The two server outputs stop asking for audio after kOutputIdleSeconds of silence (a corked
//   stream, an inactive node), so a program waiting between shows costs nothing; wake()
//   resumes them at once, and a start is not queued behind what the server holds: it is
//   written over it (PulseAudio) or the queue is one quantum (PipeWire).
// - alive() turns false for good once the server is gone; the engine opens a new output.
// - The two server outputs can offer the virtual microphone "Tobermix" (setVirtualMic): a source
//   named kVirtualMicName that carries what the speakers get and, with the passthrough, the
//   user's microphone, which never reaches the speakers. The voice is taken from a real
//   microphone only, never from a source, sink or monitor of ours (that would feed "Tobermix"
//   back into itself): with no other one, the state is VoiceMissing. Nothing of the microphone
//   outlives the output, and what a killed run left is removed when the next one opens.
// - Every route out ends in a Limiter: nothing leaves above full scale.
//
// Threading: made on any one thread (the engine opens outputs on a helper thread so the GUI never
// waits for a server), then owned and used by the GUI thread. The render function runs on the
// output's own thread from the moment the output exists until its destructor returns; the
// destructor waits for that thread, so once it has returned nothing renders any more. No
// member function waits for the sound server: alive() reads an atomic, wake() makes a
// non-blocking system call at most.
class AudioOutput {
public:
    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    virtual ~AudioOutput() = default;
    virtual OutputKind kind() const noexcept = 0;
    // Frames per period the output was granted (what one render call is about).
    virtual int periodFrames() const noexcept = 0;
    // False once the server went away or the device stopped; the output never comes back, the
    // engine opens a new one.
    virtual bool alive() const noexcept = 0;
    // Whether the server is PipeWire answering as PulseAudio (pipewire-pulse).
    virtual bool relaysPipeWire() const noexcept { return false; }
    // Times the server found the output's buffer empty (it then plays silence, and may drop the
    // first frames written after it), where the server tells; else 0.
    virtual std::uint64_t serverUnderruns() const noexcept { return 0; }
    // New commands are waiting: an output that can write ahead of its next request does so now.
    virtual void wake() noexcept {}
    // The kernel's id (gettid()) of the thread that renders, or 0 when it is not known. May read
    // /proc: never called on that thread.
    virtual int renderThread() const noexcept { return 0; }

    // Makes, changes or removes the virtual microphone. Returns at once: the output's own thread
    // does the work, and virtualMic() tells how it went. An output without one reports
    // Unsupported while it is wished for.
    virtual void setVirtualMic(const VirtualMicWish& wish) { m_unsupportedSend = wish.send; }
    virtual VirtualMicState virtualMic() const noexcept {
        return m_unsupportedSend ? VirtualMicState::Unsupported : VirtualMicState::Off;
    }
    // The microphones the server has now (never one of ours), in the server's order; follows
    // devices plugged in and out. Empty for an output without a virtual microphone.
    virtual std::vector<Microphone> microphones() const { return {}; }

    // Any thread: the levels the routes apply from their next block on (three atomics).
    void setLevels(OutputLevels levels) noexcept;

protected:
    // The speakers' route, on its own thread: the pads' block (as the mixer rendered it, past its
    // limiter) at the speakers' level, and limited again only where that level is above unity.
    void toSpeakerLevel(float* frames, int count) noexcept;
    float micPadsGain() const noexcept { return m_micPads.load(std::memory_order_relaxed); }
    float voiceGain() const noexcept { return m_voice.load(std::memory_order_relaxed); }
    // After setLevels(): an output whose voice level is set by its server hands it on.
    virtual void levelsChanged() noexcept {}

private:
    bool m_unsupportedSend = false;
    std::atomic<float> m_speakers{1.0f};
    std::atomic<float> m_micPads{1.0f};
    std::atomic<float> m_voice{1.0f};
    Limiter m_speakerLimiter; // the speakers' route only
};

// Each opens its kind of output or throws MediaError with the reason, within about a second
// whatever the server does.
std::unique_ptr<AudioOutput> openPipeWireOutput(const OutputRequest& request);
std::unique_ptr<AudioOutput> openPulseOutput(const OutputRequest& request);
std::unique_ptr<AudioOutput> openSdlOutput(const OutputRequest& request);

// Whether SDL could open anything without a sound server: SDL_AUDIODRIVER names a driver, or
// ALSA has a playback device. Looks at the environment and /dev/snd only, so it costs nothing.
bool sdlMayOpen();

// The output that the environment variable TOBERMIX_AUDIO forces: "pipewire", "pulse", "sdl",
// or whatever else it was set to (which names no output), or empty when it is unset or empty.
// The one place that reads it; read anew at each call.
std::string forcedOutputName();

// Where PipeWire's socket is (PIPEWIRE_REMOTE in PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR),
// whether it is there at all (a PipeWire that is being restarted may leave it a moment without
// a listener), and whether a PipeWire server accepts a connection on it (a non-blocking connect
// at most).
std::string pipeWireSocketPath();
bool pipeWireSocketPresent();
bool pipeWireAnswers() noexcept;

// Opens the output that TOBERMIX_AUDIO names (pipewire, pulse or sdl), or else the first of
// PipeWire, PulseAudio and (when allowSdl) SDL that opens. Native PipeWire is preferred
// whenever it is there: a PulseAudio server that is PipeWire's relay is not taken while
// PipeWire's own socket exists (PipeWire is coming back from a restart, and the relay would
// carry the sound, and the virtual microphone, at a cost), and one taken while it did not gives
// way once it answers. Throws MediaError with every reason when none opens.
std::unique_ptr<AudioOutput> openPreferredOutput(const OutputRequest& request,
                                                 bool allowSdl = true);

} // namespace media
