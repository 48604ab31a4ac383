// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace media {

// A fixed-capacity single-producer, single-consumer queue of trivially copyable items: the
// commands the GUI thread hands to the audio thread. Its storage is part of the object, so
// neither side ever allocates, and neither side ever waits: push() on a full queue and pop() on
// an empty one just return false.
//
// Threading: exactly one thread pushes and one thread pops at any moment. The consumer may move
// from one thread to another only across a synchronising hand-over (a thread joined, or a
// release/acquire pair on a flag), which is how the engine moves it between the GUI thread and
// an output's callback.
template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>);

public:
    bool push(const T& item) noexcept {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        if (w - m_read.load(std::memory_order_acquire) == Capacity)
            return false;
        m_items[w & (Capacity - 1)] = item;
        m_write.store(w + 1, std::memory_order_release);
        return true;
    }

    bool pop(T& item) noexcept {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire))
            return false;
        item = m_items[r & (Capacity - 1)];
        m_read.store(r + 1, std::memory_order_release);
        return true;
    }

    std::size_t size() const noexcept {
        return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    }

    bool empty() const noexcept {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }

private:
    // Producer and consumer indices on their own cache lines, so the two threads do not share
    // one line for every command.
    alignas(64) std::atomic<std::size_t> m_write{0};
    alignas(64) std::atomic<std::size_t> m_read{0};
    alignas(64) std::array<T, Capacity> m_items{};
};

} // namespace media
