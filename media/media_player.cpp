#include "media/media_player.h"

#include "media/audio_engine.h"
#include "media/audio_engine_impl.h"
#include "media/clip.h"
#include "media/decoder.h"
#include "media/media_error.h"

#include <algorithm>

namespace media {

struct MediaPlayer::Impl {
    int voice = -1;
    std::shared_ptr<const Clip> clip;
    std::string lastPlayError;

    struct Times {
        std::int64_t position = 0; // milliseconds
        std::int64_t length = 0;   // milliseconds
        bool atEnd = false;
    };

    // Position and length from one reading of the voice, so that they are equal exactly when
    // the voice has played to its natural end (or was stopped on its last frame).
    Times times(const Mixer& mixer) const noexcept {
        const std::int64_t rate = clip->rate;
        const auto ms = [rate](std::int64_t frames) { return frames * 1000 / rate; };
        const bool ended = mixer.ended(voice);
        const std::int64_t pos = mixer.position(voice);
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
};

MediaPlayer::MediaPlayer(AudioEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_impl(std::make_unique<Impl>()) {}

MediaPlayer::~MediaPlayer() {
    Close();
}

void MediaPlayer::Open() {
    Close();
    AudioEngine::Impl& engine = m_engine.impl();
    AudioFile file = AudioFile::open(m_fileName);
    const std::string name = file.displayName();
    try {
        engine.ensureDevice();
    } catch (const MediaError&) {
        throw MediaError("Cannot play \"" + name + "\": no sound output could be opened (" +
                         engine.lastDeviceError + ")");
    }
    std::shared_ptr<const Clip> clip = engine.cache.find(file.path(), file.identity(), engine.rate);
    std::unique_ptr<Decoder> decoder;
    if (!clip) {
        // What the head needs vetted before this process decodes any of it.
        auto vet = engine.vetter.vet(file, engine.rate, headLimitFrames(engine.rate));
        decoder = std::make_unique<Decoder>(std::move(file), engine.rate);
        std::shared_ptr<Clip> fresh = decodeHead(*decoder, std::move(vet));
        engine.cache.insert(fresh);
        clip = std::move(fresh);
    }
    std::shared_ptr<Stream> stream;
    if (!clip->complete)
        stream = std::make_shared<Stream>(clip, std::move(decoder));
    decoder.reset();
    m_impl->voice = engine.acquire(clip, std::move(stream), name);
    m_impl->clip = std::move(clip);
    m_impl->lastPlayError.clear();
}

void MediaPlayer::Close() noexcept {
    if (m_impl->voice < 0)
        return;
    m_engine.impl().release(m_impl->voice);
    m_impl->voice = -1;
    m_impl->clip.reset();
}

bool MediaPlayer::IsOpen() const noexcept {
    return m_impl->voice >= 0;
}

namespace {

void requireOpen(int voice) {
    if (voice < 0)
        throw MediaError(kNoDeviceOpen);
}

} // namespace

void MediaPlayer::Play() {
    requireOpen(m_impl->voice);
    AudioEngine::Impl& engine = m_engine.impl();
    try {
        // Cheap while the device runs; brings back one that disappeared since the Open.
        engine.ensureDevice();
        m_impl->lastPlayError.clear();
    } catch (const MediaError& e) {
        m_impl->lastPlayError = e.what(); // the product records a failure to start, not raises
    }
    const bool rewind = m_impl->times(engine.mixer).atEnd;
    AudioEngine::Impl::DeviceLock lock(engine);
    engine.mixer.play(m_impl->voice, rewind);
}

void MediaPlayer::Stop() {
    requireOpen(m_impl->voice);
    AudioEngine::Impl& engine = m_engine.impl();
    AudioEngine::Impl::DeviceLock lock(engine);
    engine.mixer.stop(m_impl->voice);
}

void MediaPlayer::Previous() {
    requireOpen(m_impl->voice);
    AudioEngine::Impl& engine = m_engine.impl();
    AudioEngine::Impl::DeviceLock lock(engine);
    engine.mixer.seekStart(m_impl->voice);
}

std::int64_t MediaPlayer::Position() const noexcept {
    if (m_impl->voice < 0)
        return 0;
    return m_impl->times(m_engine.impl().mixer).position;
}

std::int64_t MediaPlayer::TrackLength() const {
    requireOpen(m_impl->voice);
    return m_impl->times(m_engine.impl().mixer).length;
}

std::chrono::steady_clock::time_point MediaPlayer::lastStartPeriodTime() const noexcept {
    if (m_impl->voice < 0)
        return {};
    const std::int64_t ns = m_engine.impl().mixer.startPeriodNs(m_impl->voice);
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

const std::string& MediaPlayer::lastPlayError() const noexcept {
    return m_impl->lastPlayError;
}

} // namespace media
