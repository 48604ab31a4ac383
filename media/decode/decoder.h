// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// Who a file on disk is: two opens that see the same identity read the same bytes (a file
// replaced on disk gets a new inode, a file rewritten in place a new size or modification time).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading, checked to be a non-empty regular file. Move-only; closes on
// destruction. Throws MediaError with the file name part and the system's reason.
class AudioFile {
public:
    static AudioFile open(const QString& path);
    AudioFile(AudioFile&& other) noexcept;
    AudioFile& operator=(AudioFile&& other) noexcept;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;
    ~AudioFile();

    int fd() const noexcept { return m_fd; }
    const FileIdentity& identity() const noexcept { return m_identity; }
    const QString& path() const noexcept { return m_path; }
    // The file name part, quoted in every message about this file.
    const std::string& displayName() const noexcept { return m_displayName; }

private:
    AudioFile() = default;
    int m_fd = -1;
    FileIdentity m_identity;
    QString m_path;
    std::string m_displayName;
};

// The file name part of a path, as shown in messages (the part after the last '/').
std::string displayNameOf(const QString& path);

// Decodes the audio stream of a file into interleaved stereo float frames at one output rate:
// the first audio stream FFmpeg rates best (cover art and video are skipped), mono copied at
// full level to both channels, more channels down-mixed, resampled by libswresample.
// Whatever a header claims, the work is bounded: implausible rates and channel counts are
// refused, one decoded block has a size ceiling, samples come out finite, and a stretch of input
// that yields no sound for too many bytes or too long ends the file there.
//
// Threading: one thread at a time; built on the GUI thread by MediaPlayer::Open, then possibly
// handed to the streaming worker. Never used by the output's callback.
class Decoder {
public:
    // Opens and probes the file; throws MediaError ("Cannot open \"name\": reason").
    Decoder(AudioFile file, int outRate);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Writes up to maxFrames frames (2 floats each) to dst and returns how many it wrote; fewer
    // than maxFrames only at the end of the audio, after which finished() is true.
    std::int64_t read(float* dst, std::int64_t maxFrames);
    // Decodes and drops frames; returns how many it dropped.
    std::int64_t skip(std::int64_t frames);

    bool finished() const noexcept;
    // True when the end came from the file's real end, false when it came from an error
    // (a truncated or damaged file plays up to the damage).
    bool finishedCleanly() const noexcept;
    // FFmpeg's words for the last error met while reading or decoding, empty when none.
    const std::string& lastError() const noexcept;
    // True when reading stopped because the file gave no sound for too long a stretch of
    // input (its end is then taken as the file's end).
    bool endedByBudget() const noexcept;
    // While *flag is true every read gives up at once (the owner is quitting or cancelled);
    // the flag must outlive the decoder.
    void setAbandonFlag(const std::atomic<bool>* flag) noexcept;

    // Frames at the output rate that the container announces, or -1 when it does not say.
    std::int64_t estimatedFrames() const noexcept;
    int outRate() const noexcept;
    const AudioFile& file() const noexcept;
    // Short description of the source for diagnostics, e.g. "mp3, 44100 Hz, 2 channels".
    std::string describe() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Decodes a whole file at once: for tests and tools. Throws MediaError like Decoder.
std::vector<float> decodeFile(const QString& path, int outRate);

// Keeps FFmpeg from writing to stderr: the program logs nothing, and every failure that matters
// reaches the user as a MediaError. Called by AudioEngine's constructor.
void silenceFfmpegLog() noexcept;

} // namespace media
