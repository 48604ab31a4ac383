// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/stream.h"

#include "media/common/media_error.h"
#include "media/decode/decoder.h"

#include <algorithm>
#include <chrono>

namespace media {

std::shared_ptr<Clip> Clip::fromSamples(std::vector<float> stereo, int rate) {
    auto clip = std::make_shared<Clip>();
    clip->rate = rate;
    clip->headFrames = std::int64_t(stereo.size() / 2);
    clip->head = std::move(stereo);
    clip->complete = true;
    clip->estimatedFrames = clip->headFrames;
    clip->decodedFrames.store(clip->headFrames);
    return clip;
}

std::int64_t headLimitFrames(int rate) noexcept {
    return std::int64_t(kWholeSeconds * rate);
}

std::shared_ptr<Clip> decodeHead(Decoder& decoder, std::shared_ptr<const VetRecord> vet) {
    const int rate = decoder.outRate();
    const auto whole = headLimitFrames(rate);
    const std::int64_t announced = decoder.estimatedFrames();
    std::int64_t limit = announced > 2 * whole ? std::int64_t(kHeadSeconds * rate) : whole;
    // A helper that stopped (at the end, or dead on the file) marks where the sound ends.
    const bool vetStopped = vet && vet->state() != VetRecord::State::Running;
    const std::int64_t vetted = vet ? vet->vettedFrames() : limit;
    limit = std::min(limit, vetted);
    auto clip = std::make_shared<Clip>();
    clip->path = decoder.file().path();
    clip->identity = decoder.file().identity();
    clip->rate = rate;
    clip->vet = std::move(vet);
    clip->head.resize(size_t(limit) * 2);
    clip->headFrames = decoder.read(clip->head.data(), limit);
    clip->complete = clip->headFrames < limit || decoder.finished() ||
                     (vetStopped && clip->headFrames >= vetted);
    if (clip->headFrames == 0) {
        throw MediaError("Cannot decode \"" + decoder.file().displayName() + "\": " +
                         (decoder.lastError().empty() ? std::string("the file holds no sound")
                                                      : decoder.lastError()));
    }
    clip->head.resize(size_t(clip->headFrames) * 2);
    clip->head.shrink_to_fit();
    clip->estimatedFrames = decoder.estimatedFrames();
    if (clip->complete)
        clip->decodedFrames.store(clip->headFrames);
    return clip;
}

Stream::Stream(std::shared_ptr<const Clip> clip, std::unique_ptr<Decoder> decoder)
    : m_clip(std::move(clip)), m_decoder(std::move(decoder)) {
    m_consumerFrame = m_clip->headFrames;
    m_written = m_clip->headFrames;
    if (m_decoder)
        m_decoder->setAbandonFlag(&m_cancelled);
}

Stream::~Stream() = default;

void Stream::reopen() {
    m_decoder.reset();
    m_written = m_clip->headFrames;
    try {
        AudioFile file = AudioFile::open(m_clip->path);
        if (!(file.identity() == m_clip->identity))
            return; // replaced on disk since the clip was made: this player ends with its head
        auto decoder = std::make_unique<Decoder>(std::move(file), m_clip->rate);
        decoder->setAbandonFlag(&m_cancelled);
        if (decoder->skip(m_clip->headFrames) < m_clip->headFrames)
            return;
        m_decoder = std::move(decoder);
    } catch (const std::exception&) {
        // The file went away or broke: the voice ends where the head ends.
    }
}

void Stream::restart() {
    // The consumer ignores the ring until the new generation is published below.
    const std::uint32_t gen = m_requestedGen.load(std::memory_order_acquire);
    if (m_ring.empty())
        m_ring.assign(size_t(kRingFrames) * 2, 0.0f);
    const bool fresh = m_readyGen.load(std::memory_order_relaxed) == ~0u && m_decoder;
    if (!fresh)
        reopen();
    m_write.store(0, std::memory_order_relaxed);
    m_read.store(0, std::memory_order_relaxed);
    m_endFrame.store(m_decoder ? -1 : m_written, std::memory_order_relaxed);
    m_readyGen.store(gen, std::memory_order_release);
}

bool Stream::produce(int maxChunks) {
    if (cancelled()) {
        m_decoder.reset();
        return false;
    }
    bool worked = false;
    if (m_requestedGen.load(std::memory_order_acquire) !=
        m_readyGen.load(std::memory_order_relaxed)) {
        restart();
        worked = true;
    }
    if (!m_decoder)
        return worked;
    const std::uint32_t gen = m_readyGen.load(std::memory_order_relaxed);
    try {
        for (;;) {
            if (cancelled() || m_requestedGen.load(std::memory_order_acquire) != gen)
                return true;
            const std::uint64_t w = m_write.load(std::memory_order_relaxed);
            const std::uint64_t r = m_read.load(std::memory_order_acquire);
            const std::int64_t room = kRingFrames - std::int64_t(w - r);
            if (room < kChunkFrames || maxChunks-- <= 0)
                return worked;
            const std::uint64_t at = w & kMask;
            std::int64_t n = std::min<std::int64_t>(kChunkFrames, kRingFrames - std::int64_t(at));
            if (const VetRecord* vet = m_clip->vet.get()) {
                // Read the state first: once stopped, the vetted count is final.
                const bool vetStopped = vet->state() != VetRecord::State::Running;
                const std::int64_t vetted = vet->vettedFrames() - m_written;
                if (vetted <= 0 && !vetStopped)
                    return worked; // the helper is still ahead of us on its way
                if (vetted <= 0) {
                    // Where the helper ended (or died) is where the sound ends.
                    if (vet->state() == VetRecord::State::Finished)
                        m_clip->decodedFrames.store(m_written, std::memory_order_release);
                    m_endFrame.store(m_written, std::memory_order_release);
                    m_decoder.reset();
                    return true;
                }
                n = std::min(n, vetted);
            }
            const std::int64_t got = m_decoder->read(m_ring.data() + at * 2, n);
            m_write.store(w + std::uint64_t(got), std::memory_order_release);
            m_written += got;
            worked = true;
            if (got < n) {
                if (m_decoder->finishedCleanly())
                    m_clip->decodedFrames.store(m_written, std::memory_order_release);
                m_endFrame.store(m_written, std::memory_order_release);
                m_decoder.reset();
                return true;
            }
        }
    } catch (const std::exception&) { // a damaged file or no memory: the voice ends here
        m_endFrame.store(m_written, std::memory_order_release);
        m_decoder.reset();
        return true;
    }
}

Streamer::Streamer() : m_thread([this] { run(); }) {}

Streamer::~Streamer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        // A read in progress gives up at once instead of finishing its stretch of the file.
        for (const auto& s : m_streams)
            s->cancel();
    }
    m_wake.notify_all();
    m_thread.join();
}

void Streamer::add(std::shared_ptr<Stream> stream) {
    {
        std::lock_guard lock(m_mutex);
        m_streams.push_back(std::move(stream));
    }
    m_wake.notify_all();
}

void Streamer::run() {
    using namespace std::chrono_literals;
    std::vector<std::shared_ptr<Stream>> work;
    std::uint64_t lastActivity = 0;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        std::erase_if(m_streams, [](const auto& s) { return s->cancelled(); });
        work = m_streams;
        lock.unlock();
        bool worked = false;
        std::uint64_t activity = 0;
        // A few chunks per stream and pass, so that ten streams starting together all get
        // their first audio soon; passes repeat while any stream has room. Each read is
        // bounded by the decoder's own budget, so one bad file only delays the others a little,
        // and every ring holds seconds.
        for (const auto& s : work) {
            worked |= s->produce(4);
            activity = activity * 31 + s->activity();
        }
        // Streams cancelled meanwhile give up their decoder here, on the worker.
        work.clear();
        lock.lock();
        if (worked || m_quit)
            continue;
        // The output's callback cannot wake us (it takes no locks), so poll while voices may be
        // playing: often while some ring moves, rarely while none does (a restart request then
        // still has the clip's head, half a second or more, to be served in), never without
        // streams.
        if (m_streams.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_for(lock, activity != lastActivity ? 20ms : 100ms);
        lastActivity = activity;
    }
}

} // namespace media
