#pragma once

#include <cstdint>
#include <memory>

namespace media {

// One per program: the output device and the mixer that sums every playing voice.
//
// Threading: owned by the application and used from the GUI thread only; the device callback
// runs on SDL's audio thread and touches nothing but the voice slots' atomics and the memory
// they point to. The device is opened lazily by the first MediaPlayer::Open and then stays
// running (playing silence) for the life of the engine, so the first trigger is as fast as
// the hundredth. SDL_AUDIODRIVER picks the driver.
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

    struct Impl;
    Impl& impl() noexcept { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
