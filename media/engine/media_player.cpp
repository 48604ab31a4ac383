// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/media_player.h"

#include "media/common/media_error.h"
#include "media/engine/clip.h"
#include "media/engine/mixer.h"
#include "media/engine/player_engine.h"

#include <algorithm>

namespace media {

struct MediaPlayer::Impl {
    int voice = -1;
    std::shared_ptr<const Clip> clip;
    std::string lastPlayError;
    // Commands reach the voice a period later at most, but the player answers at once, as the
    // product's player does: until the voice has carried out this player's latest command
    // (lastSeq), and for as long as the player stands stopped, it reports heldFrames. A stop
    // thus keeps exactly the position that was last shown; the voice itself may have sounded a
    // few milliseconds further and resumes from there.
    std::uint32_t lastSeq = 0;
    bool holding = true;
    std::int64_t heldFrames = 0;

    struct Times {
        std::int64_t position = 0; // milliseconds
        std::int64_t length = 0;   // milliseconds
        bool atEnd = false;
    };

    // Frames played and whether the voice reached its natural end, as this player shows them.
    std::int64_t frames(const PlayerEngine& engine, bool& ended) const noexcept {
        ended = false;
        if (holding || !engine.applied(voice, lastSeq))
            return heldFrames;
        ended = engine.mixer().ended(voice);
        return engine.mixer().position(voice);
    }

    // Position and length from one reading of the voice, so that they are equal exactly when
    // the voice has played to its natural end (or was stopped on its last frame).
    Times times(const PlayerEngine& engine) const noexcept {
        const std::int64_t rate = clip->rate;
        const auto ms = [rate](std::int64_t frames) { return frames * 1000 / rate; };
        bool ended = false;
        const std::int64_t pos = frames(engine, ended);
        if (ended)
            return {ms(pos), ms(pos), true};
        const std::int64_t known = clip->knownFrames();
        Times t;
        if (known >= 0) {
            t.length = ms(known);
            t.atEnd = pos >= known;
        } else {
            // Only the container's estimate so far: never let the position catch up with it
            // before the worker has found the real end (it reads seconds ahead of the voice).
            t.length = std::max(ms(clip->estimatedFrames), ms(pos) + 1000);
        }
        t.position = ms(pos);
        if (!t.atEnd)
            t.position = std::max<std::int64_t>(0, std::min(t.position, t.length - 1));
        else
            t.position = t.length;
        return t;
    }

    void command(PlayerEngine& engine, Mixer::Command::Op op, bool rewind = false) noexcept {
        Mixer::Command c;
        c.op = op;
        c.voice = voice;
        c.rewind = rewind;
        lastSeq = engine.submit(c);
    }
};

MediaPlayer::MediaPlayer(PlayerEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_impl(std::make_unique<Impl>()) {}

MediaPlayer::~MediaPlayer() {
    close();
}

void MediaPlayer::open() {
    close();
    PlayerEngine::Voice opened = m_engine.openVoice(m_fileName);
    m_impl->voice = opened.index;
    m_impl->lastSeq = opened.loadSeq;
    m_impl->holding = true;
    m_impl->heldFrames = 0;
    m_impl->clip = std::move(opened.clip);
    m_impl->lastPlayError.clear();
    if (m_gain != 1.0f)
        sendGain(); // a load leaves the voice at 1
}

std::optional<double> MediaPlayer::loudness() const {
    const Clip* clip = m_impl->clip.get();
    if (!clip || !clip->vet)
        return std::nullopt;
    return clip->vet->loudness();
}

void MediaPlayer::setGain(float gain) {
    if (gain == m_gain)
        return;
    m_gain = gain;
    if (m_impl->voice >= 0)
        sendGain();
}

void MediaPlayer::sendGain() {
    Mixer::Command c;
    c.op = Mixer::Command::Op::SetGain;
    c.voice = m_impl->voice;
    c.gain = m_gain;
    // Not the player's lastSeq: a level says nothing of the position the player shows.
    m_engine.submit(c);
}

void MediaPlayer::close() noexcept {
    if (m_impl->voice < 0)
        return;
    m_engine.releaseVoice(m_impl->voice);
    m_impl->voice = -1;
    m_impl->clip.reset();
}

bool MediaPlayer::isOpen() const noexcept {
    return m_impl->voice >= 0;
}

namespace {

void requireOpen(int voice) {
    if (voice < 0)
        throw MediaError(kNoDeviceOpen);
}

} // namespace

void MediaPlayer::play() {
    requireOpen(m_impl->voice);
    try {
        // Cheap while the output runs; one that disappeared since the open() is brought back in
        // the background, and the press sounds once it is.
        m_engine.requestOutput();
        m_impl->lastPlayError.clear();
    } catch (const MediaError& e) {
        m_impl->lastPlayError = e.what(); // the product records a failure to start, not raises
    }
    Impl& p = *m_impl;
    bool ended = false;
    const std::int64_t from = p.frames(m_engine, ended);
    const bool rewind = p.times(m_engine).atEnd;
    p.heldFrames = rewind ? 0 : from;
    p.holding = false;
    p.command(m_engine, Mixer::Command::Op::Play, rewind);
}

void MediaPlayer::preload() {
    m_engine.preload(m_fileName);
}

void MediaPlayer::stop() {
    requireOpen(m_impl->voice);
    Impl& p = *m_impl;
    bool ended = false;
    p.heldFrames = p.frames(m_engine, ended);
    p.holding = true;
    p.command(m_engine, Mixer::Command::Op::Stop);
}

void MediaPlayer::rewind() {
    requireOpen(m_impl->voice);
    // A stopped player stays stopped at 0; a playing one plays on from the start, and one that
    // ended stands at 0 in the voice itself.
    m_impl->heldFrames = 0;
    m_impl->command(m_engine, Mixer::Command::Op::SeekStart);
}

std::int64_t MediaPlayer::position() const noexcept {
    if (m_impl->voice < 0)
        return 0;
    return m_impl->times(m_engine).position;
}

std::int64_t MediaPlayer::trackLength() const {
    requireOpen(m_impl->voice);
    return m_impl->times(m_engine).length;
}

std::chrono::steady_clock::time_point MediaPlayer::lastStartPeriodTime() const noexcept {
    if (m_impl->voice < 0)
        return {};
    if (!m_engine.applied(m_impl->voice, m_impl->lastSeq))
        return {};
    const std::int64_t ns = m_engine.mixer().startPeriodNs(m_impl->voice);
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

const std::string& MediaPlayer::lastPlayError() const noexcept {
    return m_impl->lastPlayError;
}

} // namespace media
