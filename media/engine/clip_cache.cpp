// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/clip_cache.h"

namespace media {

// Looks clips up by path and rate, dropping stale ones on the way, while m_bytes tracks the
// entries' total size so that insert() can evict the least recently used.
std::shared_ptr<const Clip> ClipCache::find(const QString& path, const FileIdentity& identity,
                                            int rate) {
    const auto it = m_entries.find({path, rate});
    if (it == m_entries.end())
        return nullptr;
    if (!(it->second.clip->identity == identity)) {
        erase(it);
        return nullptr;
    }
    it->second.lastUse = ++m_clock;
    return it->second.clip;
}

void ClipCache::insert(std::shared_ptr<const Clip> clip) {
    const auto key = std::make_pair(clip->path, clip->rate);
    if (const auto old = m_entries.find(key); old != m_entries.end())
        erase(old);
    // Counted before the move below empties `clip`.
    m_bytes += clip->bytes();
    m_entries[key] = Entry{std::move(clip), ++m_clock};
    // The newcomer has the highest lastUse, so it goes last; a clip bigger than the whole budget
    // stays, alone.
    while (m_bytes > m_budget && m_entries.size() > 1) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        erase(oldest);
    }
}

void ClipCache::clear() noexcept {
    m_entries.clear();
    m_bytes = 0;
}

void ClipCache::erase(std::map<std::pair<QString, int>, Entry>::iterator it) {
    // Read first: erasing may free the clip.
    m_bytes -= it->second.clip->bytes();
    m_entries.erase(it);
}

} // namespace media
