// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/preloader.h"

#include "media/common/media_error.h"
#include "media/decode/decoder.h"

#include <algorithm>

namespace media {

Preloader::~Preloader() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Preloader::request(const QString& path) {
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_queue.begin(), m_queue.end(), path) != m_queue.end() || m_busy == path)
            return;
        m_queue.push_back(path);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

std::vector<std::shared_ptr<Clip>> Preloader::take(const QString& waitFor) {
    std::unique_lock lock(m_mutex);
    if (!waitFor.isEmpty()) {
        // A pressed pad does not wait its turn: the press decodes its head itself, at once.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), waitFor), m_queue.end());
        m_finished.wait(lock, [&] { return m_busy != waitFor; });
    }
    return std::exchange(m_done, {});
}

void Preloader::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        // The helpers get ready before a file is taken from the queue: a press meanwhile takes
        // its own file out of the queue and goes ahead, instead of waiting behind this wait.
        lock.unlock();
        m_vetter.waitForReadySpares();
        lock.lock();
        if (m_quit)
            return;
        if (m_queue.empty())
            continue;
        m_busy = m_queue.front();
        m_queue.pop_front();
        const QString path = m_busy;
        lock.unlock();
        std::shared_ptr<Clip> clip;
        try {
            AudioFile file = AudioFile::open(path);
            auto vet =
                m_vetter.vet(file, m_rate, headLimitFrames(m_rate), Vetter::Urgency::Background);
            Decoder decoder(std::move(file), m_rate);
            clip = decodeHead(decoder, std::move(vet));
        } catch (const std::exception&) {
            // Nothing to keep: the pad's Open meets the same failure and reports it.
        }
        lock.lock();
        if (clip)
            m_done.push_back(std::move(clip));
        m_busy.clear();
        m_finished.notify_all();
    }
}

} // namespace media
