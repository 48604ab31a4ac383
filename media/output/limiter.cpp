// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/limiter.h"

#include <algorithm>
#include <cmath>

namespace media {

void Limiter::setSampleRate(int sampleRate) noexcept {
    const int rate = sampleRate > 0 ? sampleRate : 48000;
    m_keep = float(std::exp(-1.0 / (kReleaseSeconds * rate)));
    m_holdFrames = int(kHoldSeconds * rate);
}

void Limiter::setCeiling(float ceiling) noexcept {
    m_ceiling = std::isfinite(ceiling) ? std::clamp(ceiling, 0.01f, 1.0f) : 1.0f;
}

void Limiter::process(float* out, int frames) noexcept {
    constexpr float kNegligibleCut = 1e-6f; // -0.00001 dB
    // A peak that the gain held brings within 3 dB of full scale renews the hold: the beats of
    // a few sounds together bring such peaks all the time, seldom quite as high as the last, and
    // a gain that recovered between them would pump.
    constexpr float kRenewWithin = 0.7f;
    const float ceiling = m_ceiling;
    float cut = m_cut;
    int holdLeft = m_holdLeft;
    for (int i = 0; i < frames * 2; i += 2) {
        float l = out[i];
        float r = out[i + 1];
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(r))
            r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        const float gain = 1.0f - cut;
        if (peak * gain > ceiling) {
            cut = 1.0f - ceiling / peak;
            holdLeft = m_holdFrames;
        } else if (cut != 0.0f && peak * gain > kRenewWithin * ceiling) {
            holdLeft = m_holdFrames;
        } else if (holdLeft > 0) {
            --holdLeft;
        } else if (cut != 0.0f) {
            cut *= m_keep;
            if (cut < kNegligibleCut)
                cut = 0.0f;
        }
        if (cut != 0.0f) {
            const float g = 1.0f - cut;
            l = std::clamp(l * g, -ceiling, ceiling);
            r = std::clamp(r * g, -ceiling, ceiling);
        }
        out[i] = l;
        out[i + 1] = r;
    }
    m_cut = cut;
    m_holdLeft = holdLeft;
}

} // namespace media
