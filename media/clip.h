#pragma once

#include "media/decoder.h"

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
// streaming worker sets once it has decoded the file to its end. The device callback reads the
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

// Decodes the head (or the whole) of the decoder's file. Throws MediaError when no sound at all
// can be decoded. The decoder is left just after the head.
std::shared_ptr<Clip> decodeHead(Decoder& decoder);

} // namespace media
