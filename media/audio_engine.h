#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

// One per program: the output device, the mixer that sums every playing voice, the cache of
// decoded clips and the worker that streams long files.
//
// Threading: owned by the application and used from the GUI thread only; it must outlive every
// MediaPlayer made with it. The device callback runs on SDL's audio thread and only renders the
// mixer: arithmetic on memory prepared in advance, no locks shared with the GUI beyond SDL's
// device lock, which the GUI holds for a few assignments per command. The streaming worker
// decodes long files ahead into ring buffers. The device is opened lazily by the first
// MediaPlayer::Open (float32 stereo, 48 kHz or the device's rate, 256-frame periods) and then
// stays running, playing silence, so the first trigger is as fast as the hundredth; a device
// that disappeared is opened again by the next Open or Play. SDL_AUDIODRIVER picks the driver.
class AudioEngine {
public:
    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Opens the output device when it is not open (or has disappeared); throws MediaError with
    // SDL's reason when no device can be opened. Cheap when the device is already running.
    void ensureDevice();
    bool deviceOpen() const noexcept;

    // Frames per second and frames per callback period of the open device (0 when closed).
    int sampleRate() const noexcept;
    int periodFrames() const noexcept;

    // Callback periods in which a playing voice had no decoded audio ready.
    std::uint64_t underruns() const noexcept;

    // Forgets every decoded clip, so the next Open of any file decodes it anew (benchmarks).
    void clearClipCache() noexcept;
    // Bytes of decoded audio the clip cache holds.
    std::size_t clipCacheBytes() const noexcept;

    struct Impl;
    Impl& impl() noexcept { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
