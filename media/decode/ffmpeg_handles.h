// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the decoder and the file writer share of FFmpeg: deleters that let std::unique_ptr own
// its handles, and its error codes in words.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace media {

struct CodecCloser {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* c) const noexcept { swr_free(&c); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};

// FFmpeg's text for an error code, for the messages a user reads.
inline std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

} // namespace media
