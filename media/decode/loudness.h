// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace media {

// The integrated loudness of a whole file (EBU R128, in LUFS), measured by libebur128 while the
// file is decoded anyway: the helper that checks each file feeds it every frame it decodes.
//
// Threading: one thread at a time.
class LoudnessMeter {
public:
    // Interleaved stereo frames at sampleRate.
    explicit LoudnessMeter(int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* stereo, std::int64_t frames) noexcept;
    // Nothing for a file too short or too quiet to have a loudness (all of it below the
    // standard's absolute gate), or when the meter could not be made.
    std::optional<double> integrated() const noexcept;

private:
    struct State; // libebur128's, whose type cannot be declared ahead
    std::unique_ptr<State> m_state;
};

} // namespace media
