// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/decode/decoder.h"

#include "media/decode/ffmpeg_handles.h"

#include "media/common/media_error.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// Give up on a stream after this many packets in a row that would not decode: a file of
// garbage then ends (or is refused) instead of being read to its last byte.
constexpr int kMaxConsecutiveErrors = 64;

// A file that yields no sound for this much input, or this long, ends there: what an
// interrupted download leaves (gigabytes of zeros after the audio) would otherwise be read to
// its end, slowly, and some parsers abort the whole program on a long enough run of it. Real
// files, video with its audio interleaved included, yield sound far more often than this.
// The clock only counts once a stretch is long in bytes too, so that a slow machine (or a
// debugger) reading an ordinary header is never cut short.
constexpr std::int64_t kMaxBytesWithoutSound = std::int64_t(8) << 20;
constexpr std::int64_t kTimedBytesWithoutSound = std::int64_t(256) << 10;
constexpr auto kMaxTimeWithoutSound = std::chrono::milliseconds(250);
// A demuxer that met the end of the budget while scanning may seek back to the audio (a WAV
// header looks for chunks after its data): a seek starts a fresh stretch, this many times.
constexpr int kMaxBudgetRenewals = 8;
// A read larger than the I/O buffer is a demuxer taking a block whose length it already knows,
// in one go: cover art, a picture block, a tag. Such reads are fast and cannot spin, so they are
// kept out of the budget above, which a 16 MB picture would otherwise spend before the sound
// begins; they have a ceiling of their own, four times the largest picture FLAC can carry.
constexpr int kIoBuffer = 64 * 1024;
constexpr std::int64_t kMaxBlockBytesWithoutSound = std::int64_t(64) << 20;

// The demuxers of real local recordings: containers and raw streams of sound, and the sound of
// video files. Anything else, above all the formats that point at other files or at the network
// (playlists, manifests, session descriptions, concatenation lists, image sequences), is refused
// as not sound, so that a file can make the decoder read nothing but itself.
constexpr const char* kDemuxers =
    "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dsf,dts,dtshd,dv,eac3,flac,flv,gsm,iff,"
    "ircam,loas,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,mxf,nistsphere,nut,ogg,oma,qcp,rm,shn,"
    "sox,tak,truehd,tta,voc,vqf,w64,wav,wsaud,wtv,wv,xwma,libopenmpt,libgme";

// Sample rates outside this range are a broken or hostile header: resampling 1 Hz to 48 kHz
// turns a few kilobytes into gigabytes.
constexpr int kMinSourceRate = 1000;
constexpr int kMaxSourceRate = 768000;
constexpr int kMaxSourceChannels = 64;
// Frames at the output rate one decoded block may expand to (about 20 s at 48 kHz).
constexpr std::int64_t kMaxBlockFrames = std::int64_t(1) << 20;
// Decoded samples are kept within +-kMaxSample (+24 dB): finite, and far above any real peak.
constexpr float kMaxSample = 16.0f;

[[noreturn]] void fail(const std::string& verb, const std::string& name, const std::string& why) {
    throw MediaError(verb + " \"" + name + "\": " + why);
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const noexcept {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

void silenceFfmpegLog() noexcept {
    av_log_set_level(AV_LOG_QUIET);
}

std::string displayNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return (slash < 0 ? path : path.mid(slash + 1)).toStdString();
}

AudioFile AudioFile::open(const QString& path) {
    AudioFile f;
    f.m_path = path;
    f.m_displayName = displayNameOf(path);
    if (path.isEmpty())
        fail("Cannot open", "", "no file name was given");
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK so that a FIFO or device node cannot block the open; checked away below.
    f.m_fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.m_fd < 0)
        fail("Cannot open", f.m_displayName, ffmpegError(AVERROR(errno)));
    struct stat st {};
    if (::fstat(f.m_fd, &st) != 0)
        fail("Cannot open", f.m_displayName, ffmpegError(AVERROR(errno)));
    if (S_ISDIR(st.st_mode))
        fail("Cannot open", f.m_displayName, "it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        fail("Cannot open", f.m_displayName, "it is not a regular file");
    if (st.st_size == 0)
        fail("Cannot open", f.m_displayName, "the file is empty");
    const int flags = ::fcntl(f.m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(f.m_fd, F_SETFL, flags & ~O_NONBLOCK);
    f.m_identity.device = st.st_dev;
    f.m_identity.inode = st.st_ino;
    f.m_identity.size = st.st_size;
    f.m_identity.mtimeNs = nanoseconds(st.st_mtim);
    f.m_identity.ctimeNs = nanoseconds(st.st_ctim);
    return f;
}

AudioFile::AudioFile(AudioFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_identity(other.m_identity),
      m_path(std::move(other.m_path)), m_displayName(std::move(other.m_displayName)) {}

AudioFile& AudioFile::operator=(AudioFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_identity = other.m_identity;
        m_path = std::move(other.m_path);
        m_displayName = std::move(other.m_displayName);
    }
    return *this;
}

AudioFile::~AudioFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

struct Decoder::Impl {
    AudioFile file;
    int outRate = 48000;
    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<SwrContext, SwrCloser> swr;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    std::unique_ptr<AVFrame, FrameCloser> frame;
    int streamIndex = -1;
    std::int64_t estimated = -1;

    // The resampler's input as last configured, to notice a change mid-stream.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};

    // Converted frames not yet handed out.
    std::vector<float> pending;
    std::int64_t pendingFrames = 0;
    std::int64_t pendingPos = 0;

    bool draining = false; // the demuxer is done; the decoder is being flushed
    bool finished = false;
    bool clean = true;
    int consecutiveErrors = 0;
    std::string lastError;

    // The input budget: bytes read and when reading resumed since the last decoded sound.
    // Time spent between reads (the player idle, the worker busy elsewhere) does not count.
    using Clock = std::chrono::steady_clock;
    std::int64_t bytesWithoutSound = 0;
    std::int64_t blockBytesWithoutSound = 0;
    Clock::time_point quietSince = Clock::now();
    bool budgetSpent = false;
    int budgetRenewals = 0;
    const std::atomic<bool>* abandon = nullptr;

    void resetBudget() noexcept {
        bytesWithoutSound = 0;
        blockBytesWithoutSound = 0;
        quietSince = Clock::now();
    }
    // Restarts only the clock: a new read of the caller's, after time spent elsewhere.
    void resumeBudget() noexcept { quietSince = Clock::now(); }
    bool budgetLeft() noexcept {
        if (!budgetSpent && (bytesWithoutSound > kMaxBytesWithoutSound ||
                             blockBytesWithoutSound > kMaxBlockBytesWithoutSound ||
                             (bytesWithoutSound > kTimedBytesWithoutSound &&
                              Clock::now() - quietSince > kMaxTimeWithoutSound)))
            budgetSpent = true;
        return !budgetSpent;
    }
    static int interrupted(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        return (self->abandon && self->abandon->load(std::memory_order_relaxed)) ||
               !self->budgetLeft();
    }

    explicit Impl(AudioFile f) : file(std::move(f)) {}
    ~Impl() { av_channel_layout_uninit(&swrLayout); }

    static int readPacket(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        if (self->abandon && self->abandon->load(std::memory_order_relaxed))
            return AVERROR_EXIT;
        // The end of the budget is the end of the file: what was decoded so far plays whole.
        if (!self->budgetLeft())
            return AVERROR_EOF;
        for (;;) {
            const ssize_t n = ::read(self->file.fd(), buf, size_t(size));
            if (n > 0) {
                (size > kIoBuffer ? self->blockBytesWithoutSound : self->bytesWithoutSound) += n;
                return int(n);
            }
            if (n == 0)
                return AVERROR_EOF;
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            if (::fstat(self->file.fd(), &st) != 0)
                return AVERROR(errno);
            return st.st_size;
        }
        whence &= ~AVSEEK_FORCE;
        if (self->budgetSpent && self->budgetRenewals < kMaxBudgetRenewals) {
            ++self->budgetRenewals;
            self->budgetSpent = false;
            self->resetBudget();
        }
        const off_t at = ::lseek(self->file.fd(), off_t(offset), whence);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    [[noreturn]] void failOpen(const std::string& why) const {
        fail("Cannot open", file.displayName(), why);
    }

    // Every open a demuxer asks for beyond the file itself: a playlist's entries, a manifest's
    // segments, a key, a data reference. None is made.
    static int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
        return AVERROR(EPERM);
    }

    void open() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
        if (!buffer)
            failOpen(ffmpegError(AVERROR(ENOMEM)));
        io.reset(avio_alloc_context(buffer, kIoBuffer, 0, this, &Impl::readPacket, nullptr,
                                    &Impl::seek));
        if (!io) {
            av_free(buffer);
            failOpen(ffmpegError(AVERROR(ENOMEM)));
        }
        io->seekable = AVIO_SEEKABLE_NORMAL; // a regular file: demuxers may look at its end
        AVFormatContext* ctx = avformat_alloc_context();
        if (!ctx)
            failOpen(ffmpegError(AVERROR(ENOMEM)));
        ctx->pb = io.get();
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        ctx->interrupt_callback = AVIOInterruptCB{&Impl::interrupted, this};
        ctx->io_open = &Impl::refuseNestedOpen;
        resetBudget();
        // The URL only serves the probe's look at the extension; reading goes through io.
        const QByteArray url = QFile::encodeName(file.path());
        // A demuxer unsure of the codec (a WAV that may carry DTS or AC-3, say) runs every
        // prober over its first packets; by default up to 2500 of them, which costs a 16-bit
        // WAV several milliseconds of its open. Four packets still show such a stream.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "max_probe_packets", "4", 0);
        av_dict_set(&options, "format_whitelist", kDemuxers, 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int err = avformat_open_input(&ctx, url.constData(), nullptr, &options);
        av_dict_free(&options);
        if (err < 0) { // avformat_open_input frees ctx on failure
            // A format refused by the list above ends here with EINVAL, in the same words.
            if (err == AVERROR_INVALIDDATA || err == AVERROR(EINVAL))
                failOpen("not a sound file this program can read (" +
                         ffmpegError(AVERROR_INVALIDDATA) + ")");
            failOpen(ffmpegError(err));
        }
        format.reset(ctx);

        // Formats whose header tells everything (WAV, FLAC, MP3, MP4...) skip the slower probe.
        streamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0 || !paramsKnown(ctx->streams[streamIndex]->codecpar)) {
            err = avformat_find_stream_info(ctx, nullptr);
            if (err < 0)
                failOpen(ffmpegError(err));
            streamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        }
        if (streamIndex < 0)
            failOpen("the file holds no audio (" + ffmpegError(streamIndex) + ")");
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (int(i) != streamIndex)
                ctx->streams[i]->discard = AVDISCARD_ALL;

        AVStream* stream = ctx->streams[streamIndex];
        checkShape(stream->codecpar->sample_rate, stream->codecpar->ch_layout.nb_channels,
                   [this](const std::string& why) { failOpen(why); });
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            failOpen(std::string("no decoder for this audio format (") +
                     avcodec_get_name(stream->codecpar->codec_id) + ")");
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            failOpen(ffmpegError(AVERROR(ENOMEM)));
        err = avcodec_parameters_to_context(codec.get(), stream->codecpar);
        if (err < 0)
            failOpen(ffmpegError(err));
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = 1;
        err = avcodec_open2(codec.get(), decoder, nullptr);
        if (err < 0)
            failOpen(ffmpegError(err));
        packet.reset(av_packet_alloc());
        frame.reset(av_frame_alloc());
        if (!packet || !frame)
            failOpen(ffmpegError(AVERROR(ENOMEM)));

        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            estimated = av_rescale_q(stream->duration, stream->time_base, AVRational{1, outRate});
        else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            estimated = av_rescale(ctx->duration, outRate, AV_TIME_BASE);
    }

    // Refuses a source whose header no real recording has; a rate of 0 is left to the decoder.
    template <typename Fail>
    static void checkShape(int rate, int channels, Fail&& failWith) {
        if (rate != 0 && (rate < kMinSourceRate || rate > kMaxSourceRate))
            failWith("its sample rate of " + std::to_string(rate) +
                     " Hz is outside what this program plays (" + std::to_string(kMinSourceRate) +
                     " to " + std::to_string(kMaxSourceRate) + " Hz)");
        if (channels > kMaxSourceChannels)
            failWith("it declares " + std::to_string(channels) + " channels; at most " +
                     std::to_string(kMaxSourceChannels) + " are played");
    }

    static bool paramsKnown(const AVCodecParameters* p) {
        return p->codec_id != AV_CODEC_ID_NONE && p->sample_rate > 0 &&
               p->ch_layout.nb_channels > 0;
    }

    void configureResampler(const AVFrame* f) {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        if (swr && swrFormat == f->format && swrRate == f->sample_rate &&
            av_channel_layout_compare(&in, &swrLayout) == 0) {
            av_channel_layout_uninit(&in);
            return;
        }
        if (swr)
            flushResampler(); // keep what the old configuration still held
        av_channel_layout_uninit(&swrLayout);
        swrLayout = in;
        swrFormat = f->format;
        swrRate = f->sample_rate;

        SwrContext* raw = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        int err = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, outRate, &swrLayout,
                                      AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        swr.reset(raw);
        if (err < 0 || !raw)
            throwDecode(err < 0 ? err : AVERROR(ENOMEM));
        // libswresample's good quality: 32-tap windowed sinc with interpolated phases.
        av_opt_set_int(raw, "filter_size", 32, 0);
        av_opt_set_int(raw, "phase_shift", 10, 0);
        av_opt_set_int(raw, "linear_interp", 1, 0);
        av_opt_set_double(raw, "cutoff", 0.97, 0);
        // Filter in float whatever the input: 16-bit input would otherwise be filtered in 16-bit
        // integers, losing precision and, with interpolated phases, running several times slower.
        av_opt_set_sample_fmt(raw, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
        if (swrLayout.nb_channels == 1) {
            // Mono at full level on both channels: the default matrix would attenuate by 3 dB.
            const double matrix[2] = {1.0, 1.0};
            err = swr_set_matrix(raw, matrix, 1);
            if (err < 0)
                throwDecode(err);
        } else if (swrLayout.nb_channels > 2) {
            // Down-mix without the loud output clipping: keep the default matrix normalised.
            av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
        }
        err = swr_init(raw);
        if (err < 0)
            throwDecode(err);
    }

    [[noreturn]] void throwDecode(int err) const {
        fail("Cannot decode", file.displayName(), ffmpegError(err));
    }

    // Makes room for `frames` more frames after the pending ones and returns where they go.
    float* appendRoom(std::int64_t frames) {
        if (pendingPos > 0) {
            const std::int64_t keep = pendingFrames - pendingPos;
            std::memmove(pending.data(), pending.data() + pendingPos * 2,
                         size_t(keep) * 2 * sizeof(float));
            pendingFrames = keep;
            pendingPos = 0;
        }
        if (std::int64_t(pending.size()) < (pendingFrames + frames) * 2)
            pending.resize(size_t((pendingFrames + frames) * 2));
        return pending.data() + pendingFrames * 2;
    }

    [[noreturn]] void failDecode(const std::string& why) const {
        fail("Cannot decode", file.displayName(), why);
    }

    void convert(const AVFrame* f) {
        checkShape(f->sample_rate, f->ch_layout.nb_channels,
                   [this](const std::string& why) { failDecode(why); });
        if (f->sample_rate <= 0)
            failDecode("a block of the sound has no sample rate");
        configureResampler(f);
        const int room = swr_get_out_samples(swr.get(), f->nb_samples);
        if (room <= 0)
            return;
        if (room > kMaxBlockFrames)
            failDecode("a block of the sound is too large to play");
        auto* out = reinterpret_cast<std::uint8_t*>(appendRoom(room));
        const int got =
            swr_convert(swr.get(), &out, room, const_cast<const std::uint8_t**>(f->extended_data),
                        f->nb_samples);
        if (got < 0)
            throwDecode(got);
        keepFinite(reinterpret_cast<float*>(out), got);
        pendingFrames += got;
        if (got > 0)
            resetBudget();
    }

    // NaN and infinity in a float file (or made of it by the filters) become silence here, so
    // that nothing after the decoder ever sees them.
    static void keepFinite(float* samples, std::int64_t frames) noexcept {
        for (std::int64_t i = 0; i < frames * 2; ++i) {
            const float x = samples[i];
            samples[i] = std::isfinite(x) ? std::clamp(x, -kMaxSample, kMaxSample) : 0.0f;
        }
    }

    // Appends what the resampler still holds (its filter delay) after the pending frames.
    void flushResampler() {
        if (!swr)
            return;
        for (;;) {
            const int room = std::max(swr_get_out_samples(swr.get(), 0), 256);
            auto* out = reinterpret_cast<std::uint8_t*>(appendRoom(room));
            const int got = swr_convert(swr.get(), &out, room, nullptr, 0);
            if (got <= 0)
                break;
            keepFinite(reinterpret_cast<float*>(out), got);
            pendingFrames += got;
        }
    }

    void noteError(int err) {
        lastError = ffmpegError(err);
        if (++consecutiveErrors > kMaxConsecutiveErrors)
            finish(false);
    }

    void finish(bool wasClean) {
        if (finished)
            return;
        if (!wasClean)
            clean = false;
        flushResampler();
        finished = true;
    }

    // Decodes until some converted frames are pending or the audio has ended.
    void decodeMore() {
        while (!finished && pendingPos >= pendingFrames) {
            int err = avcodec_receive_frame(codec.get(), frame.get());
            if (err == 0) {
                consecutiveErrors = 0;
                convert(frame.get());
                av_frame_unref(frame.get());
                continue;
            }
            if (err == AVERROR_EOF) {
                finish(true);
                return;
            }
            if (err != AVERROR(EAGAIN)) {
                noteError(err);
                continue;
            }
            if (draining) { // cannot happen with a well-behaved decoder; end rather than spin
                finish(true);
                return;
            }
            err = av_read_frame(format.get(), packet.get());
            if (err < 0) {
                if (err != AVERROR_EOF) {
                    lastError = ffmpegError(err);
                    clean = false;
                }
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                err = avcodec_send_packet(codec.get(), packet.get());
                if (err < 0 && err != AVERROR(EAGAIN))
                    noteError(err);
            } else {
                // Video and pictures between the sound are the file's, not a sign it has none.
                bytesWithoutSound -= std::min<std::int64_t>(bytesWithoutSound, packet->size);
            }
            av_packet_unref(packet.get());
        }
    }
};

Decoder::Decoder(AudioFile file, int outRate) : m_impl(std::make_unique<Impl>(std::move(file))) {
    m_impl->outRate = outRate;
    m_impl->open();
}

Decoder::~Decoder() = default;

std::int64_t Decoder::read(float* dst, std::int64_t maxFrames) {
    Impl& d = *m_impl;
    d.resumeBudget();
    std::int64_t done = 0;
    while (done < maxFrames) {
        if (d.pendingPos >= d.pendingFrames) {
            if (d.finished)
                break;
            d.decodeMore();
            continue;
        }
        const std::int64_t n = std::min(maxFrames - done, d.pendingFrames - d.pendingPos);
        if (dst) {
            std::memcpy(dst + done * 2, d.pending.data() + d.pendingPos * 2,
                        size_t(n) * 2 * sizeof(float));
        }
        d.pendingPos += n;
        done += n;
    }
    return done;
}

std::int64_t Decoder::skip(std::int64_t frames) {
    return read(nullptr, frames);
}

bool Decoder::finished() const noexcept {
    return m_impl->finished && m_impl->pendingPos >= m_impl->pendingFrames;
}

bool Decoder::finishedCleanly() const noexcept {
    return finished() && m_impl->clean;
}

const std::string& Decoder::lastError() const noexcept {
    return m_impl->lastError;
}

std::int64_t Decoder::estimatedFrames() const noexcept {
    return m_impl->estimated;
}

int Decoder::outRate() const noexcept {
    return m_impl->outRate;
}

void Decoder::setAbandonFlag(const std::atomic<bool>* flag) noexcept {
    m_impl->abandon = flag;
}

bool Decoder::endedByBudget() const noexcept {
    return m_impl->budgetSpent;
}

const AudioFile& Decoder::file() const noexcept {
    return m_impl->file;
}

std::string Decoder::describe() const {
    const AVCodecParameters* p = m_impl->format->streams[m_impl->streamIndex]->codecpar;
    return std::string(avcodec_get_name(p->codec_id)) + ", " + std::to_string(p->sample_rate) +
           " Hz, " + std::to_string(p->ch_layout.nb_channels) + " channels";
}

std::vector<float> decodeFile(const QString& path, int outRate) {
    Decoder decoder(AudioFile::open(path), outRate);
    std::vector<float> out;
    std::vector<float> chunk(8192 * 2);
    for (;;) {
        const std::int64_t n = decoder.read(chunk.data(), 8192);
        out.insert(out.end(), chunk.begin(), chunk.begin() + n * 2);
        if (n < 8192)
            break;
    }
    if (out.empty())
        fail("Cannot decode", decoder.file().displayName(),
             decoder.lastError().empty() ? "the file holds no sound" : decoder.lastError());
    return out;
}

} // namespace media
