// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/audio_output.h"
#include "media/common/media_error.h"

#include <cstdlib>
#include <string_view>

namespace media {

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

std::string forcedOutputName() {
    const char* forced = std::getenv("TOBERMIX_AUDIO");
    return forced ? std::string(forced) : std::string();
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
            return c.open(request);
        } catch (const MediaError& e) {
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
