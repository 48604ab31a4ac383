// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace media {

// Real-time priority asked for a thread that renders sound: under the servers' own (PulseAudio 5
// by default on desktops that grant it, PipeWire 88) and within what RealtimeKit grants by
// default (20), above every ordinary thread.
inline constexpr int kRenderThreadPriority = 4;

// What a thread that renders sound got, and the words the log gives it.
struct ThreadPriority {
    enum class Kind {
        Realtime,    // SCHED_FIFO or SCHED_RR, granted by the kernel (or already had)
        RealtimeKit, // real-time or raised nice level, granted by RealtimeKit
        Ordinary,    // neither: the buffering has to carry the sound alone
    };
    Kind kind = Kind::Ordinary;
    // "real-time priority 4", "RealtimeKit: real-time priority 4", "RealtimeKit: nice level
    // -11 (real-time refused: ...)" or "ordinary priority: " and why.
    std::string text;
};

// Raises thread `tid` (the kernel's id of a thread of this process) to SCHED_FIFO at `priority`.
// Where the kernel refuses, as it does an ordinary user without an RLIMIT_RTPRIO, it asks
// RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus) for real-time priority, else for
// a raised nice level, as PipeWire's own clients do; the process's RLIMIT_RTTIME is first set
// within RealtimeKit's maximum, which RealtimeKit requires. A thread that already runs at
// real-time priority (PipeWire's module-rt raises its data thread itself) is left as it is.
//
// Threading: any thread but the one being raised while it renders: it makes system calls and
// may wait up to a second for the system bus. The engine calls it from a worker of its own.
ThreadPriority raiseToRealtime(int tid, int priority = kRenderThreadPriority);

} // namespace media
