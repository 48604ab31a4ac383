// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace media {

class Stream;

// The mixer: a fixed set of voice slots summed into an interleaved stereo float buffer, followed
// by a master limiter. A plain function of a buffer (render), so it runs and is tested without
// any output.
//
// Threading: render(), renderStarts(), apply() and the voice commands (load, play, stop,
// seekStart, release) belong to one thread at a time, the consumer: the output's callback while
// an output runs, the GUI thread while none does (the engine hands the role over, see
// AudioEngine::Impl), or a test without an output. They do arithmetic only: no locks, no
// allocation, no I/O. The GUI thread reaches a running callback only through Commands queued by
// the engine. The snapshot functions read only atomics that the consumer publishes and may be
// called from any thread.
class Mixer {
public:
    static constexpr int kVoices = 32;
    // Length of the click-free ramps of a stop, a seek and a resume: 4 ms.
    static constexpr double kRampSeconds = 0.004;
    // Release time constant of the master limiter.
    static constexpr double kLimiterReleaseSeconds = 0.080;

    // One voice command, as the GUI thread queues it for the consumer.
    struct Command {
        enum class Op : std::uint8_t { Load, Play, Stop, SeekStart, Release, SetGain };
        Op op = Op::Play;
        bool rewind = false;
        int voice = 0;
        float gain = 1.0f;     // SetGain's linear gain
        std::uint32_t seq = 0; // published as appliedSeq() once carried out
        const float* head = nullptr;
        std::int64_t headFrames = 0;
        Stream* stream = nullptr;
    };

    explicit Mixer(int sampleRate = 48000);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    void setSampleRate(int sampleRate) noexcept;
    int sampleRate() const noexcept { return m_rate; }
    int rampFrames() const noexcept { return m_rampFrames; }

    // Points a free slot at its audio: `head` holds headFrames interleaved stereo frames at the
    // mixer's rate; `stream`, when not null, continues after them. The voice stands stopped
    // at frame 0.
    void load(int voice, const float* head, std::int64_t headFrames, Stream* stream) noexcept;
    // Starts the voice from its position, or from frame 0 when rewind is set. A start from a
    // frame other than 0 fades in over the ramp; a start from 0 is sample-exact.
    void play(int voice, bool rewind) noexcept;
    // Stops the voice, keeping its position; a sounding voice fades out over the ramp.
    void stop(int voice) noexcept;
    // Moves the voice to frame 0, keeping it playing or stopped; a sounding voice fades out
    // over the ramp first.
    void seekStart(int voice) noexcept;
    // Lets the slot go: a sounding voice fades out, then the slot becomes free.
    void release(int voice) noexcept;
    // The voice's level, a linear gain (0 is silence). A sounding voice glides to it over one
    // period, so a change never clicks; a silent one takes it at once. A load sets it back to 1.
    void setGain(int voice, float gain) noexcept;

    // Carries out one queued command, then publishes its seq as the voice's appliedSeq.
    void apply(const Command& command) noexcept;

    // Published by the consumer; safe from any thread. Once appliedSeq() has reached a
    // command's seq, the other readings of the voice include that command's effect.
    std::uint32_t appliedSeq(int voice) const noexcept;
    std::int64_t position(int voice) const noexcept; // frames
    bool ended(int voice) const noexcept;            // reached its natural end since its last start
    bool idle(int voice) const noexcept;             // no memory of the voice is in use by render
    std::int64_t startPeriodNs(int voice) const noexcept; // 0 until the first frame sounded
    std::uint64_t underruns() const noexcept { return m_underruns.load(std::memory_order_relaxed); }

    // Mixes `frames` interleaved stereo frames into out (overwriting it). periodStartNs is the
    // steady-clock time at which this period began, stamped on voices that start in it.
    // Returns true while a voice still has sound to give after this period (playing, or
    // fading out): false means every later period is silence until the next command.
    bool render(float* out, int frames, std::int64_t periodStartNs) noexcept;
    // Mixes the voices started since the last render (and only those) into `queued`: frames
    // rendered earlier and not yet played, as if the voices had started at the first of them;
    // the next render carries them on from there. Returns false, touching nothing, when no
    // voice waits to start or the limiter is still releasing (the queued frames then passed it
    // at another gain than the one it would give them now).
    bool renderStarts(float* queued, int frames, std::int64_t periodStartNs) noexcept;

private:
    struct Voice {
        // The consumer's alone: written by the voice commands and by render().
        const float* head = nullptr;
        std::int64_t headFrames = 0;
        Stream* stream = nullptr;
        bool loaded = false;
        bool playing = false; // the user wants it sounding
        bool isEnded = false;
        bool releasing = false;
        bool restartPending = false; // the stream must go back to the head's end after the tail
        bool stampPending = false;
        std::int64_t pos = 0; // logical position: next frame to play
        int fadeInLeft = 0;
        int tailLeft = 0;         // fade-out frames still to play
        std::int64_t tailPos = 0; // next frame of the fade-out
        float tailGain = 1.0f;    // gain the fade-out starts from
        float level = 1.0f;       // the voice's level, as last set
        float levelNow = 1.0f;    // the level it sounds at, gliding towards `level`
        // Published for the GUI.
        std::atomic<std::int64_t> pubPos{0};
        std::atomic<bool> pubEnded{false};
        std::atomic<bool> pubIdle{true};
        std::atomic<std::int64_t> pubStartNs{0};
        std::atomic<std::uint32_t> pubSeq{0};
    };

    // A linear gain ramp: `start` at the first frame, `step` added per frame.
    struct Ramp {
        float start = 1.0f;
        float step = 0.0f;
        Ramp after(std::int64_t frames) const noexcept {
            return {start + step * float(frames), step};
        }
    };
    // Reads up to `frames` frames of the voice from `from` into out, scaled by the product of
    // the fade ramp and the level ramp; consuming advances the stream. Returns frames read.
    std::int64_t mixFrom(Voice& v, std::int64_t from, float* out, std::int64_t frames, Ramp fade,
                         Ramp level, bool consuming, bool& starved) noexcept;
    bool atEnd(const Voice& v) const noexcept;
    // Started and not sounded yet, with no fade-out of its own to play first.
    static bool startsFromRest(const Voice& v) noexcept;
    void startTail(Voice& v) noexcept;
    void restartStreamIfDue(Voice& v) noexcept;
    void renderVoice(Voice& v, float* out, int frames, std::int64_t periodStartNs,
                     bool& starved) noexcept;
    void limit(float* out, int frames) noexcept;

    int m_rate = 48000;
    int m_rampFrames = 192;
    float m_releaseCoeff = 0.0f;
    float m_releaseKeep = 1.0f;
    float m_limiterCut = 0.0f; // render() only: 1 - the limiter's gain
    std::array<Voice, kVoices> m_voices;
    std::atomic<std::uint64_t> m_underruns{0};
};

} // namespace media
