// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/output_worker.h"

#include <utility>

namespace media {

// Runs posted jobs one at a time on a thread started on demand: post() queues under the mutex,
// run() calls each job unlocked and keeps its non-empty result or exception text for takeNews().
void OutputWorker::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Undoes an earlier finish(): left true, the new thread would exit once the queue emptied
        // yet stay joinable, so later jobs would never run.
        m_quit = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

std::vector<std::string> OutputWorker::takeNews() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_news, {});
}

void OutputWorker::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void OutputWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        // Tests the queue, not m_quit: with two jobs left at finish(), both run before the return.
        if (m_jobs.empty())
            return; // quitting, and nothing left to do
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        std::string news;
        try {
            news = job();
        } catch (const std::exception& e) {
            news = e.what();
        }
        job = nullptr; // what it captured (an output being closed) goes here, not on the GUI
        lock.lock();
        if (!news.empty())
            m_news.push_back(std::move(news));
    }
}

} // namespace media
