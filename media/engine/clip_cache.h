// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/engine/clip.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace media {

// Decoded clips by path and output rate, valid while the file keeps its identity (device,
// inode, size, modification and change times), so that re-opening an unchanged file costs a
// stat and a file replaced on disk is decoded anew. Least recently used clips are forgotten
// beyond a byte budget; a clip still held by a player lives on through its shared_ptr.
//
// Threading: GUI thread only.
class ClipCache {
public:
    explicit ClipCache(std::size_t budgetBytes = std::size_t(96) << 20) : m_budget(budgetBytes) {}

    std::shared_ptr<const Clip> find(const QString& path, const FileIdentity& identity, int rate);
    void insert(std::shared_ptr<const Clip> clip);
    void clear() noexcept;
    std::size_t bytes() const noexcept { return m_bytes; }

private:
    struct Entry {
        std::shared_ptr<const Clip> clip;
        std::uint64_t lastUse = 0;
    };
    void erase(std::map<std::pair<QString, int>, Entry>::iterator it);

    std::map<std::pair<QString, int>, Entry> m_entries;
    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::uint64_t m_clock = 0;
};

} // namespace media
