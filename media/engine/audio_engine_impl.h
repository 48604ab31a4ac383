// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Private to the engine target: AudioEngine's state and the work behind its functions.

#include "media/decode/vetting.h"
#include "media/engine/audio_engine.h"
#include "media/engine/clip_cache.h"
#include "media/engine/mixer.h"
#include "media/engine/output_worker.h"
#include "media/engine/preloader.h"
#include "media/engine/server_watch.h"
#include "media/engine/spsc_queue.h"
#include "media/engine/stream.h"
#include "media/output/audio_output.h"

#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace media {

// Threading: GUI thread only, except what the output's callback uses: `mixer`, `commands` (its
// consumer end) and the output's Binding. The mixer's consumer role (see Mixer) belongs to the
// callback of the adopted output while its binding is active, and to the GUI thread while no
// output is adopted; adopting an output hands it over (a store), dropping one takes it back
// (a store, then a wait of at most one render for a callback already under way). An output
// dropped is closed by `worker`, so a server that hangs never holds the GUI thread; until its
// destructor returns it renders silence. The helper thread that opens outputs shares only
// `pending` with the GUI, under `pendingMutex`; an output it opens renders silence until the
// GUI adopts it.
struct AudioEngine::Impl {
    // What an output's render functions get as their `user`: one per output, so that an output
    // being closed can never render the mixer that a newer one now owns. It outlives its output.
    struct Binding {
        explicit Binding(Impl* engine) : impl(engine) {}
        Impl* const impl;
        std::atomic<bool> active{false};    // this output's callback is the mixer's consumer
        std::atomic<bool> rendering{false}; // its callback is inside a render right now
    };

    static constexpr int kRate = 48000;
    static constexpr int kPeriodFrames = 128;

    Mixer mixer{kRate};
    ClipCache cache;
    Vetter vetter{Vetter::defaultProgram()};
    Preloader preloader{kRate, vetter};
    const int rate = kRate;
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<Binding> binding; // the adopted output's
    SpscQueue<Mixer::Command, 1024> commands;
    std::uint32_t lastSeq = 0;
    std::uint64_t pastServerUnderruns = 0; // of outputs dropped
    std::string lastOutputError;
    // The last failure written to the log: a retry that fails alike logs nothing new.
    std::string loggedOutputError;
    VirtualMicWish micWish; // handed to every output adopted

    // The helper thread's attempt: running until `done`, then its output or its reason.
    struct Pending {
        std::unique_ptr<AudioOutput> output;
        std::string error;
        bool done = false;
    };
    std::thread opener;
    std::unique_ptr<Binding> openerBinding; // for the output the helper is opening
    std::mutex pendingMutex;
    Pending pending;
    bool wantOutput = false; // keep an output open and reopen it when lost
    // A sound server's output was lost: wait for a server to come back rather than settle for
    // SDL (which could take the sound card from under the server as it restarts).
    bool serverLost = false;
    std::unique_ptr<QTimer> watchTimer; // on the GUI thread's event loop
    // While no output opens, attempts are rare (see watch()); a change where the servers'
    // sockets live makes the next one due at once, and the ones after it quick for a while.
    std::unique_ptr<ServerWatch> serverWatch;
    std::chrono::steady_clock::time_point nextAttempt;
    std::chrono::steady_clock::time_point hurryUntil;

    // What each mixer voice points at, kept alive here until the voice is idle again: the
    // callback never drops the last reference to a buffer.
    struct Slot {
        bool taken = false;
        std::uint32_t releaseSeq = 0; // the Release that let the voice go
        std::shared_ptr<const Clip> clip;
        std::shared_ptr<Stream> stream;
    };
    std::array<Slot, Mixer::kVoices> voiceSlots;
    std::unique_ptr<Streamer> streamer; // started with the first long clip

    Impl();
    ~Impl();

    void ensureOutput();
    void requestOutput();
    void startOpening();
    // Takes the helper's finished attempt, waiting for it when `wait` is set. Returns true when
    // an attempt finished (adopted or failed).
    bool finishOpening(bool wait);
    // Nothing opened: sets when the next attempt is due.
    void attemptFailed();
    // A server may have come or gone: attempt now, and quickly for a while.
    void hurry();
    void adopt(std::unique_ptr<AudioOutput> fresh, std::unique_ptr<Binding> bound) noexcept;
    // Drops the output, if any, and has the worker close it; `why` goes to the log.
    void dropOutput(const char* why) noexcept;
    // Opens an output on this thread: SDL, or any when `preferred` (see openPreferredOutput).
    void openHere(bool preferred, bool allowSdl);
    // For an Open: an output if one can be had without waiting for a server (see openVoice).
    void outputForOpen();
    void watch();
    void startWatching();
    OutputRequest request(Binding& bound) noexcept;
    // Work on outputs that may wait for a server or the system bus.
    OutputWorker worker;

    // Hands a command to the mixer's consumer and returns its seq (see Mixer::appliedSeq); a
    // start also wakes the output (AudioOutput::wake). Other commands wait for its next period.
    std::uint32_t submit(Mixer::Command command) noexcept;
    bool applied(int voice, std::uint32_t seq) const noexcept {
        return std::int32_t(mixer.appliedSeq(voice) - seq) >= 0;
    }
    // Puts clips the preloader has decoded into the cache; waits for `path` if it is under way.
    void collectPreloaded(const QString& path = QString());

    // See PlayerEngine::openVoice.
    PlayerEngine::Voice openVoice(const QString& path);
    // Gives a voice to a clip (and its stream); throws MediaError when all voices are taken.
    // Returns the voice and the seq of its Load.
    std::pair<int, std::uint32_t> acquire(std::shared_ptr<const Clip> clip,
                                          std::shared_ptr<Stream> stream, const std::string& name);
    // Lets the voice go; its memory is released once its fade-out has ended.
    void release(int voice) noexcept;
    // Drops the references of voices whose sound has died away.
    void sweep() noexcept;
    // A free voice after a sweep, or -1.
    int freeVoice() noexcept;
    // Some voice was released and its memory is not back yet.
    bool releasePending() const noexcept;

    static bool render(void* user, float* out, int frames) noexcept;
    static bool renderStarts(void* user, float* queued, int frames) noexcept;
    // Output thread: carries out the commands the GUI has queued.
    void applyCommands() noexcept;
};

} // namespace media
