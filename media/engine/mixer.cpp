// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/mixer.h"

#include "media/engine/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// Adds `in` times two gain ramps (a fade and the voice's level), each linear in the frame.
void addScaled(float* out, const float* in, std::int64_t frames, float g, float step, float level,
               float levelStep) noexcept {
    const std::int64_t n = frames * 2;
    if (g == 1.0f && step == 0.0f && level == 1.0f && levelStep == 0.0f) {
        for (std::int64_t i = 0; i < n; ++i)
            out[i] += in[i];
        return;
    }
    for (std::int64_t i = 0; i < n; i += 2) {
        const float k = g * level;
        out[i] += in[i] * k;
        out[i + 1] += in[i + 1] * k;
        g += step;
        level += levelStep;
    }
}

} // namespace

Mixer::Mixer(int sampleRate) {
    setSampleRate(sampleRate);
}

void Mixer::setSampleRate(int sampleRate) noexcept {
    m_rate = sampleRate > 0 ? sampleRate : 48000;
    m_rampFrames = std::max(1, int(m_rate * kRampSeconds));
    m_releaseCoeff = float(1.0 - std::exp(-1.0 / (kLimiterReleaseSeconds * m_rate)));
    m_releaseKeep = 1.0f - m_releaseCoeff;
}

void Mixer::load(int voice, const float* head, std::int64_t headFrames, Stream* stream) noexcept {
    Voice& v = m_voices[size_t(voice)];
    v.head = head;
    v.headFrames = headFrames;
    v.stream = stream;
    v.loaded = true;
    v.playing = false;
    v.isEnded = false;
    v.releasing = false;
    v.restartPending = false;
    v.stampPending = false;
    v.pos = 0;
    v.fadeInLeft = 0;
    v.tailLeft = 0;
    v.tailPos = 0;
    v.level = 1.0f;
    v.levelNow = 1.0f;
    v.pubPos.store(0, std::memory_order_release);
    v.pubEnded.store(false, std::memory_order_release);
    v.pubStartNs.store(0, std::memory_order_release);
    v.pubIdle.store(false, std::memory_order_release);
}

void Mixer::apply(const Command& c) noexcept {
    switch (c.op) {
    case Command::Op::Load:
        load(c.voice, c.head, c.headFrames, c.stream);
        break;
    case Command::Op::Play:
        play(c.voice, c.rewind);
        break;
    case Command::Op::Stop:
        stop(c.voice);
        break;
    case Command::Op::SeekStart:
        seekStart(c.voice);
        break;
    case Command::Op::Release:
        release(c.voice);
        break;
    case Command::Op::SetGain:
        setGain(c.voice, c.gain);
        break;
    }
    // Last: a reader that sees the seq sees everything the command published with it.
    m_voices[size_t(c.voice)].pubSeq.store(c.seq, std::memory_order_release);
}

std::uint32_t Mixer::appliedSeq(int voice) const noexcept {
    return m_voices[size_t(voice)].pubSeq.load(std::memory_order_acquire);
}

void Mixer::startTail(Voice& v) noexcept {
    // Only a voice that has already sounded needs a fade-out; one whose tail already runs
    // keeps fading from where it is.
    if (!v.playing || v.stampPending || v.tailLeft > 0)
        return;
    v.tailLeft = m_rampFrames;
    v.tailPos = v.pos;
    v.tailGain = 1.0f - float(v.fadeInLeft) / float(m_rampFrames);
}

void Mixer::restartStreamIfDue(Voice& v) noexcept {
    if (v.restartPending && v.tailLeft == 0) {
        v.restartPending = false;
        // Only seekStart sets restartPending, and only for a voice with a stream; the analyzer
        // cannot follow that across calls.
        v.stream->consumerRestart(); // NOLINT(clang-analyzer-core.CallAndMessage)
    }
}

void Mixer::play(int voice, bool rewind) noexcept {
    Voice& v = m_voices[size_t(voice)];
    if (!v.loaded || v.releasing)
        return;
    if (rewind || v.isEnded)
        seekStart(voice);
    if (!v.playing) {
        v.playing = true;
        v.fadeInLeft = v.pos > 0 ? m_rampFrames : 0;
        v.stampPending = true;
        v.pubStartNs.store(0, std::memory_order_release);
    }
}

void Mixer::stop(int voice) noexcept {
    Voice& v = m_voices[size_t(voice)];
    if (!v.loaded || !v.playing)
        return;
    startTail(v);
    v.playing = false;
    v.stampPending = false;
    v.fadeInLeft = 0;
    v.pubPos.store(v.pos, std::memory_order_release);
}

void Mixer::seekStart(int voice) noexcept {
    Voice& v = m_voices[size_t(voice)];
    if (!v.loaded || v.releasing)
        return;
    startTail(v);
    v.isEnded = false;
    v.fadeInLeft = 0;
    v.pos = 0;
    if (v.stream && !v.stream->consumerAtHeadEnd())
        v.restartPending = true;
    restartStreamIfDue(v);
    v.pubEnded.store(false, std::memory_order_release);
    v.pubPos.store(0, std::memory_order_release);
}

void Mixer::release(int voice) noexcept {
    Voice& v = m_voices[size_t(voice)];
    if (!v.loaded)
        return;
    startTail(v);
    v.playing = false;
    v.stampPending = false;
    v.releasing = true;
    if (v.tailLeft == 0) {
        v.loaded = false;
        v.pubIdle.store(true, std::memory_order_release);
    }
}

void Mixer::setGain(int voice, float gain) noexcept {
    Voice& v = m_voices[size_t(voice)];
    v.level = std::isfinite(gain) ? std::max(0.0f, gain) : 0.0f;
    // Nothing of the voice sounds: no glide is needed, and a start must come at its level.
    if (!v.playing && v.tailLeft == 0)
        v.levelNow = v.level;
}

std::int64_t Mixer::position(int voice) const noexcept {
    return m_voices[size_t(voice)].pubPos.load(std::memory_order_acquire);
}

bool Mixer::ended(int voice) const noexcept {
    return m_voices[size_t(voice)].pubEnded.load(std::memory_order_acquire);
}

bool Mixer::idle(int voice) const noexcept {
    return m_voices[size_t(voice)].pubIdle.load(std::memory_order_acquire);
}

std::int64_t Mixer::startPeriodNs(int voice) const noexcept {
    return m_voices[size_t(voice)].pubStartNs.load(std::memory_order_acquire);
}

bool Mixer::atEnd(const Voice& v) const noexcept {
    if (v.pos < v.headFrames)
        return false;
    if (!v.stream)
        return true;
    if (!v.stream->consumerReady())
        return false;
    const std::int64_t end = v.stream->endFrame();
    return end >= 0 && v.pos >= end;
}

std::int64_t Mixer::mixFrom(Voice& v, std::int64_t from, float* out, std::int64_t frames, Ramp fade,
                            Ramp level, bool consuming, bool& starved) noexcept {
    std::int64_t done = 0;
    if (from < v.headFrames) {
        const std::int64_t n = std::min(frames, v.headFrames - from);
        addScaled(out, v.head + from * 2, n, fade.start, fade.step, level.start, level.step);
        done = n;
        fade = fade.after(n);
        level = level.after(n);
    }
    if (done == frames || !v.stream)
        return done;
    Stream& s = *v.stream;
    if (!s.consumerReady()) {
        starved = true;
        return done;
    }
    const std::int64_t end = s.endFrame(); // read before available(): the end follows the data
    std::int64_t offset = from + done - s.consumerFrame();
    if (offset < 0)
        return done; // cannot happen: positions before the ring are in the head
    const std::int64_t want = frames - done;
    const std::int64_t n = std::clamp<std::int64_t>(s.available() - offset, 0, want);
    for (std::int64_t left = n; left > 0;) {
        std::int64_t contiguous = 0;
        const float* p = s.peek(offset, contiguous);
        const std::int64_t c = std::min(left, contiguous);
        addScaled(out + done * 2, p, c, fade.start, fade.step, level.start, level.step);
        fade = fade.after(c);
        level = level.after(c);
        done += c;
        offset += c;
        left -= c;
    }
    if (consuming && n > 0)
        s.consume(n);
    if (n < want && !(end >= 0 && from + done >= end))
        starved = true;
    return done;
}

void Mixer::renderVoice(Voice& v, float* out, int frames, std::int64_t periodStartNs,
                        bool& starved) noexcept {
    // A new level glides in over this period, the same ramp for the fade-out and the rest.
    const Ramp level{v.levelNow, (v.level - v.levelNow) / float(frames)};
    v.levelNow = v.level;
    std::int64_t done = 0;
    if (v.tailLeft > 0) {
        const std::int64_t k = std::min<std::int64_t>(frames, v.tailLeft);
        const float ramp = float(m_rampFrames);
        const Ramp fade{v.tailGain * float(v.tailLeft) / ramp, -v.tailGain / ramp};
        bool tailStarved = false; // a fade-out that runs dry is no underrun: it just ends
        const std::int64_t got = mixFrom(v, v.tailPos, out, k, fade, level, false, tailStarved);
        v.tailPos += got;
        v.tailLeft = got < k ? 0 : v.tailLeft - int(k);
        done = k;
        if (v.tailLeft == 0 && v.releasing) {
            v.loaded = false;
            v.pubIdle.store(true, std::memory_order_release);
            return;
        }
    }
    if (v.tailLeft == 0) {
        restartStreamIfDue(v);
        if (v.playing && done < frames) {
            if (v.stampPending) {
                v.pubStartNs.store(periodStartNs, std::memory_order_release);
                v.stampPending = false;
            }
            float* o = out + done * 2;
            std::int64_t want = frames - done;
            bool dry = false;
            if (v.fadeInLeft > 0) {
                const float ramp = float(m_rampFrames);
                const std::int64_t k = std::min<std::int64_t>(want, v.fadeInLeft);
                const Ramp fade{1.0f - float(v.fadeInLeft) / ramp, 1.0f / ramp};
                const std::int64_t got =
                    mixFrom(v, v.pos, o, k, fade, level.after(done), true, starved);
                v.pos += got;
                v.fadeInLeft -= int(got);
                o += got * 2;
                want -= got;
                dry = got < k;
            }
            if (!dry && want > 0)
                v.pos +=
                    mixFrom(v, v.pos, o, want, Ramp{}, level.after(frames - want), true, starved);
            if (atEnd(v)) {
                v.playing = false;
                v.isEnded = true;
                v.fadeInLeft = 0;
                v.pubPos.store(v.pos, std::memory_order_release);
                v.pubEnded.store(true, std::memory_order_release);
                return;
            }
        }
    }
    v.pubPos.store(v.pos, std::memory_order_release);
}

void Mixer::limit(float* out, int frames) noexcept {
    // The gain drops at once to what keeps the loudest channel at full scale and recovers
    // exponentially. It is kept as its distance from unity (the cut), which decays to exactly
    // zero: a gain recovering towards 1.0f in float arithmetic stalls a few ulps short of it,
    // and the mix would stay attenuated for the rest of the run. With no cut, a mix within full
    // scale passes bit for bit. A sample that is not a finite number (a broken decoder, a
    // pathological file) is taken as silence, so it can neither reach the output nor drive the
    // gain to zero.
    constexpr float kNegligibleCut = 1e-6f; // -0.00001 dB
    float cut = m_limiterCut;
    const float keep = m_releaseKeep;
    for (int i = 0; i < frames * 2; i += 2) {
        float l = out[i];
        float r = out[i + 1];
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(r))
            r = 0.0f;
        cut *= keep;
        if (cut < kNegligibleCut)
            cut = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        if (peak * (1.0f - cut) > 1.0f)
            cut = 1.0f - 1.0f / peak;
        if (cut != 0.0f) {
            const float g = 1.0f - cut;
            l = std::clamp(l * g, -1.0f, 1.0f);
            r = std::clamp(r * g, -1.0f, 1.0f);
        }
        out[i] = l;
        out[i + 1] = r;
    }
    m_limiterCut = cut;
}

bool Mixer::startsFromRest(const Voice& v) noexcept {
    return v.loaded && v.playing && v.stampPending && v.tailLeft == 0;
}

bool Mixer::renderStarts(float* queued, int frames, std::int64_t periodStartNs) noexcept {
    if (m_limiterCut != 0.0f ||
        std::none_of(m_voices.begin(), m_voices.end(), &Mixer::startsFromRest))
        return false;
    bool starved = false;
    for (Voice& v : m_voices)
        if (startsFromRest(v))
            renderVoice(v, queued, frames, periodStartNs, starved);
    if (starved)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    // The queued frames passed the limiter at unity gain: a sum within full scale passes again
    // bit for bit, a louder one is limited as render() would have limited it.
    limit(queued, frames);
    return true;
}

bool Mixer::render(float* out, int frames, std::int64_t periodStartNs) noexcept {
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    bool starved = false;
    bool more = false;
    for (Voice& v : m_voices) {
        if (v.loaded) {
            renderVoice(v, out, frames, periodStartNs, starved);
            more = more || (v.loaded && (v.playing || v.tailLeft > 0));
        }
    }
    if (starved)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    limit(out, frames);
    // The limiter's release is sound too: a period after it is not plain silence.
    return more || m_limiterCut != 0.0f;
}

} // namespace media
