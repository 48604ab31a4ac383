// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes audio files from float samples, to make fixtures for tests and benchmarks. WAV is
// written by our own code in every sample format the product must read; other formats are
// encoded through libavcodec, the codec chosen from the file's extension. Not part of the
// program. Failures throw MediaError ("Cannot write \"name\": reason").
//
// Threading: plain functions, any thread.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace media {

enum class WavFormat {
    U8,  // 8-bit unsigned
    S16, // 16-bit signed
    S24, // 24-bit signed, packed in 3 bytes
    S32, // 32-bit signed
    F32, // 32-bit float
    F64, // 64-bit float
};

// Fills `frames` interleaved frames (channels samples each, full scale +-1) starting at
// `firstFrame` of the file. Lets long files be written without holding them in memory.
using SampleSource = std::function<void(float* dst, std::int64_t firstFrame, int frames)>;

// Interleaved samples, `channels` per frame. `extensible` writes WAVE_FORMAT_EXTENSIBLE.
void writeWav(const QString& path, const std::vector<float>& samples, int channels, int rate,
              WavFormat format = WavFormat::S16, bool extensible = false);
void writeWav(const QString& path, int channels, int rate, std::int64_t frames,
              const SampleSource& source, WavFormat format = WavFormat::S16,
              bool extensible = false);

struct EncodeOptions {
    int bitRate = 0;       // bits per second for lossy codecs; 0 picks 128 kbit/s
    bool fast = true;      // favour encoding speed over size or quality
    bool coverArt = false; // MP3 only: an ID3 picture (a small PNG) before the audio
};

// Encodes by extension: .mp3 (LAME), .flac, .ogg/.oga (Vorbis), .opus, .m4a/.aac (AAC),
// .aif/.aiff (16-bit PCM), .wav (16-bit PCM through libavformat), .mka (FLAC in Matroska).
void writeEncoded(const QString& path, const std::vector<float>& samples, int channels, int rate,
                  const EncodeOptions& options = {});
void writeEncoded(const QString& path, int channels, int rate, std::int64_t frames,
                  const SampleSource& source, const EncodeOptions& options = {});

// True when this build of FFmpeg has an encoder for the path's extension.
bool canEncode(const QString& path);

// A sine tone, the same on every channel: interleaved, `frames` frames.
std::vector<float> sineWave(int channels, int rate, std::int64_t frames, double hz,
                            double amplitude);

} // namespace media
