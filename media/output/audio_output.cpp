// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/audio_output.h"
#include "media/common/media_error.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace media {

// Turns settings into something usable for sound output: decibels into gains, environment
// variables into an output name or a socket path, and a request into an open output.
// openPreferredOutput() ties the free functions together: it takes the forced name if there is
// one, otherwise tries the kinds in order and gathers the reasons for failure. The level methods
// form a separate path: setLevels() stores atomics on any thread, and toSpeakerLevel() reads the
// speakers' one for each block it scales.
const char* outputKindName(OutputKind kind) noexcept {
    switch (kind) {
    case OutputKind::PipeWire:
        return "pipewire";
    case OutputKind::Pulse:
        return "pulse";
    case OutputKind::Sdl:
        return "sdl";
    }
    return "?";
}

// Amplitude scale: -20 dB gives 0.1 and +20 dB gives 10. Zero gives exactly 1, the value
// toSpeakerLevel() compares against to leave a block untouched.
float gainFromDb(double db) noexcept {
    return db == 0.0 ? 1.0f : float(std::pow(10.0, db / 20.0));
}

void AudioOutput::setLevels(OutputLevels levels) noexcept {
    // micOnly is folded into the gain as 0, so the audio thread needs no separate flag. The three
    // stores are independent: a block may see one new level beside an old one.
    m_speakers.store(levels.micOnly ? 0.0f : levels.speakers, std::memory_order_relaxed);
    m_micPads.store(levels.micPads, std::memory_order_relaxed);
    m_voice.store(levels.voice, std::memory_order_relaxed);
    // Called after the stores, so an override that reads voiceGain() gets the new value.
    levelsChanged();
}

void AudioOutput::toSpeakerLevel(float* frames, int count) noexcept {
    const float gain = m_speakers.load(std::memory_order_relaxed);
    if (gain == 1.0f)
        return;
    for (int i = 0; i < count * 2; ++i)
        frames[i] *= gain;
    // A gain below 1 cannot raise a peak, so the limiter then runs only while it is still active
    // from earlier blocks.
    if (gain > 1.0f || m_speakerLimiter.active())
        m_speakerLimiter.process(frames, count);
}

std::string forcedOutputName() {
    const char* forced = std::getenv("TOBERMIX_AUDIO");
    return forced ? std::string(forced) : std::string();
}

// Empty variables count as unset. With only XDG_RUNTIME_DIR=/run/user/1000 set, the result is
// /run/user/1000/pipewire-0; an absolute PIPEWIRE_REMOTE is returned as it is, and without any
// directory the result is empty.
std::string pipeWireSocketPath() {
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    std::string remote = env("PIPEWIRE_REMOTE");
    if (remote.empty())
        remote = "pipewire-0";
    if (remote.front() == '/')
        return remote;
    std::string dir = env("PIPEWIRE_RUNTIME_DIR");
    if (dir.empty())
        dir = env("XDG_RUNTIME_DIR");
    return dir.empty() ? std::string() : dir + "/" + remote;
}

bool pipeWireSocketPresent() {
    const std::string path = pipeWireSocketPath();
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool pipeWireAnswers() noexcept {
    try {
        const std::string path = pipeWireSocketPath();
        sockaddr_un address{};
        // A path as long as sun_path is refused too, since the copy below includes the terminating
        // null.
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // EAGAIN on a non-blocking Unix socket means the listener's queue is full, so a server is
        // there. errno is read before close() can change it.
        const bool answered =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno == EAGAIN || errno == EINPROGRESS;
        close(fd);
        return answered;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<AudioOutput> openPreferredOutput(const OutputRequest& request, bool allowSdl) {
    using Opener = std::unique_ptr<AudioOutput> (*)(const OutputRequest&);
    struct Choice {
        std::string_view name;
        Opener open;
    };
    static constexpr Choice kChoices[] = {
        {"pipewire", &openPipeWireOutput},
        {"pulse", &openPulseOutput},
        {"sdl", &openSdlOutput},
    };
    // A forced output has no fallback: its MediaError reaches the caller, and allowSdl is not
    // consulted.
    const std::string forced = forcedOutputName();
    if (!forced.empty()) {
        for (const Choice& c : kChoices)
            if (c.name == forced)
                return c.open(request);
        throw MediaError("Cannot open the sound output: TOBERMIX_AUDIO=" + forced +
                         " names no output (pipewire, pulse or sdl)");
    }
    // A desktop that runs PipeWire also answers PulseAudio clients through pipewire-pulse, at
    // the cost of its buffering: ask PipeWire itself first.
    std::string reasons;
    for (const Choice& c : kChoices) {
        if (c.open == &openSdlOutput && !allowSdl)
            continue;
        try {
            OutputRequest unforced = request;
            unforced.yieldToPipeWire = true;
            std::unique_ptr<AudioOutput> output = c.open(unforced);
            // Thrown inside the try, so the handler below records it as this kind's reason, the
            // relay's output is destroyed, and the loop moves on.
            if (output->relaysPipeWire() && pipeWireSocketPresent())
                throw MediaError("Cannot open the sound output: PipeWire's PulseAudio relay "
                                 "is not used while PipeWire itself is there");
            return output;
        } catch (const MediaError& e) {
            // The shared prefix is cut from each reason and added once at the end, giving
            // "pipewire: A; pulse: B" after it.
            std::string_view why = e.what();
            constexpr std::string_view prefix = "Cannot open the sound output: ";
            if (why.substr(0, prefix.size()) == prefix)
                why.remove_prefix(prefix.size());
            if (!reasons.empty())
                reasons += "; ";
            reasons += std::string(c.name) + ": " + std::string(why);
        }
    }
    throw MediaError("Cannot open the sound output: " + reasons);
}

} // namespace media
