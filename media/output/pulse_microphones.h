// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/audio_output.h"

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <vector>

namespace media {

// The microphones a PulseAudio server (or pipewire-pulse) has, kept up to date through its
// source events, for the user to choose the voice's from.
//
// Threading: start(), detach() and the server's answers run on the main loop's thread with its
// lock held; they fill room reserved beforehand, for that thread is also the one that writes
// the sound. list() is for any other thread: it takes the main loop's lock for the copy.
class PulseMicrophones {
public:
    PulseMicrophones(pa_threaded_mainloop* loop, pa_context* context);
    PulseMicrophones(const PulseMicrophones&) = delete;
    PulseMicrophones& operator=(const PulseMicrophones&) = delete;

    void start() noexcept;
    // With the main loop stopped: no answer reaches a dying object.
    void detach() noexcept;
    std::vector<Microphone> list() const;

private:
    static constexpr std::size_t kMaxMicrophones = 64;
    static constexpr std::size_t kMaxText = 256;

    void relist() noexcept;
    static void changed(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                        void* user) noexcept;
    static void listed(pa_context*, const pa_source_info* info, int eol, void* user) noexcept;

    pa_threaded_mainloop* m_loop;
    pa_context* m_context;
    // The listing under way fills m_next; its end swaps it in.
    std::vector<Microphone> m_next;
    std::vector<Microphone> m_current;
    std::size_t m_nextCount = 0;
    std::size_t m_currentCount = 0;
    bool m_listing = false;
    bool m_listAgain = false; // a source changed while a listing was under way
};

} // namespace media
