// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/decode/decoder.h"
#include "media/decode/vetting.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class Decoder;

// The decoded start of one file at one output rate, shared by every player that opens the same
// unchanged file (see ClipCache). Short files are held whole (complete); longer ones hold a head
// long enough for an instant start while a Stream decodes the rest.
//
// Threading: built on the GUI thread and immutable afterwards, except decodedFrames, which the
// streaming worker sets once it has decoded the file to its end. The output's callback reads the
// head through a raw pointer while a player or the engine holds a shared_ptr to the clip.
struct Clip {
    QString path;
    FileIdentity identity;
    int rate = 0;            // frames per second of the samples below
    std::vector<float> head; // interleaved stereo frames
    std::int64_t headFrames = 0;
    bool complete = false;             // head holds the whole file
    std::int64_t estimatedFrames = -1; // the container's announced length at `rate`, -1 unknown
    // The exact decoded length in frames, -1 until known (set at once for complete clips).
    mutable std::atomic<std::int64_t> decodedFrames{-1};
    // How far a helper process has decoded the file; null when no helper was available. Frames
    // beyond vet->vettedFrames() are never decoded in this process.
    std::shared_ptr<const VetRecord> vet;

    // The exact length in frames as soon as anyone knows it: the streaming worker at the end,
    // or, usually long before, the helper that decoded the whole file. -1 while unknown.
    std::int64_t knownFrames() const noexcept {
        const std::int64_t decoded = decodedFrames.load(std::memory_order_acquire);
        if (decoded >= 0 || !vet || vet->state() != VetRecord::State::Finished)
            return decoded;
        return vet->vettedFrames();
    }

    std::size_t bytes() const noexcept { return head.capacity() * sizeof(float); }

    // Interleaved stereo samples at `rate` as a complete clip (for tests of the mixer).
    static std::shared_ptr<Clip> fromSamples(std::vector<float> stereo, int rate);
};

// Seconds decoded when a file is opened: files up to kWholeSeconds are held whole. A file the
// container announces as much longer keeps only kHeadSeconds as its head (enough for the worker
// to open it again and catch up, many times over) and streams the rest; one of unknown or
// near length is decoded up to kWholeSeconds and, if longer, keeps that as its head.
inline constexpr double kWholeSeconds = 1.25;
inline constexpr double kHeadSeconds = 0.5;

// Frames that decodeHead may need vetted before it runs.
std::int64_t headLimitFrames(int rate) noexcept;

// Decodes the head (or the whole) of the decoder's file, no further than `vet` allows. Throws
// MediaError when no sound at all can be decoded. The decoder is left just after the head.
std::shared_ptr<Clip> decodeHead(Decoder& decoder, std::shared_ptr<const VetRecord> vet = {});

} // namespace media
