// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/output/start_rewrite.h"

#include <algorithm>

namespace media {

// Keeps the latest stereo frames in a ring so that queued sound can be changed and written again.
// remember() fills the ring, copyLast() unrolls its end into a second buffer, and commit() stores
// that buffer back once mixed; judge() stands apart and keeps no state.
StartRewrite::StartRewrite(std::int64_t capacityFrames)
    : m_capacity(capacityFrames), m_history(std::size_t(capacityFrames) * 2),
      m_rewrite(m_history.size()) {}

void StartRewrite::remember(const float* frames, int count, bool fromReadIndex) noexcept {
    if (fromReadIndex)
        m_run = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = std::size_t(m_head % m_capacity) * 2;
        m_history[at] = frames[2 * i];
        m_history[at + 1] = frames[2 * i + 1];
        ++m_head;
    }
    m_run = std::min<std::int64_t>(m_run + count, m_capacity);
}

std::int64_t StartRewrite::rewritable(std::int64_t unread) const noexcept {
    // Zero when the reader has passed the write index and `unread` is negative.
    return std::max<std::int64_t>(0, std::min(unread, m_run));
}

float* StartRewrite::copyLast(std::int64_t frames) noexcept {
    for (std::int64_t i = 0; i < frames; ++i) {
        // With capacity 4, head 6 and 3 frames, the slots are 3, 0 and 1.
        const std::size_t from = std::size_t((m_head - frames + i) % m_capacity) * 2;
        m_rewrite[std::size_t(i) * 2] = m_history[from];
        m_rewrite[std::size_t(i) * 2 + 1] = m_history[from + 1];
    }
    return m_rewrite.data();
}

void StartRewrite::commit(std::int64_t frames) noexcept {
    // Stepping back first makes remember() overwrite the same slots, leaving head and run
    // unchanged.
    m_head -= frames;
    m_run -= frames;
    remember(m_rewrite.data(), int(frames), false);
}

StartRewrite::Queue StartRewrite::judge(const Report& report, std::int64_t frameBytes,
                                        std::uint64_t marginUsec) noexcept {
    if (!report.valid)
        return {};
    // The sink takes more once what it holds has played.
    if (report.playing && report.sinkUsec < report.sinceUsec + marginUsec)
        return {Verdict::NotYet};
    // Byte indexes become frames: at 8 bytes each, 8000 written and 6400 read give end 1000,
    // unread 200.
    const std::int64_t end = std::int64_t(report.writeIndex) / frameBytes;
    return {Verdict::Written, end, end - std::int64_t(report.readIndex) / frameBytes};
}

} // namespace media
