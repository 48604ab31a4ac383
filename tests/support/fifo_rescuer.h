// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace testing {

// Opens a FIFO's writing end whenever a reader waits on it and closes it again, so a reader
// blocked in open(2) comes back; remembers whether anyone ever waited.
class FifoRescuer {
public:
    explicit FifoRescuer(const QString& fifo) : m_path(fifo.toLocal8Bit()) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_rescued = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoRescuer() {
        m_stop = true;
        m_thread.join();
    }
    bool rescued() const { return m_rescued; }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

} // namespace testing
