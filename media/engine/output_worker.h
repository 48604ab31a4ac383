// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media {

// Does the engine's output work that may wait: closing an output (a server that hangs holds its
// client library's goodbye) and asking for real-time priority for an output's thread (a round
// trip on the system bus). The GUI thread hands such work over and goes back to its event loop
// at once; what the work has to say reaches the log from the GUI thread, through takeNews().
//
// Threading: post(), takeNews() and finish() belong to the GUI thread. Jobs run on the worker's
// own thread, one after the other in the order posted; they share nothing with the GUI but what
// they captured. The queue and the news are guarded by a mutex that no job holds while it runs.
class OutputWorker {
public:
    // Returns a line for the log, or nothing.
    using Job = std::function<std::string()>;

    OutputWorker() = default;
    ~OutputWorker() { finish(); }
    OutputWorker(const OutputWorker&) = delete;
    OutputWorker& operator=(const OutputWorker&) = delete;

    // Queues a job; the thread starts with the first.
    void post(Job job);
    // The lines the jobs finished so far have left, oldest first.
    std::vector<std::string> takeNews();
    // Runs every job still queued, then ends the thread: at the end of the program, so that the
    // last output is closed before anything it renders from goes.
    void finish();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<std::string> m_news;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace media
