// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/engine/mixer.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace media {

struct Clip;

// What a MediaPlayer needs of the engine: a mixer voice for a file, commands for that voice and
// the readings the voice publishes. AudioEngine implements it; the players see nothing else of
// the engine, so its state stays its own.
//
// Threading: GUI thread only. Commands travel to the mixer's consumer through the engine's
// lock-free queue and the readings are atomics that the consumer publishes, so nothing here
// waits for the output's real-time thread or makes it wait.
class PlayerEngine {
public:
    // A voice given to one open file, the player's until it releases it.
    struct Voice {
        int index = -1;
        std::uint32_t loadSeq = 0; // the seq of the voice's Load (see Mixer::appliedSeq)
        std::shared_ptr<const Clip> clip;
    };

    // Asks for an output as requestOutput() does (waiting only where no server could hang it:
    // no server's socket, or SDL), then loads the file at path onto a free voice, stopped at
    // frame 0: from the clip cache, else decoded now as far as its head (vetted first), with a
    // Stream for the rest of a long file. Throws MediaError with the reason, ready to show.
    virtual Voice openVoice(const QString& path) = 0;
    // Lets the voice go; its memory is released once its fade-out has ended.
    virtual void releaseVoice(int voice) noexcept = 0;
    // Hands a command to the mixer's consumer and returns its seq (see Mixer::appliedSeq).
    virtual std::uint32_t submit(Mixer::Command command) noexcept = 0;
    // The voice has carried out the command with this seq (or a later one).
    virtual bool applied(int voice, std::uint32_t seq) const noexcept = 0;
    // The mixer's readings of its voices; only its snapshot functions, which read atomics.
    virtual const Mixer& mixer() const noexcept = 0;
    // Makes sure an output is open: cheap while it runs, brings back one that went away. Throws
    // MediaError ("Cannot open the sound output: " and the reason) when none can be opened.
    virtual void ensureOutput() = 0;
    // The same for a press, without waiting for any server: returns at once. While an attempt
    // to open is under way with no reason known yet, returns quietly and the press sounds once
    // the output opens; when none is open and the last attempt failed, starts another in the
    // background and throws MediaError with that reason.
    virtual void requestOutput() = 0;
    // Decodes the head of the file at path in the background, so that its next open is quick.
    virtual void preload(const QString& path) = 0;

protected:
    PlayerEngine() = default;
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;
    ~PlayerEngine() = default;
};

} // namespace media
