// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace media {

// A fixed-capacity single-producer, single-consumer ring of interleaved stereo float frames:
// how one real-time callback hands the block it made to another callback of the same graph
// cycle (the speakers' mix to the virtual microphone, the user's microphone to it). Storage is
// part of the object; neither side allocates or waits. A full ring drops what does not fit, an
// empty one yields fewer frames: the reader pads with silence.
//
// Threading: one thread writes, one thread reads, at any moment; either may change hands only
// across a synchronising hand-over (a stream destroyed and made anew under the loop's lock).
// reset() is for the reader, and only while the writer is known to be quiet or dropping.
template <std::size_t CapacityFrames>
class FrameRing {
    static_assert((CapacityFrames & (CapacityFrames - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr std::size_t kCapacity = CapacityFrames;

    // Writes up to `frames` frames; returns how many fitted.
    std::size_t write(const float* data, std::size_t frames) noexcept {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t room = kCapacity - (w - m_read.load(std::memory_order_acquire));
        const std::size_t n = std::min(frames, room);
        copyIn(w, data, n);
        m_write.store(w + n, std::memory_order_release);
        return n;
    }

    // Frames waiting to be read.
    std::size_t available() const noexcept {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
    }

    // Reads up to `frames` frames into out; returns how many there were.
    std::size_t read(float* out, std::size_t frames) noexcept {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t n = std::min(frames, m_write.load(std::memory_order_acquire) - r);
        copyOut(r, out, n, false);
        m_read.store(r + n, std::memory_order_release);
        return n;
    }

    // Adds up to `frames` frames onto out; returns how many there were.
    std::size_t readAdding(float* out, std::size_t frames) noexcept {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t n = std::min(frames, m_write.load(std::memory_order_acquire) - r);
        copyOut(r, out, n, true);
        m_read.store(r + n, std::memory_order_release);
        return n;
    }

    // Throws away the oldest `frames` frames (at most what is there).
    void skip(std::size_t frames) noexcept {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t n = std::min(frames, m_write.load(std::memory_order_acquire) - r);
        m_read.store(r + n, std::memory_order_release);
    }

private:
    void copyIn(std::size_t at, const float* data, std::size_t frames) noexcept {
        const std::size_t start = at & (kCapacity - 1);
        const std::size_t first = std::min(frames, kCapacity - start);
        std::memcpy(&m_frames[start * 2], data, first * 2 * sizeof(float));
        std::memcpy(&m_frames[0], data + first * 2, (frames - first) * 2 * sizeof(float));
    }

    void copyOut(std::size_t at, float* out, std::size_t frames, bool adding) noexcept {
        const std::size_t start = at & (kCapacity - 1);
        const std::size_t first = std::min(frames, kCapacity - start);
        if (!adding) {
            std::memcpy(out, &m_frames[start * 2], first * 2 * sizeof(float));
            std::memcpy(out + first * 2, &m_frames[0], (frames - first) * 2 * sizeof(float));
            return;
        }
        for (std::size_t i = 0; i < first * 2; ++i)
            out[i] += m_frames[start * 2 + i];
        for (std::size_t i = 0; i < (frames - first) * 2; ++i)
            out[first * 2 + i] += m_frames[i];
    }

    alignas(64) std::atomic<std::size_t> m_write{0};
    alignas(64) std::atomic<std::size_t> m_read{0};
    alignas(64) std::array<float, kCapacity * 2> m_frames{};
};

} // namespace media
