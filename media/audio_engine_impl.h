#pragma once

// Private to media/: the engine's parts that MediaPlayer drives.

#include "media/audio_engine.h"
#include "media/clip_cache.h"
#include "media/mixer.h"
#include "media/stream.h"
#include "media/vetting.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

// Threading: GUI thread only, except `mixer`, whose render() the device callback runs (see
// Mixer). Every change to a voice goes through DeviceLock, which holds SDL's device lock for
// the few assignments the Mixer makes.
struct AudioEngine::Impl {
    Mixer mixer;
    ClipCache cache;
    Vetter vetter{Vetter::defaultProgram()};
    std::uint32_t device = 0; // SDL_AudioDeviceID, 0 when closed
    bool sdlStarted = false;
    int rate = 0;
    int period = 0;
    std::string lastDeviceError;

    // What each mixer voice points at, kept alive here until the voice is idle again: the
    // callback never drops the last reference to a buffer.
    struct Slot {
        bool taken = false;
        std::shared_ptr<const Clip> clip;
        std::shared_ptr<Stream> stream;
    };
    std::array<Slot, Mixer::kVoices> voiceSlots;
    std::unique_ptr<Streamer> streamer; // started with the first long clip

    ~Impl();

    void ensureDevice();
    void closeDevice() noexcept;

    // Holds the device lock, when a device is open, for a few assignments.
    class DeviceLock {
    public:
        explicit DeviceLock(const Impl& impl) noexcept;
        ~DeviceLock();
        DeviceLock(const DeviceLock&) = delete;
        DeviceLock& operator=(const DeviceLock&) = delete;

    private:
        std::uint32_t m_device;
    };

    // Gives a voice to a clip (and its stream); throws MediaError when all voices are taken.
    int acquire(std::shared_ptr<const Clip> clip, std::shared_ptr<Stream> stream,
                const std::string& name);
    // Lets the voice go; its memory is released once its fade-out has ended.
    void release(int voice) noexcept;
    // Drops the references of voices whose sound has died away.
    void sweep() noexcept;
};

} // namespace media
