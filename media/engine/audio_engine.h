// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/engine/player_engine.h"
#include "media/output/audio_output.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// One per program: the sound output, the mixer that sums every playing voice, the cache of
// decoded clips and the workers that stream long files and decode a list's heads ahead. The
// pads' players reach it only through PlayerEngine.
//
// Threading: owned by the application and used from the GUI thread only; it must outlive every
// MediaPlayer made with it. The output's callback runs on the output's own real-time thread and
// only renders the mixer: arithmetic on memory prepared in advance. Commands reach it through a
// lock-free queue and what it publishes comes back through atomics; the GUI never takes a lock
// that the callback takes. Memory a voice used is freed on the GUI thread once the callback has
// published that the voice is idle.
//
// The output is native PipeWire when a PipeWire server answers, else native PulseAudio, else SDL2
// (ALSA and the rest); TOBERMIX_AUDIO=pipewire|pulse|sdl forces one, SDL_AUDIODRIVER still picks
// SDL's driver. It renders float32 stereo at 48 kHz in 128-frame periods (SDL: 256), and once
// open it keeps running, playing silence, so the first trigger is as fast as the hundredth. An
// output whose server went away is dropped at once and opened again, on a helper thread, until
// a server answers; the voices keep their clips meanwhile. Nothing on the GUI thread waits for
// a server: outputs are opened by that helper and closed by a worker, and a player's Open or
// press while none is open loads or starts its voice, which sounds once one is. The worker also
// asks for real-time priority for each output's thread (see raiseToRealtime()); the log
// category tobermix.output says what it got.
class AudioEngine final : public PlayerEngine {
public:
    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Starts opening the output on a helper thread and returns at once; from then on the engine
    // watches the output from the GUI thread's event loop and reopens it whenever it is lost.
    void openOutputInBackground();
    // Makes sure an output is open: adopts one the helper has opened (waiting for an attempt
    // under way, which is bounded), or opens one now. Waits for the server: for tests and
    // benchmarks, and for an Open where no server runs. Throws MediaError ("Cannot open the
    // sound output: " and the reason) when none can be opened. Cheap when the output runs.
    void ensureOutput() override;
    void requestOutput() override;
    bool outputOpen() const noexcept;
    // "pipewire", "pulse" or "sdl" while an output is open, else empty.
    std::string outputName() const;

    // Frames per second and frames per period of the open output (0 when closed).
    int sampleRate() const noexcept;
    int periodFrames() const noexcept;

    // Callback periods in which a playing voice had no decoded audio ready.
    std::uint64_t underruns() const noexcept;

    // Times the sound server found the output's buffer empty, over every output opened so far
    // (PulseAudio tells; the others count 0).
    std::uint64_t serverUnderruns() const noexcept;

    // Offers the pads' mix (and, with passthrough, the user's microphone) to other programs as
    // the virtual microphone "Tobermix", on this output and every one opened later. Returns at
    // once; virtualMicrophone() follows how it goes.
    void setVirtualMicrophone(const VirtualMicWish& wish);
    VirtualMicWish virtualMicrophoneWish() const;
    // The microphones the voice may come from, as the open output's server has them now; empty
    // while no output is open or the output has no virtual microphone.
    std::vector<Microphone> microphones() const;
    // The levels of the routes out (the pads on the speakers and on "Tobermix", the voice on
    // "Tobermix"), on this output and every one opened later. Returns at once.
    void setOutputLevels(OutputLevels levels);
    OutputLevels outputLevels() const noexcept;
    // The highest sample the pads' mix may reach, before the routes' levels: full scale (1)
    // unless set lower. Returns at once.
    void setPeakCeiling(float ceiling) noexcept;
    // How the virtual microphone stands: Off when not wished for, NoServer while no output is
    // open, else what the output reports.
    VirtualMicState virtualMicrophone() const noexcept;

    // Decodes the head of the file at path in the background, so that its next Open is quick.
    void preload(const QString& path) override;

    // Forgets every decoded clip, so the next Open of any file decodes it anew (benchmarks).
    void clearClipCache() noexcept;
    // Bytes of decoded audio the clip cache holds.
    std::size_t clipCacheBytes() const noexcept;

private:
    // PlayerEngine: what the players use, through that interface only.
    Voice openVoice(const QString& path) override;
    void releaseVoice(int voice) noexcept override;
    std::uint32_t submit(Mixer::Command command) noexcept override;
    bool applied(int voice, std::uint32_t seq) const noexcept override;
    const Mixer& mixer() const noexcept override;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
