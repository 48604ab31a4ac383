// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/decode/vetting.h"

#include "media/common/media_error.h"
#include "media/decode/loudness.h"
#include "media/decode/vetting_log.h"

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace media {

namespace {

// A helper that has not vetted the head after this long is stuck on the file, not slow: its
// own budgets end any stretch without sound within a fraction of a second.
constexpr auto kHeadTimeout = std::chrono::seconds(3);
// A helper that has said nothing for this long after the head is stuck too (a hung file
// system): it reports at least once per second of sound, and decodes far faster than that.
constexpr auto kStallTimeout = std::chrono::seconds(5);
// Helpers a file may bring down before it is called damaged: one may die for other reasons.
constexpr int kAttempts = 2;
// How long a check in the background waits for both spares to have loaded, so that a press
// finds one ready; a helper that never says so is used after this anyway.
constexpr auto kSpareWait = std::chrono::seconds(1);
// Verdicts kept for the run beyond those in use; older finished ones are forgotten.
constexpr std::size_t kKeptVerdicts = 128;

std::string cannotOpen(const AudioFile& file, const char* why) {
    return "Cannot open \"" + file.displayName() + "\": " + why;
}

} // namespace

std::string VetRecord::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool VetRecord::conclusive() const {
    std::lock_guard lock(m_mutex);
    return m_conclusive;
}

bool VetRecord::waitFor(std::int64_t frames, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(
        lock, timeout, [&] { return vettedFrames() >= frames || state() != State::Running; });
}

void VetRecord::advance(std::int64_t frames) {
    {
        std::lock_guard lock(m_mutex);
        if (frames > m_vetted.load(std::memory_order_relaxed))
            m_vetted.store(frames, std::memory_order_release);
    }
    m_changed.notify_all();
}

void VetRecord::stop(State state, std::string why, bool conclusive) {
    {
        std::lock_guard lock(m_mutex);
        if (this->state() != State::Running)
            return;
        m_failure = std::move(why);
        m_conclusive = conclusive;
        m_state.store(state, std::memory_order_release);
    }
    m_changed.notify_all();
}

void VetRecord::setLoudness(double lufs) {
    std::lock_guard lock(m_mutex);
    m_loudness = lufs;
}

std::optional<double> VetRecord::loudness() const {
    std::lock_guard lock(m_mutex);
    return m_loudness;
}

bool VetRecord::setHelper(int pid, std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (state() != State::Running)
        return false;
    m_pid = pid;
    m_generation = generation;
    return true;
}

std::pair<int, std::uint64_t> VetRecord::helper() const {
    std::lock_guard lock(m_mutex);
    return {m_pid, m_generation};
}

Vetter::Vetter(QString program) : m_server(program) {
    const QFileInfo info(program);
    m_available = info.isFile() && info.isExecutable();
    // The server loads its libraries while the program starts, and the spares are ready before
    // the first file is picked.
    if (m_available) {
        std::lock_guard lock(m_mutex);
        spawnSpares();
    }
}

Vetter::~Vetter() {
    {
        // A reader that takes the lock after this makes no second helper.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (Spare& spare : m_spares)
            dropHelper(spare);
        m_server.stop();
    }
    for (auto& [key, helper] : m_helpers) {
        if (helper.reader.joinable())
            helper.reader.join();
    }
}

QString Vetter::defaultProgram() {
    const QString forced = qEnvironmentVariable("TOBERMIX_VET_PROGRAM");
    if (!forced.isEmpty())
        return forced;
    // The executable's folder, with or without an application object (the benchmarks have none).
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return folder + QStringLiteral("/tobermix-vet");
}

std::shared_ptr<const VetRecord> Vetter::vet(const AudioFile& file, int rate, std::int64_t frames,
                                             Urgency urgency) {
    if (!m_available)
        return nullptr;
    if (urgency == Urgency::Background)
        waitForReadySpares();
    // A press waits for its own helper only: the spares it leaves to replace load their
    // libraries once it has its head (see start()), and checks in the background hold back
    // (see waitForReadySpares()), so none of them takes a core from that helper meanwhile.
    struct Urgent {
        Vetter& vetter;
        const bool now;
        ~Urgent() {
            if (!now)
                return;
            std::lock_guard lock(vetter.m_mutex);
            if (--vetter.m_urgent == 0 && !vetter.m_stopping)
                vetter.spawnSpares();
        }
    } urgent{*this, urgency == Urgency::Now};
    if (urgent.now) {
        std::lock_guard lock(m_mutex);
        ++m_urgent;
    }
    const FileIdentity& id = file.identity();
    const Key key{id.device, id.inode, id.size, id.mtimeNs, id.ctimeNs, rate};
    std::shared_ptr<VetRecord> record;
    std::thread ended; // the reader of a verdict not kept, joined outside the lock
    {
        std::lock_guard lock(m_mutex);
        auto it = m_helpers.find(key);
        if (it != m_helpers.end() && it->second.record->state() == VetRecord::State::Failed &&
            !it->second.record->conclusive()) {
            ended = std::move(it->second.reader);
            m_helpers.erase(it);
            it = m_helpers.end();
        }
        if (it == m_helpers.end()) {
            forgetOld();
            it = m_helpers.try_emplace(key).first;
            start(file, rate, it->second);
        }
        it->second.lastUse = ++m_clock;
        record = it->second.record;
    }
    if (ended.joinable())
        ended.join();
    if (!record->waitFor(frames, kHeadTimeout)) {
        // Stopped first, so that its reader takes the death for ours and tries no other helper.
        record->stop(VetRecord::State::Failed, cannotOpen(file, "it takes too long to decode"),
                     false);
        killHelper(*record);
    }
    if (record->state() == VetRecord::State::Failed && record->vettedFrames() == 0)
        throw MediaError(record->failure());
    return record;
}

void Vetter::waitForReadySpares() {
    if (!m_available)
        return;
    auto deadline = std::chrono::steady_clock::now() + kSpareWait;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_urgent > 0) {
                // A press is being checked: this check waits for it to be done, and then for the
                // spares as long as ever.
                deadline = std::chrono::steady_clock::now() + kSpareWait;
            } else {
                spawnSpares();
                if (std::all_of(m_spares.begin(), m_spares.end(),
                                [](const Spare& spare) { return isReady(spare); }))
                    return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Vetter::isReady(const Spare& spare) noexcept {
    // Its first line says it has been made; nothing reads a spare's output before its request.
    // A spare that died reads as ready too, and is replaced when it refuses.
    pollfd said{spare.reports, POLLIN, 0};
    return exists(spare) && ::poll(&said, 1, 0) > 0;
}

bool Vetter::spawnSpares() {
    bool any = false;
    for (Spare& spare : m_spares)
        any |= exists(spare) || m_server.spawn(spare);
    return any;
}

void Vetter::dropHelper(Spare& helper) noexcept {
    // With its request's end closed, a helper that waits for one ends by itself.
    if (helper.request >= 0)
        ::close(helper.request);
    if (helper.reports >= 0)
        ::close(helper.reports);
    helper = {};
}

void Vetter::killHelper(const VetRecord& record) {
    const auto [pid, generation] = record.helper();
    std::lock_guard lock(m_mutex);
    m_server.kill(pid, generation);
}

Vetter::Spare Vetter::handOver(const QByteArray& request) {
    for (int tries = 0; tries < 3; ++tries) {
        // An empty place is filled later (see vet()), unless there is no spare at all.
        const bool none = std::none_of(m_spares.begin(), m_spares.end(), exists);
        if (none && !spawnSpares())
            return {};
        // One that is there already, when there is one.
        Spare* chosen = nullptr;
        for (Spare& spare : m_spares) {
            if (exists(spare) && (!chosen || (isReady(spare) && !isReady(*chosen))))
                chosen = &spare;
        }
        Spare helper = std::exchange(*chosen, Spare{});
        // The socket takes the request whole (far below its buffer); a spare that died while
        // it waited refuses it, and says nothing about the file.
        const ssize_t wrote =
            ::send(helper.request, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        if (wrote == ssize_t(request.size())) {
            ::close(helper.request);
            helper.request = -1;
            return helper;
        }
        dropHelper(helper);
    }
    return {};
}

std::shared_ptr<VetRecord> Vetter::start(const AudioFile& file, int rate, Helper& helper) {
    helper.record = std::make_shared<VetRecord>();
    const QByteArray path = QFile::encodeName(file.path());
    const QByteArray request =
        QByteArray::number(rate) + ' ' + QByteArray::number(path.size()) + '\n' + path;
    // A helper made ahead is there already: the file costs only the decoding. The next spare
    // is made while this one works.
    const Spare taken = handOver(request);
    if (!exists(taken)) {
        helper.record->stop(VetRecord::State::Failed,
                            cannotOpen(file, "the helper that checks sound files cannot start"),
                            false);
        return helper.record;
    }
    Messages messages{
        cannotOpen(file, "the sound decoder failed on this file, which seems to be damaged"),
        cannotOpen(file, "it takes too long to decode"), file.displayName()};
    qCInfo(lcVetting, "Checking \"%s\"", messages.file.c_str());
    helper.reader =
        std::thread(&Vetter::follow, this, helper.record, taken, request, std::move(messages));
    if (m_urgent == 0)
        spawnSpares();
    return helper.record;
}

void Vetter::follow(std::shared_ptr<VetRecord> record, Spare helper, QByteArray request,
                    Messages messages) {
    // True for a verdict.
    const auto take = [this, &record, &messages, &helper](const std::string& line) {
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const char* rest = space == std::string::npos ? "" : line.c_str() + space + 1;
        if (word == vetting::kReady) {
            const int pid = std::atoi(rest);
            qCInfo(lcVetting, "\"%s\" is checked in helper %d", messages.file.c_str(), pid);
            // Given up on before it said who it is: it is ended now.
            if (!record->setHelper(pid, helper.generation)) {
                std::lock_guard lock(m_mutex);
                m_server.kill(pid, helper.generation);
            }
        } else if (word == vetting::kProgress) {
            record->advance(std::strtoll(rest, nullptr, 10));
        } else if (word == vetting::kFinished) {
            char* after = nullptr;
            record->advance(std::strtoll(rest, &after, 10));
            // Set before the verdict: whoever sees the file finished sees its loudness too.
            // from_chars, as the helper prints it: strtod would follow the user's locale.
            while (*after == ' ')
                ++after;
            double lufs = 0;
            const char* const lineEnd = line.c_str() + line.size();
            if (std::from_chars(after, lineEnd, lufs).ec == std::errc() && std::isfinite(lufs))
                record->setLoudness(lufs);
            record->stop(VetRecord::State::Finished, {});
            qCInfo(lcVetting, "\"%s\" plays to its end: %lld frames checked", messages.file.c_str(),
                   static_cast<long long>(record->vettedFrames()));
            return true;
        } else if (word == vetting::kFailed) {
            record->stop(VetRecord::State::Failed, rest);
            qCInfo(lcVetting, "\"%s\" refused: %s", messages.file.c_str(), rest);
            return true;
        }
        return false;
    };
    int uncounted = 0; // tries lost with their server
    for (int attempt = 1;; ++attempt) {
        bool reported = false;
        std::string pending;
        char chunk[1024];
        for (;;) {
            pollfd ready{helper.reports, POLLIN, 0};
            const int n = ::poll(&ready, 1, int(std::chrono::milliseconds(kStallTimeout).count()));
            if (n == 0) {
                // Silent for too long: the sound plays as far as it got, and ends there.
                qCInfo(lcVetting, "\"%s\": helper %d silent for %lld s, given up",
                       messages.file.c_str(), record->helper().first,
                       static_cast<long long>(kStallTimeout.count()));
                record->stop(VetRecord::State::Failed, messages.stalled, false);
                killHelper(*record);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            const ssize_t got = n < 0 ? -1 : ::read(helper.reports, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            pending.append(chunk, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                reported |= take(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            if (pending.size() > 4096) // no report is this long
                pending.clear();
        }
        // Its output ends when it does: the server reaps it.
        ::close(helper.reports);
        if (reported || record->state() != VetRecord::State::Running)
            return;
        {
            std::lock_guard lock(m_mutex);
            // A helper whose server died (killed from outside, say) died with it, which says
            // nothing about the file: that try is not counted.
            if (!m_server.running(helper.generation) && uncounted < kAttempts) {
                ++uncounted;
                --attempt;
            }
            qCInfo(lcVetting, "\"%s\": helper %d ended without a verdict (try %d of %d)",
                   messages.file.c_str(), record->helper().first, attempt, kAttempts);
            if (attempt < kAttempts && !m_stopping) {
                helper = handOver(request);
                if (exists(helper) && !record->setHelper(-1, helper.generation))
                    dropHelper(helper);
                if (exists(helper))
                    continue;
            }
        }
        record->stop(VetRecord::State::Failed, messages.died, false);
        return;
    }
}

void Vetter::forgetOld() {
    while (m_helpers.size() >= kKeptVerdicts) {
        auto oldest = m_helpers.end();
        for (auto it = m_helpers.begin(); it != m_helpers.end(); ++it) {
            const bool idle = it->second.record->state() != VetRecord::State::Running &&
                              it->second.record.use_count() == 1;
            if (idle && (oldest == m_helpers.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        }
        if (oldest == m_helpers.end())
            return;
        if (oldest->second.reader.joinable())
            oldest->second.reader.join();
        m_helpers.erase(oldest);
    }
}

namespace vetting {

int answerRequest() {
    // The request: "RATE LENGTH\n" and then LENGTH bytes of the path, which may hold anything.
    long long rate = 0;
    long long length = 0;
    if (std::scanf("%lld %lld", &rate, &length) != 2 || std::getchar() != '\n' || rate <= 0 ||
        rate > 1'000'000 || length <= 0 || length > 65536)
        return 2;
    QByteArray encoded(qsizetype(length), '\0');
    if (std::fread(encoded.data(), 1, size_t(length), stdin) != size_t(length))
        return 2;
    return vetFile(QFile::decodeName(encoded), int(rate));
}

int vetFile(const QString& path, int rate) {
    silenceFfmpegLog();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        Decoder decoder(AudioFile::open(path), rate);
        LoudnessMeter meter(rate);
        constexpr std::int64_t kChunk = 4096;
        std::vector<float> buffer(std::size_t(kChunk) * 2);
        std::int64_t total = 0;
        std::int64_t nextReport = 0;
        for (;;) {
            const std::int64_t n = decoder.read(buffer.data(), kChunk);
            meter.add(buffer.data(), n);
            total += n;
            if (n < kChunk)
                break;
            // Often while the player waits for the head, then about once a second of sound.
            if (total >= nextReport) {
                std::printf("%s %lld\n", kProgress, static_cast<long long>(total));
                nextReport = total + (total < 2 * std::int64_t(rate) ? 0 : rate);
            }
        }
        if (total == 0) {
            std::printf("%s Cannot decode \"%s\": %s\n", kFailed,
                        decoder.file().displayName().c_str(),
                        decoder.lastError().empty() ? "the file holds no sound"
                                                    : decoder.lastError().c_str());
            return 0;
        }
        if (const std::optional<double> lufs = meter.integrated()) {
            char text[32] = {};
            std::to_chars(text, text + sizeof text - 1, *lufs, std::chars_format::fixed, 2);
            std::printf("%s %lld %s\n", kFinished, static_cast<long long>(total), text);
        } else {
            std::printf("%s %lld\n", kFinished, static_cast<long long>(total));
        }
    } catch (const MediaError& e) {
        // The message names the file already; keep it on one line.
        std::string text = e.what();
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::printf("%s %s\n", kFailed, text.c_str());
    }
    return 0;
}

} // namespace vetting

} // namespace media
