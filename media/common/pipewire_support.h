// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every PipeWire client of the program shares (the sound output and the MIDI ports): owners
// for the client's objects, the thread loop's lock for a scope, and the library's one-time set-up.
// Those who include it link PipeWire themselves.

#include <pipewire/pipewire.h>

#include <mutex>

namespace media::pipewire {

struct ThreadLoopDeleter {
    void operator()(pw_thread_loop* loop) const noexcept { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const noexcept { pw_context_destroy(context); }
};
struct CoreDeleter {
    void operator()(pw_core* core) const noexcept { pw_core_disconnect(core); }
};

// Holds the thread loop's lock for one scope.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) noexcept : m_loop(loop) { pw_thread_loop_lock(loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

// Once per process, before the first object is made, whoever makes it.
inline void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace media::pipewire
