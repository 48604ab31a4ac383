// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace media::pulse {

// The longest a PulseAudio server is waited for, at the open and at the end.
inline constexpr auto kOpenTimeout = std::chrono::milliseconds(1500);

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const noexcept { pa_threaded_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const noexcept {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const noexcept {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

// Without the loop's lock: waits up to kOpenTimeout for an operation to end, then lets it go.
// `contextState` is the context's state as its callback publishes it: a context that has gone
// answers nothing more.
inline void waitOperation(pa_threaded_mainloop* loop, pa_operation* op,
                          const std::atomic<int>& contextState) noexcept {
    if (!op)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
    for (;;) {
        pa_threaded_mainloop_lock(loop);
        const bool running = pa_operation_get_state(op) == PA_OPERATION_RUNNING;
        if (!running)
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop);
        if (!running)
            return;
        const bool connected = PA_CONTEXT_IS_GOOD(pa_context_state_t(contextState.load()));
        if (std::chrono::steady_clock::now() > deadline || !connected) {
            pa_threaded_mainloop_lock(loop);
            pa_operation_cancel(op);
            pa_operation_unref(op);
            pa_threaded_mainloop_unlock(loop);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace media::pulse
