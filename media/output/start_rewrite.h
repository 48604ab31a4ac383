// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace media {

// A start written over the frames a server has queued but not played, rather than behind them:
// the frames last written are remembered here, a timing report of the server says which of them
// are still unread, a start is mixed into a copy of those (Mixer::renderStarts) and the copy is
// written again in their place, from the read index on. No server in it: the output hands it
// what it wrote and what the server reported.
//
// Threading: the output's own thread only; nothing allocates after the constructor.
class StartRewrite {
public:
    // Keeps up to `capacityFrames` stereo frames.
    explicit StartRewrite(std::int64_t capacityFrames);

    std::int64_t capacity() const noexcept { return m_capacity; }

    // Frames just written, which end at the write index. A block written from the read index on
    // starts the history anew: what came before it is gone.
    void remember(const float* frames, int count, bool fromReadIndex) noexcept;

    // Of `unread` frames queued before the write index, how many can be written again: the
    // history may hold fewer, and then a start lands that much after the read index.
    std::int64_t rewritable(std::int64_t unread) const noexcept;

    // The last `frames` remembered (at most rewritable()), copied into a buffer to mix a start
    // into; commit() then takes the buffer as what was written in their place.
    float* copyLast(std::int64_t frames) noexcept;
    void commit(std::int64_t frames) noexcept;

    // What a stream's timing report says, in the server's units.
    struct Report {
        bool valid = false;           // no index corrupt, asked for before it was made
        bool playing = false;         // the sink is taking frames
        std::uint64_t writeIndex = 0; // bytes
        std::uint64_t readIndex = 0;  // bytes
        std::uint64_t sinkUsec = 0;   // what the sink holds, microseconds
        std::uint64_t sinceUsec = 0;  // from the report to now
    };
    enum class Verdict { Written, NotYet, Never };
    struct Queue {
        Verdict verdict = Verdict::Never;
        std::int64_t end = 0;    // the write index, frames
        std::int64_t unread = 0; // frames before it the sink has not taken
    };
    // Frames may be written over the queue only while the sink goes on holding what it has
    // taken for at least `marginUsec` after now: time for them to reach the server. Until then
    // the verdict is NotYet (ask again); without a valid report, Never.
    static Queue judge(const Report& report, std::int64_t frameBytes,
                       std::uint64_t marginUsec) noexcept;

private:
    std::int64_t m_capacity;
    std::vector<float> m_history;
    std::vector<float> m_rewrite;
    std::int64_t m_head = 0; // frames remembered in all
    std::int64_t m_run = 0;  // of them, those that end at the write index in one run
};

} // namespace media
