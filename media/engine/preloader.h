// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/decode/vetting.h"
#include "media/engine/clip.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

// Decodes the heads of files that a preset list has just put on the pads, on a thread of its
// own, so that the first Open of each pad finds its clip ready and a show's first press costs
// what the hundredth does.
//
// Threading: request(), take() and the destructor belong to the GUI thread; the worker opens
// and decodes. They share the queue and the finished clips under one mutex that neither the
// audio thread nor the streaming worker ever touches. Clips reach the clip cache on the GUI
// thread, through take().
class Preloader {
public:
    // Files are vetted by `vetter` before any of them is decoded here; it must outlive this.
    Preloader(int rate, Vetter& vetter) : m_rate(rate), m_vetter(vetter) {}
    ~Preloader();
    Preloader(const Preloader&) = delete;
    Preloader& operator=(const Preloader&) = delete;

    // Queues a file to decode; the worker starts with the first request. Files are vetted and
    // decoded one after the other, so a list's ten files never start ten vetting helpers at
    // once, each taking its share of the cores from the output and from a press.
    void request(const QString& path);
    // Hands over the clips decoded so far. When waitFor is being decoded, waits for it first, so
    // that an open() never decodes the same head a second time; when it is still queued, takes
    // it out of the queue for the caller to decode at once.
    std::vector<std::shared_ptr<Clip>> take(const QString& waitFor = QString());

private:
    void run();

    const int m_rate;
    Vetter& m_vetter;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<QString> m_queue;
    QString m_busy;
    std::vector<std::shared_ptr<Clip>> m_done;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace media
