// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/decode/decoder.h"
#include "media/decode/helper_server.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace media {

// How far a helper process got decoding one file: the program decodes a file itself only as
// far as a helper has already decoded it without failing. FFmpeg aborts or crashes on some
// hostile files, and nothing in-process can catch that; in a helper it ends only the helper.
// The decoder is deterministic (one thread, the same bytes, the same code), so a stretch that
// decoded cleanly there decodes cleanly here.
//
// Threading: the record is shared by the GUI thread (waitFor), the streaming worker (the
// accessors, all atomics) and the reader thread of its Vetter, the only writer.
class VetRecord {
public:
    enum class State { Running, Finished, Failed };

    // Frames at the output rate that the helper has decoded so far; final once not Running.
    std::int64_t vettedFrames() const noexcept { return m_vetted.load(std::memory_order_acquire); }
    State state() const noexcept { return m_state.load(std::memory_order_acquire); }
    // The message for a failure, ready to show (the helper's, or ours when it died or hung).
    std::string failure() const;
    // Waits until the helper has vetted at least `frames` or stopped; false on time-out.
    bool waitFor(std::int64_t frames, std::chrono::milliseconds timeout) const;
    // True when the verdict is the file's own: a helper decoded it to its end or said why it
    // could not. A helper that died, hung or could not start says nothing sure about the file
    // (it may have been killed from outside), so such a failure is not kept for the run.
    bool conclusive() const;
    // The file's integrated loudness in LUFS, once the helper has decoded it to its end;
    // nothing before, or for a file that has none (silence, a blip).
    std::optional<double> loudness() const;

private:
    friend class Vetter;
    // Keeps the furthest point reached: a helper started again reports from the start anew.
    void advance(std::int64_t frames);
    void stop(State state, std::string why, bool conclusive = true);
    void setLoudness(double lufs);
    // The helper now decoding the file; false, and nothing changed, once the record has stopped.
    bool setHelper(int pid, std::uint64_t generation);
    // The helper last set: its pid (-1 before it said which) and its server's generation.
    std::pair<int, std::uint64_t> helper() const;

    std::atomic<std::int64_t> m_vetted{0};
    std::atomic<State> m_state{State::Running};
    std::optional<double> m_loudness; // guarded by m_mutex
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_failure;
    bool m_conclusive = true;
    int m_pid = -1;
    std::uint64_t m_generation = 0;
};

// Has a helper (forked by the HelperServer from "tobermix-vet", beside the executable) check
// each file identity at each output rate once, and remembers its verdict for the run. Two
// helpers are always made ahead, so a file waits only for its own decoding. While a check for a
// press (Urgency::Now) waits for its head, no helper is made and checks in the background wait,
// so that nothing takes a core from the one the press waits for. A helper that dies without a
// verdict is replaced and the file tried again: only a file that brings down two helpers is
// called damaged, and a spare found dead before its request is simply replaced.
//
// Threading: vet() may be called from any thread (the GUI's Open, a background preloader); the
// table of helpers, the spares and the server are guarded by a mutex that is never held while
// waiting for a helper or joining a reader. Each file has a reader thread that parses its
// helper's progress lines and, after a death, takes a spare for the second try; the destructor,
// on the owner's thread, ends the server, and with it every helper, and joins the readers.
class Vetter {
public:
    // `program` is the helper's path; when it does not exist files are decoded unvetted.
    explicit Vetter(QString program);
    ~Vetter();
    Vetter(const Vetter&) = delete;
    Vetter& operator=(const Vetter&) = delete;

    // The record for this file, its helper started when new. Returns after the helper has
    // vetted `frames` (or stopped); throws MediaError when it failed before vetting any sound or
    // took too long. Returns null when no helper program is available.
    // A file checked ahead of need waits until two spares have loaded, so a press never finds
    // only one that is still loading.
    enum class Urgency { Now, Background };
    std::shared_ptr<const VetRecord> vet(const AudioFile& file, int rate, std::int64_t frames,
                                         Urgency urgency = Urgency::Now);

    // Returns once both spares have loaded their libraries (at most about a second), and not
    // while a press is being checked: what a check in the background waits for first.
    void waitForReadySpares();

    // The helper the default constructor of AudioEngine uses: TOBERMIX_VET_PROGRAM, else
    // tobermix-vet in the executable's folder.
    static QString defaultProgram();

private:
    struct Helper {
        std::shared_ptr<VetRecord> record;
        std::thread reader;
        std::uint64_t lastUse = 0;
    };
    using Key =
        std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t, int>;
    // A helper made ahead of need, waiting on its input for the file to decode.
    using Spare = HelperServer::Helper;
    // What the reader thread says when a helper ends without a verdict or stops reporting.
    struct Messages {
        std::string died;
        std::string stalled;
        std::string file; // the file's name, for the log
    };
    std::shared_ptr<VetRecord> start(const AudioFile& file, int rate, Helper& helper);
    // Gives the request to a spare, replacing a spare that died while it waited; returns the
    // helper now working on it, or one without ends when no helper would start.
    Spare handOver(const QByteArray& request);
    void follow(std::shared_ptr<VetRecord> record, Spare helper, QByteArray request,
                Messages messages);
    // Starts a helper in every empty spare's place; false when none is there at all.
    bool spawnSpares();
    static bool exists(const Spare& spare) noexcept { return spare.reports >= 0; }
    static bool isReady(const Spare& spare) noexcept;
    static void dropHelper(Spare& helper) noexcept;
    void killHelper(const VetRecord& record);
    void forgetOld();

    bool m_available = false;
    std::mutex m_mutex; // guards everything below
    HelperServer m_server;
    bool m_stopping = false;
    std::array<Spare, 2> m_spares;
    int m_urgent = 0; // checks for a press under way
    std::map<Key, Helper> m_helpers;
    std::uint64_t m_clock = 0;
};

// The protocol between the Vetter and its helper: one line per report on the helper's stdout.
namespace vetting {
inline constexpr const char* kProgress = "AT"; // AT <frames>: decoded so far without failing
// END <frames> [<LUFS>]: the whole file decoded, and its loudness when it has one
inline constexpr const char* kFinished = "END";
inline constexpr const char* kFailed = "FAIL"; // FAIL <message>: a MediaError's text
inline constexpr const char* kReady = "READY"; // READY <pid>: first, as soon as it is made
// The helper's side: reads its request from stdin ("RATE LENGTH\n" and the path's LENGTH
// bytes), decodes the file and reports to stdout; returns the exit code.
int answerRequest();
int vetFile(const QString& path, int rate);
} // namespace vetting

} // namespace media
