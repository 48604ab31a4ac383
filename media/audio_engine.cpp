/*
 * Keeps one SDL output device running and lends the mixer's voices to clips. acquire() stores a
 * clip and its stream in a slot, loads the mixer with raw pointers to them and gives the stream to
 * the worker; the device callback then renders the mixer on SDL's thread. release() only lets the
 * voice go, and sweep() drops the slot's references once the mixer reports it idle, so the buffers
 * outlive their last use by the callback.
 */
#include "media/audio_engine.h"

#include "media/audio_engine_impl.h"
#include "media/decoder.h"
#include "media/media_error.h"

#include <SDL.h>

#include <chrono>

namespace media {

namespace {

// These are requests: SDL may grant other values, which ensureDevice() stores in rate and period.
// 256 frames at 48000 per second last about 5.3 ms.
constexpr int kWantedRate = 48000;
constexpr int kWantedPeriod = 256;

void audioCallback(void* userdata, Uint8* stream, int len) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // `len` is in bytes and a stereo float frame takes 8, so 2048 bytes are 256 frames.
    static_cast<Mixer*>(userdata)->render(reinterpret_cast<float*>(stream),
                                          len / int(2 * sizeof(float)), now);
}

} // namespace

AudioEngine::AudioEngine() : m_impl(std::make_unique<Impl>()) {
    silenceFfmpegLog();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
AudioEngine::~AudioEngine() = default;

void AudioEngine::ensureDevice() {
    m_impl->ensureDevice();
}

bool AudioEngine::deviceOpen() const noexcept {
    // A device that has disappeared keeps its nonzero id, so its status is checked as well.
    return m_impl->device != 0 && SDL_GetAudioDeviceStatus(m_impl->device) != SDL_AUDIO_STOPPED;
}

int AudioEngine::sampleRate() const noexcept {
    return m_impl->device ? m_impl->rate : 0;
}

int AudioEngine::periodFrames() const noexcept {
    return m_impl->device ? m_impl->period : 0;
}

std::uint64_t AudioEngine::underruns() const noexcept {
    return m_impl->mixer.underruns();
}

void AudioEngine::clearClipCache() noexcept {
    m_impl->cache.clear();
}

std::size_t AudioEngine::clipCacheBytes() const noexcept {
    return m_impl->cache.bytes();
}

// The device is closed first, which ends the callback before the stream worker and the slots it
// reads from go away. SDL's audio subsystem is shut down last.
AudioEngine::Impl::~Impl() {
    closeDevice();
    streamer.reset();
    if (sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioEngine::Impl::ensureDevice() {
    if (device != 0) {
        if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED)
            return;
        // The device disappeared (unplugged, sound server gone): open the default one anew.
        closeDevice();
    }
    if (!sdlStarted) {
        // Without this hint SDL installs handlers that swallow SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tobermix");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            lastDeviceError = SDL_GetError();
            throw MediaError("Cannot open the sound output: " + lastDeviceError);
        }
        sdlStarted = true;
    }
    SDL_AudioSpec want{};
    want.freq = kWantedRate;
    // Only frequency and period size may change below, so SDL converts format and channels itself
    // and the callback can rely on float stereo.
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kWantedPeriod;
    want.callback = &audioCallback;
    want.userdata = &mixer;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        // The text is copied before SDL is shut down, since SDL_GetError() returns SDL's own
        // buffer.
        lastDeviceError = SDL_GetError();
        // Start SDL afresh next time, so that a driver named later in SDL_AUDIODRIVER, or a
        // sound server started meanwhile, is found.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlStarted = false;
        throw MediaError("Cannot open the sound output: " + lastDeviceError);
    }
    device = id;
    rate = have.freq;
    period = have.samples;
    mixer.setSampleRate(rate); // the device is still paused: the callback has not run
    lastDeviceError.clear();
    // Unpausing comes last: from here on the callback may run at any moment, and voice changes
    // need DeviceLock.
    SDL_PauseAudioDevice(id, 0);
}

void AudioEngine::Impl::closeDevice() noexcept {
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
}

// The id is copied so that the destructor unlocks the same device. With no device open there is no
// callback to exclude, and nothing is locked.
AudioEngine::Impl::DeviceLock::DeviceLock(const Impl& impl) noexcept : m_device(impl.device) {
    if (m_device)
        SDL_LockAudioDevice(m_device);
}

AudioEngine::Impl::DeviceLock::~DeviceLock() {
    if (m_device)
        SDL_UnlockAudioDevice(m_device);
}

void AudioEngine::Impl::sweep() noexcept {
    for (int i = 0; i < Mixer::kVoices; ++i) {
        Slot& s = voiceSlots[size_t(i)];
        // A voice that is no longer taken may still be fading out, so the mixer must also report
        // it idle.
        if (!s.taken && (s.clip || s.stream) && mixer.idle(i)) {
            s.clip.reset();
            s.stream.reset();
        }
    }
}

int AudioEngine::Impl::acquire(std::shared_ptr<const Clip> clip, std::shared_ptr<Stream> stream,
                               const std::string& name) {
    sweep();
    for (int i = 0; i < Mixer::kVoices; ++i) {
        Slot& s = voiceSlots[size_t(i)];
        // A released voice that is still fading is skipped too, as its slot holds the buffers
        // being played.
        if (s.taken || !mixer.idle(i))
            continue;
        s.taken = true;
        s.clip = std::move(clip);
        s.stream = std::move(stream);
        {
            // The lock covers the load alone; creating the worker and adding the stream happen
            // outside it, so they do not hold up the callback.
            DeviceLock lock(*this);
            mixer.load(i, s.clip->head.data(), s.clip->headFrames, s.stream.get());
        }
        if (s.stream) {
            if (!streamer)
                streamer = std::make_unique<Streamer>();
            streamer->add(s.stream);
        }
        return i;
    }
    throw MediaError("Cannot open \"" + name + "\": all " + std::to_string(Mixer::kVoices) +
                     " voices of the mixer are in use");
}

// `voice` must be an index that acquire() returned. If it is still fading, this sweep() leaves its
// slot alone and a later acquire() or release() clears it.
void AudioEngine::Impl::release(int voice) noexcept {
    Slot& s = voiceSlots[size_t(voice)];
    {
        DeviceLock lock(*this);
        mixer.release(voice);
    }
    s.taken = false;
    if (s.stream)
        s.stream->cancel();
    sweep();
}

} // namespace media
