// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/common/media_error.h"
#include "media/output/audio_output.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace media {

namespace {

// SDL's drivers queue whole periods behind their own buffering, so smaller ones gain little
// and cost underruns.
constexpr int kSdlPeriodFrames = 256;

// SDL's audio subsystem is process-wide: counted here so that several outputs (an old one
// closing while a new one opens) share it, and a failed start is retried afresh next time, so
// that a driver named later in SDL_AUDIODRIVER, or a sound server started meanwhile, is found.
std::mutex g_sdlMutex;
int g_sdlUsers = 0;

// ALSA writes every failure to stderr itself ("ALSA lib ... Unknown PCM default"), and SDL tries
// it whenever no sound server answers: while the program waits for one, that is a line in the
// session's log at every attempt. SDL's own error says why the open failed.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void startSdlAudio() {
    std::lock_guard lock(g_sdlMutex);
    if (g_sdlUsers++ > 0)
        return;
    snd_lib_error_set_handler(&quietAlsa);
    // Without this hint SDL installs handlers that swallow SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tobermix");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        g_sdlUsers = 0;
        throw MediaError("Cannot open the sound output: " + std::string(SDL_GetError()));
    }
}

void stopSdlAudio() noexcept {
    std::lock_guard lock(g_sdlMutex);
    if (--g_sdlUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Threading: see AudioOutput. SDL calls the render function on its own audio thread;
// SDL_CloseAudioDevice in the destructor waits for it.
class SdlOutput final : public AudioOutput {
public:
    explicit SdlOutput(const OutputRequest& request) : m_request(request) {
        startSdlAudio();
        SDL_AudioSpec want{};
        want.freq = request.rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = Uint16(kSdlPeriodFrames);
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The rate and format stay what the mixer renders (SDL converts if the device differs);
        // only the period may change.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (m_device == 0) {
            const std::string reason = SDL_GetError();
            stopSdlAudio();
            throw MediaError("Cannot open the sound output: " + reason);
        }
        m_period = have.samples;
        SDL_PauseAudioDevice(m_device, 0);
        m_thread = findThread("SDLAudioP" + std::to_string(m_device));
    }

    ~SdlOutput() override {
        SDL_CloseAudioDevice(m_device);
        stopSdlAudio();
    }

    OutputKind kind() const noexcept override { return OutputKind::Sdl; }
    int periodFrames() const noexcept override { return m_period; }
    bool alive() const noexcept override {
        return SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_STOPPED;
    }
    int renderThread() const noexcept override { return m_thread; }

private:
    static void callback(void* userdata, Uint8* stream, int len) {
        const auto* self = static_cast<const SdlOutput*>(userdata);
        // SDL asks for every period anyway: whether more sound is to come changes nothing.
        self->m_request.render(self->m_request.user, reinterpret_cast<float*>(stream),
                               len / int(2 * sizeof(float)));
    }

    // SDL names the thread that calls us after the device, once that thread runs (a moment
    // after the open). Drivers that bring a thread of their own (SDL's PipeWire, say) are not
    // found: 0.
    static int findThread(const std::string& name) noexcept {
        for (int tries = 0; tries < 50; ++tries) {
            std::error_code error;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
                std::ifstream comm(task.path() / "comm");
                std::string line;
                if (std::getline(comm, line) && line == name)
                    return std::atoi(task.path().filename().c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    OutputRequest m_request;
    SDL_AudioDeviceID m_device = 0;
    int m_period = 0;
    int m_thread = 0; // see renderThread()
};

} // namespace

bool sdlMayOpen() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && *driver)
        return true;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p')
            return true;
    }
    return false;
}

std::unique_ptr<AudioOutput> openSdlOutput(const OutputRequest& request) {
    return std::make_unique<SdlOutput>(request);
}

} // namespace media
