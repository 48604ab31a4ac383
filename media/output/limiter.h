// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace media {

// The peak limiter that ends every route out of the program (the speakers, the virtual
// microphone): nothing it lets through exceeds full scale. The gain drops at once to what keeps
// the loudest channel at full scale, so the first frame of a press is never late; it then holds
// while peaks near that gain keep coming and only afterwards recovers, so that several loud pads
// together sit at one steady gain instead of pumping with the beats between them. A plain
// function of a buffer: no device, no allocation.
//
// Threading: one thread at a time, the route's real-time thread while it runs; arithmetic only.
class Limiter {
public:
    // How long the gain stays after the last peak that needed it.
    static constexpr double kHoldSeconds = 0.300;
    // Time constant of the recovery after the hold.
    static constexpr double kReleaseSeconds = 0.080;

    explicit Limiter(int sampleRate = 48000) noexcept { setSampleRate(sampleRate); }
    void setSampleRate(int sampleRate) noexcept;

    // Limits `frames` interleaved stereo frames in place. With the gain at unity, a buffer
    // within full scale passes bit for bit. A sample that is not a finite number (a broken
    // decoder, a pathological file) is taken as silence, so it can neither reach the output
    // nor drive the gain to zero.
    void process(float* out, int frames) noexcept;

    // The highest sample it lets through, full scale (1) unless set lower.
    void setCeiling(float ceiling) noexcept;
    float ceiling() const noexcept { return m_ceiling; }

    // Whether the gain is below unity (holding or recovering).
    bool active() const noexcept { return m_cut != 0.0f; }
    float gain() const noexcept { return 1.0f - m_cut; }
    void reset() noexcept {
        m_cut = 0.0f;
        m_holdLeft = 0;
    }

private:
    float m_keep = 1.0f;
    float m_ceiling = 1.0f;
    int m_holdFrames = 0;
    // The gain kept as its distance from unity, which decays to exactly zero: a gain recovering
    // towards 1.0f in float arithmetic stalls a few ulps short of it, and the mix would stay
    // attenuated for the rest of the run.
    float m_cut = 0.0f;
    int m_holdLeft = 0;
};

} // namespace media
