// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/engine/clip.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

class Decoder;

// The rest of a long clip after its head, decoded ahead by the streaming worker into a ring
// buffer that the output's callback consumes, so memory stays bounded whatever the file's length.
//
// Threading: single producer, single consumer. The producer is the Streamer's worker thread
// (produce()); the consumer is the mixer (the consumer* functions), run by the output's callback,
// or by the GUI thread only while no output is adopted. They share only the ring's two indices, a
// generation pair and the end frame, all atomics. A restart (back to the frame just after the head)
// is requested by the consumer: it bumps the requested generation and ignores the ring until the
// worker has reset it and published the same generation. The GUI creates the stream and cancels it;
// the memory is released on the GUI thread or the worker, never in the callback.
class Stream {
public:
    static constexpr std::int64_t kRingFrames = std::int64_t(1) << 17; // 2.7 s at 48 kHz
    static constexpr std::int64_t kChunkFrames = 4096;

    // `decoder`, when given, is positioned just after the clip's head (a fresh Open); otherwise
    // the worker reopens the file and decodes past the head itself (a reopen from the cache).
    Stream(std::shared_ptr<const Clip> clip, std::unique_ptr<Decoder> decoder);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const Clip& clip() const noexcept { return *m_clip; }

    // GUI: the player no longer needs the stream; the worker drops it and closes the file.
    void cancel() noexcept { m_cancelled.store(true, std::memory_order_release); }
    bool cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

    // Worker: tops the ring up by at most maxChunks chunks; returns true when it did some work.
    bool produce(int maxChunks);
    // Worker: changes whenever the consumer reads or asks for a restart.
    std::uint64_t activity() const noexcept {
        return m_read.load(std::memory_order_relaxed) ^
               (std::uint64_t(m_requestedGen.load(std::memory_order_relaxed)) << 40);
    }

    // Consumer side (the mixer, wherever it runs). Frame numbers are absolute frames
    // of the file; the ring starts at the clip's headFrames.
    // True when the ring is valid for the consumer's current generation.
    bool consumerReady() const noexcept {
        return m_readyGen.load(std::memory_order_acquire) == m_consumerGen;
    }
    // The absolute frame at the ring's read index (valid when consumerReady()).
    std::int64_t consumerFrame() const noexcept { return m_consumerFrame; }
    // Frames available to read from consumerFrame() on.
    std::int64_t available() const noexcept {
        return std::int64_t(m_write.load(std::memory_order_acquire) -
                            m_read.load(std::memory_order_relaxed));
    }
    // The absolute frame where the audio ends, or -1 while the worker has not reached it.
    std::int64_t endFrame() const noexcept { return m_endFrame.load(std::memory_order_acquire); }
    // Points into the ring at the frame `offset` frames after the read index, copying nothing
    // and consuming nothing; `contiguous` receives the frames from there to the ring's wrap. The
    // caller reads no further than either that or available().
    const float* peek(std::int64_t offset, std::int64_t& contiguous) const noexcept {
        const std::uint64_t at =
            (m_read.load(std::memory_order_relaxed) + std::uint64_t(offset)) & kMask;
        contiguous = std::int64_t(kRingFrames - at);
        return m_ring.data() + at * 2;
    }
    void consume(std::int64_t frames) noexcept {
        m_read.store(m_read.load(std::memory_order_relaxed) + std::uint64_t(frames),
                     std::memory_order_release);
        m_consumerFrame += frames;
    }
    // Asks the worker to refill the ring from the frame just after the head.
    void consumerRestart() noexcept {
        ++m_consumerGen;
        m_consumerFrame = m_clip->headFrames;
        m_requestedGen.store(m_consumerGen, std::memory_order_release);
    }
    // True when the ring already starts just after the head, untouched.
    bool consumerAtHeadEnd() const noexcept { return m_consumerFrame == m_clip->headFrames; }

private:
    static constexpr std::uint64_t kMask = std::uint64_t(kRingFrames - 1);
    void restart();
    void reopen();

    std::shared_ptr<const Clip> m_clip;
    std::unique_ptr<Decoder> m_decoder; // worker only
    std::vector<float> m_ring;          // allocated by the worker before the first generation
    std::vector<float> m_scratch;       // worker only
    std::int64_t m_written = 0;         // worker: absolute frame after the last one written

    std::atomic<std::uint64_t> m_write{0};
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<std::int64_t> m_endFrame{-1};
    std::atomic<std::uint32_t> m_requestedGen{0};
    std::atomic<std::uint32_t> m_readyGen{~0u};
    std::atomic<bool> m_cancelled{false};
    std::uint32_t m_consumerGen = 0;  // consumer only
    std::int64_t m_consumerFrame = 0; // consumer only
};

// The worker thread that keeps every open stream's ring topped up.
//
// Threading: add() and the destructor are called on the GUI thread; the list is shared with the
// worker under a mutex that the output's callback never touches. The worker polls while it has
// streams, because the callback may not wake it (a restart request is only an atomic), and
// sleeps until add() when it has none.
class Streamer {
public:
    Streamer();
    ~Streamer();
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    void add(std::shared_ptr<Stream> stream);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Stream>> m_streams;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace media
