// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/decode/loudness.h"

#include <ebur128.h>

#include <cmath>

namespace media {

// Feeds decoded stereo blocks to one libebur128 meter and reads back the loudness of everything
// added so far; with a null meter, adding does nothing and the result is empty.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State() {
        if (meter)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int sampleRate) : m_state(std::make_unique<State>()) {
    m_state->meter = ebur128_init(2, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* stereo, std::int64_t frames) noexcept {
    // Tested before the cast, where a negative count would become a huge size_t; vetFile() passes
    // each read's count on unchecked.
    if (m_state->meter && frames > 0)
        ebur128_add_frames_float(m_state->meter, stereo, static_cast<size_t>(frames));
}

std::optional<double> LoudnessMeter::integrated() const noexcept {
    double lufs = 0;
    // With no block above the gate libebur128 reports success and minus infinity, so the status
    // alone is not enough.
    if (!m_state->meter || ebur128_loudness_global(m_state->meter, &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs))
        return std::nullopt;
    return lufs;
}

} // namespace media
