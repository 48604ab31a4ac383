// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/writer/audio_file_writer.h"

#include "media/common/media_error.h"
#include "media/decode/ffmpeg_handles.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

namespace media {

namespace {

// Turns float samples into audio files along two separate paths. writeWav lays out the header and
// the sample bytes by hand, while writeEncoded drives an Encoder that resamples, queues, encodes
// and muxes through FFmpeg. The vector overloads wrap their samples in a SampleSource and forward
// to the streaming overloads, which pull chunks of up to 4096 frames. An Encoder is constructed,
// fed through write and closed with a single finish, because header, packets and trailer must
// reach the file in that order. Failures leave either path as a MediaError thrown by failWrite.
constexpr int kChunkFrames = 4096;

std::string nameOf(const QString& path) {
    return QFileInfo(path).fileName().toStdString();
}

// Being noreturn, it can end a guard clause: the Encoder constructor dereferences choice and codec
// right after such checks.
[[noreturn]] void failWrite(const QString& path, const std::string& why) {
    throw MediaError("Cannot write \"" + nameOf(path) + "\": " + why);
}

// The limit of 8 keeps the channel count inside the mask table of wavHeader. Zero frames are
// accepted and give a file without samples.
void checkArgs(const QString& path, int channels, int rate, std::int64_t frames) {
    if (channels < 1 || channels > 8 || rate < 1 || frames < 0)
        failWrite(path, "bad channel count, rate or length");
}

// The lambda holds a reference to the vector, so it must not outlive it; the callers use it up
// within their own call. Positions are in frames: frame 4096 of a stereo vector starts at element
// 8192.
SampleSource fromVector(const std::vector<float>& samples, int channels) {
    return [&samples, channels](float* dst, std::int64_t first, int frames) {
        std::copy_n(samples.begin() + first * channels, frames * channels, dst);
    };
}

// ---- WAV, our own code ---------------------------------------------------------------------

void put16(QByteArray& b, unsigned v) {
    // Low byte first, as RIFF wants, whatever the host's byte order: 0xFFFE is appended as FE FF.
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

int bytesPerSample(WavFormat f) {
    switch (f) {
    case WavFormat::U8:
        return 1;
    case WavFormat::S16:
        return 2;
    case WavFormat::S24:
        return 3;
    case WavFormat::S32:
    case WavFormat::F32:
        return 4;
    case WavFormat::F64:
        return 8;
    }
    // The switch covers the enumerators, so this is reached only by a value outside them.
    return 2;
}

bool isFloat(WavFormat f) {
    return f == WavFormat::F32 || f == WavFormat::F64;
}

// Writes exactly bytesPerSample(f) bytes at out, which the caller must have sized. The integer
// formats use the clamped v; the float formats store x itself, so peaks beyond full scale survive
// there.
void encodeSample(char* out, float x, WavFormat f) {
    // Without the clamp a sample of 1.5 would become 49151 in the S16 case, which does not fit 16
    // bits.
    const double v = std::clamp(double(x), -1.0, 1.0);
    switch (f) {
    case WavFormat::U8:
        // 8-bit WAV is unsigned with silence at 128: -1 gives 1, 0 gives 128 and +1 gives 255.
        out[0] = char(std::uint8_t(std::lround(v * 127.0 + 128.0)));
        break;
    case WavFormat::S16: {
        // The scale is symmetric, so -1.0 becomes -32767 and -32768 is not produced.
        const auto s = std::int16_t(std::lround(v * 32767.0));
        std::memcpy(out, &s, 2); // little-endian host (x86-64, arm64)
        break;
    }
    case WavFormat::S24: {
        const auto s = std::int32_t(std::lround(v * 8388607.0));
        // There is no 3-byte integer to copy, so the bytes are picked out low first; -1 comes out
        // as FF FF FF.
        out[0] = char(s & 0xff);
        out[1] = char((s >> 8) & 0xff);
        out[2] = char((s >> 16) & 0xff);
        break;
    }
    case WavFormat::S32: {
        // The product is taken in double, which holds 2147483647 exactly. In float the factor
        // would round up to 2147483648 and full scale would overflow.
        const auto s = std::int32_t(std::llround(v * 2147483647.0));
        std::memcpy(out, &s, 4);
        break;
    }
    case WavFormat::F32: {
        const float s = x;
        std::memcpy(out, &s, 4);
        break;
    }
    case WavFormat::F64: {
        const double s = x;
        std::memcpy(out, &s, 8);
        break;
    }
    }
}

// The fmt body is built first because its length enters two size fields: 16 bytes for plain PCM,
// 18 for float and 40 for the extensible form.
QByteArray wavHeader(int channels, int rate, std::int64_t frames, WavFormat format,
                     bool extensible) {
    const int bps = bytesPerSample(format);
    // writeWav has already refused lengths that do not fit, so the narrowing loses nothing.
    const std::uint32_t dataBytes = std::uint32_t(frames * channels * bps);
    const bool fl = isFloat(format);
    QByteArray fmt;
    // Format tags: 0xFFFE defers to the subtype written below, 3 is IEEE float and 1 is integer
    // PCM.
    put16(fmt, extensible ? 0xFFFE : (fl ? 3 : 1));
    put16(fmt, unsigned(channels));
    put32(fmt, std::uint32_t(rate));
    // Bytes per second, then bytes per frame: 44100 Hz stereo S16 gives 176400 and 4.
    put32(fmt, std::uint32_t(rate * channels * bps));
    put16(fmt, unsigned(channels * bps));
    put16(fmt, unsigned(bps * 8));
    if (extensible) {
        // Speaker masks indexed by channel count, for example 0x3 (front left and right) for 2.
        // Entry 0 only fills the gap, as checkArgs demands at least one channel.
        static const std::uint32_t masks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3f, 0x13f, 0x63f};
        // Size of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of subtype
        // GUID.
        put16(fmt, 22);
        put16(fmt, unsigned(bps * 8)); // valid bits
        put32(fmt, masks[channels]);
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
        put32(fmt, fl ? 3 : 1);
        // The first three GUID fields are stored little-endian, the last eight bytes in the order
        // they are printed.
        put16(fmt, 0x0000);
        put16(fmt, 0x0010);
        const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.append(reinterpret_cast<const char*>(tail), 8);
    } else if (fl) {
        // Formats other than plain PCM carry an extension size even when the extension is empty.
        put16(fmt, 0);
    }
    QByteArray h;
    const bool fact = fl || extensible;
    h.append("RIFF");
    // Counts what follows this field, including the pad byte that the data chunk's own size leaves
    // out. For 1000 stereo S16 frames: 4 + 8 + 16 + 0 + 8 + 4000 = 4036.
    put32(h, std::uint32_t(4 + 8 + fmt.size() + (fact ? 12 : 0) + 8 + dataBytes + (dataBytes & 1)));
    h.append("WAVE");
    h.append("fmt ");
    put32(h, std::uint32_t(fmt.size()));
    h.append(fmt);
    if (fact) {
        h.append("fact");
        put32(h, 4);
        put32(h, std::uint32_t(frames));
    }
    h.append("data");
    put32(h, dataBytes);
    return h;
}

// ---- Encoded formats through libavformat / libavcodec -----------------------------------------

struct Choice {
    const char* extension;
    // In order of preference; a null slot is skipped.
    const char* encoders[2];
    // Decides whether the constructor sets a bit rate.
    bool lossy;
};

constexpr Choice kChoices[] = {
    {"mp3", {"libmp3lame", nullptr}, true},  {"flac", {"flac", nullptr}, false},
    {"ogg", {"libvorbis", "vorbis"}, true},  {"oga", {"libvorbis", "vorbis"}, true},
    {"opus", {"libopus", "opus"}, true},     {"m4a", {"aac", nullptr}, true},
    {"aac", {"aac", nullptr}, true},         {"aif", {"pcm_s16be", nullptr}, false},
    {"aiff", {"pcm_s16be", nullptr}, false}, {"wav", {"pcm_s16le", nullptr}, false},
    {"mka", {"flac", nullptr}, false},
};

// Only the part after the last dot counts, in any case: "take.1.FLAC" finds the flac entry. The
// result points into the static table, and is null for an unknown or missing extension.
const Choice* choiceFor(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const Choice& c : kChoices)
        if (ext == QLatin1String(c.extension))
            return &c;
    return nullptr;
}

// Returns the first listed encoder that the linked FFmpeg has, so .ogg falls back from libvorbis
// to FFmpeg's own vorbis.
const AVCodec* encoderFor(const Choice& c) {
    for (const char* name : c.encoders)
        if (name)
            if (const AVCodec* codec = avcodec_find_encoder_by_name(name))
                return codec;
    return nullptr;
}

struct OutputCloser {
    void operator()(AVFormatContext* c) const noexcept {
        // Covers an Encoder dropped before finish, for example by an exception. After finish pb is
        // null, so the file is not closed twice.
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct FifoCloser {
    void operator()(AVAudioFifo* f) const noexcept { av_audio_fifo_free(f); }
};

// Samples pass from the resampler into m_fifo, leave it in codec-sized frames, and come back from
// the codec as packets for the muxer. The handles are held by unique_ptr, so a constructor that
// throws halfway still releases what it had acquired.
class Encoder {
public:
    Encoder(const QString& path, int channels, int rate, const EncodeOptions& options)
        : m_path(path) {
        const Choice* choice = choiceFor(path);
        if (!choice)
            failWrite(path, "no encoder for this extension");
        const AVCodec* codec = encoderFor(*choice);
        if (!codec)
            failWrite(path, std::string("this FFmpeg has no encoder ") + choice->encoders[0]);
        const QByteArray local = QFile::encodeName(path);
        AVFormatContext* oc = nullptr;
        check(avformat_alloc_output_context2(&oc, nullptr, nullptr, local.constData()));
        // Ownership moves before the next check can throw.
        m_out.reset(oc);

        m_codec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = m_codec.get();
        // May differ from the requested rate; the resampler set up below bridges the gap.
        c->sample_rate = pickRate(codec, rate);
        av_channel_layout_default(&c->ch_layout, channels);
        c->sample_fmt = pickFormat(codec);
        if (choice->lossy)
            c->bit_rate = options.bitRate > 0 ? options.bitRate : 128000;
        if (options.fast && std::strcmp(codec->name, "libmp3lame") == 0)
            c->compression_level = 7; // LAME -q 7
        if (options.fast && std::strcmp(codec->name, "flac") == 0)
            c->compression_level = 0;
        // One tick per sample, which lets m_pts simply count samples.
        c->time_base = AVRational{1, c->sample_rate};
        c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL; // FFmpeg's own vorbis encoder
        // Such containers keep the codec's setup data in their header. The flag has to be set
        // before the codec is opened to take effect.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, codec, nullptr));

        // Streams must exist before the header is written. Adding the picture first makes it
        // stream 0 and moves the audio to stream 1.
        if (options.coverArt && std::strcmp(oc->oformat->name, "mp3") == 0)
            addCoverArt();
        m_audio = avformat_new_stream(oc, nullptr);
        if (!m_audio)
            check(AVERROR(ENOMEM));
        // Copied after opening, because opening fills in values such as the extradata.
        check(avcodec_parameters_from_context(m_audio->codecpar, c));
        m_audio->time_base = c->time_base;

        SwrContext* swr = nullptr;
        AVChannelLayout in{};
        av_channel_layout_default(&in, channels);
        check(swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &in,
                                  AV_SAMPLE_FMT_FLT, rate, 0, nullptr));
        m_swr.reset(swr);
        check(swr_init(swr));
        // Only a starting size; av_audio_fifo_write enlarges the queue when needed.
        m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, channels, kChunkFrames * 4));
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_fifo || !m_frame || !m_packet)
            check(AVERROR(ENOMEM));
        // Codecs that accept frames of any length, such as PCM, report 0 here.
        m_frameSize = c->frame_size > 0 ? c->frame_size : 1024;

        if (!(oc->oformat->flags & AVFMT_NOFILE))
            check(avio_open(&oc->pb, local.constData(), AVIO_FLAG_WRITE));
        AVDictionary* opts = nullptr;
        if (std::strcmp(oc->oformat->name, "mp3") == 0)
            av_dict_set(&opts, "id3v2_version", "3", 0);
        const int err = avformat_write_header(oc, &opts);
        // Freed before the check, since a throw would leak this raw pointer.
        av_dict_free(&opts);
        check(err);
        if (m_picturePacket)
            writePicture();
    }

    // Sends only whole codec frames; the rest waits for the next call or finish. With a frame size
    // of 1152, 4096 queued samples give three frames and leave 640.
    void write(const float* interleaved, int frames) {
        const int room = swr_get_out_samples(m_swr.get(), frames);
        convertInto(room, [&](std::uint8_t** planes, int max) {
            const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
            return swr_convert(m_swr.get(), planes, max, &in, frames);
        });
        while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize)
            sendFrame(m_frameSize);
    }

    // Empties the stages in the order samples travel: resampler, queue, codec, muxer. The codec
    // takes no more input after this, so it is called once and last.
    void finish() {
        for (;;) {
            const int got = convertInto(4096, [&](std::uint8_t** planes, int max) {
                // Null input asks the resampler for the samples it still holds back; 0 means it is
                // empty.
                return swr_convert(m_swr.get(), planes, max, nullptr, 0);
            });
            if (got <= 0)
                break;
        }
        while (av_audio_fifo_size(m_fifo.get()) > 0)
            sendFrame(std::min(m_frameSize, av_audio_fifo_size(m_fifo.get())));
        // A null frame starts the flush, so the following drain runs until AVERROR_EOF.
        check(avcodec_send_frame(m_codec.get(), nullptr));
        drain();
        check(av_write_trailer(m_out.get()));
        avio_closep(&m_out->pb);
    }

private:
    void check(int err) const {
        if (err < 0)
            failWrite(m_path, ffmpegError(err));
    }

    // Takes the requested rate if the codec lists it, otherwise the highest one listed: 44100
    // becomes 48000 for libopus. The list ends with 0.
    static int pickRate(const AVCodec* codec, int rate) {
        if (!codec->supported_samplerates)
            return rate;
        int best = 0;
        for (const int* r = codec->supported_samplerates; *r; ++r) {
            if (*r == rate)
                return rate;
            if (*r > best)
                best = *r;
        }
        return best ? best : rate;
    }

    // Prefers float, which is what the callers supply, then the codec's first format.
    static AVSampleFormat pickFormat(const AVCodec* codec) {
        if (!codec->sample_fmts)
            return AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
                return *f;
        return codec->sample_fmts[0];
    }

    template <typename Convert>
    int convertInto(int room, Convert convert) {
        // The allocation needs a positive sample count.
        if (room <= 0)
            room = 256;
        std::uint8_t** planes = nullptr;
        check(av_samples_alloc_array_and_samples(&planes, nullptr, m_codec->ch_layout.nb_channels,
                                                 room, m_codec->sample_fmt, 0));
        const int got = convert(planes, room);
        if (got > 0)
            av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), got);
        // Both blocks are freed before check may throw. planes[0] owns the samples of the whole
        // set, so it goes before the pointer array.
        av_freep(&planes[0]);
        av_freep(&planes);
        check(got);
        return got;
    }

    // The callers make sure that the queue holds at least this many samples.
    void sendFrame(int samples) {
        AVFrame* f = m_frame.get();
        // The codec may still reference the previous buffer, so that one is released and a new one
        // allocated rather than overwritten.
        av_frame_unref(f);
        f->nb_samples = samples;
        f->format = m_codec->sample_fmt;
        f->sample_rate = m_codec->sample_rate;
        check(av_channel_layout_copy(&f->ch_layout, &m_codec->ch_layout));
        check(av_frame_get_buffer(f, 0));
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(f->data), samples);
        f->pts = m_pts;
        m_pts += samples;
        check(avcodec_send_frame(m_codec.get(), f));
        drain();
    }

    // AVERROR(EAGAIN) means the codec wants more input, AVERROR_EOF that a flush is complete; both
    // end the loop normally.
    void drain() {
        for (;;) {
            const int err = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            check(err);
            // The muxer may have replaced the time base while writing the header: 1152 ticks of
            // 1/48000 s become 24 ticks of 1/1000 s.
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_audio->time_base);
            m_packet->stream_index = m_audio->index;
            // Takes over the packet's reference and leaves it blank, so m_packet can be reused.
            check(av_interleaved_write_frame(m_out.get(), m_packet.get()));
        }
    }

    // A 16 x 16 PNG, encoded by libavcodec, as an attached picture (ID3 APIC).
    void addCoverArt() {
        const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
        // Without a PNG encoder m_picturePacket stays null and the file is written without a
        // picture.
        if (!png)
            return;
        std::unique_ptr<AVCodecContext, CodecCloser> pc(avcodec_alloc_context3(png));
        pc->width = 16;
        pc->height = 16;
        pc->pix_fmt = AV_PIX_FMT_RGB24;
        pc->time_base = AVRational{1, 25};
        check(avcodec_open2(pc.get(), png, nullptr));
        std::unique_ptr<AVFrame, FrameCloser> img(av_frame_alloc());
        img->width = 16;
        img->height = 16;
        img->format = AV_PIX_FMT_RGB24;
        check(av_frame_get_buffer(img.get(), 0));
        // A row has 16 pixels of 3 bytes, hence 48, but linesize may be larger through padding.
        // Sums above 255 wrap in the cast.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x)
                img->data[0][y * img->linesize[0] + x] = std::uint8_t(x * 5 + y * 9);
        check(avcodec_send_frame(pc.get(), img.get()));
        m_picturePacket.reset(av_packet_alloc());
        check(avcodec_receive_packet(pc.get(), m_picturePacket.get()));
        m_picture = avformat_new_stream(m_out.get(), nullptr);
        m_picture->disposition = AV_DISPOSITION_ATTACHED_PIC;
        m_picture->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        m_picture->codecpar->codec_id = AV_CODEC_ID_PNG;
        m_picture->codecpar->width = 16;
        m_picture->codecpar->height = 16;
        m_picture->codecpar->format = AV_PIX_FMT_RGB24;
        av_dict_set(&m_picture->metadata, "title", "Cover", 0);
        av_dict_set(&m_picture->metadata, "comment", "Cover (front)", 0);
    }

    // Must follow avformat_write_header, which is why addCoverArt stores the packet instead of
    // writing it.
    void writePicture() {
        m_picturePacket->stream_index = m_picture->index;
        m_picturePacket->pts = m_picturePacket->dts = 0;
        m_picturePacket->flags |= AV_PKT_FLAG_KEY;
        check(av_interleaved_write_frame(m_out.get(), m_picturePacket.get()));
    }

    QString m_path;
    std::unique_ptr<AVFormatContext, OutputCloser> m_out;
    std::unique_ptr<AVCodecContext, CodecCloser> m_codec;
    std::unique_ptr<SwrContext, SwrCloser> m_swr;
    std::unique_ptr<AVAudioFifo, FifoCloser> m_fifo;
    std::unique_ptr<AVFrame, FrameCloser> m_frame;
    std::unique_ptr<AVPacket, PacketCloser> m_packet;
    std::unique_ptr<AVPacket, PacketCloser> m_picturePacket;
    // Both streams belong to m_out and are freed with it.
    AVStream* m_audio = nullptr;
    AVStream* m_picture = nullptr;
    int m_frameSize = 1024;
    std::int64_t m_pts = 0;
};

} // namespace

void writeWav(const QString& path, const std::vector<float>& samples, int channels, int rate,
              WavFormat format, bool extensible) {
    // Runs before the division below, which a channel count of 0 would break. That division drops
    // an incomplete last frame: 7 stereo samples give 3 frames.
    checkArgs(path, channels, rate, 0);
    writeWav(path, channels, rate, std::int64_t(samples.size()) / channels,
             fromVector(samples, channels), format, extensible);
}

void writeWav(const QString& path, int channels, int rate, std::int64_t frames,
              const SampleSource& source, WavFormat format, bool extensible) {
    checkArgs(path, channels, rate, frames);
    // The gap below 2^32 leaves room for the header fields and pad byte in the 32-bit RIFF size.
    if (frames * channels * bytesPerSample(format) > 0xFFFFFF00LL)
        failWrite(path, "too long for a WAV file");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failWrite(path, file.errorString().toStdString());
    const int bps = bytesPerSample(format);
    // The length is known in advance, so the header is final and needs no patching afterwards.
    if (file.write(wavHeader(channels, rate, frames, format, extensible)) < 0)
        failWrite(path, file.errorString().toStdString());
    std::vector<float> chunk(size_t(kChunkFrames) * size_t(channels));
    QByteArray bytes;
    for (std::int64_t at = 0; at < frames; at += kChunkFrames) {
        // 10000 frames go out as 4096, 4096 and 1808.
        const int n = int(std::min<std::int64_t>(kChunkFrames, frames - at));
        source(chunk.data(), at, n);
        bytes.resize(qsizetype(n) * channels * bps);
        for (int i = 0; i < n * channels; ++i)
            encodeSample(bytes.data() + qsizetype(i) * bps, chunk[size_t(i)], format);
        if (file.write(bytes) != bytes.size())
            failWrite(path, file.errorString().toStdString());
    }
    // RIFF chunks are padded to an even length, for example after one mono S24 frame of 3 bytes.
    if ((frames * channels * bps) & 1)
        file.write("\0", 1);
    // QFile buffers its writes, so a full disk may show up only here.
    if (!file.flush())
        failWrite(path, file.errorString().toStdString());
}

void writeEncoded(const QString& path, const std::vector<float>& samples, int channels, int rate,
                  const EncodeOptions& options) {
    checkArgs(path, channels, rate, 0);
    writeEncoded(path, channels, rate, std::int64_t(samples.size()) / channels,
                 fromVector(samples, channels), options);
}

void writeEncoded(const QString& path, int channels, int rate, std::int64_t frames,
                  const SampleSource& source, const EncodeOptions& options) {
    checkArgs(path, channels, rate, frames);
    Encoder encoder(path, channels, rate, options);
    std::vector<float> chunk(size_t(kChunkFrames) * size_t(channels));
    for (std::int64_t at = 0; at < frames; at += kChunkFrames) {
        const int n = int(std::min<std::int64_t>(kChunkFrames, frames - at));
        source(chunk.data(), at, n);
        encoder.write(chunk.data(), n);
    }
    // Needed explicitly: destroying the encoder closes the file but writes no trailer.
    encoder.finish();
}

bool canEncode(const QString& path) {
    const Choice* c = choiceFor(path);
    return c && encoderFor(*c);
}

std::vector<float> sineWave(int channels, int rate, std::int64_t frames, double hz,
                            double amplitude) {
    std::vector<float> out(size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        // The phase comes from the frame index rather than a running sum, so rounding errors do
        // not build up. At 11025 Hz and rate 44100 the samples run 0, +amplitude, 0, -amplitude.
        const float v = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
        for (int ch = 0; ch < channels; ++ch)
            out[size_t(i * channels + ch)] = v;
    }
    return out;
}

} // namespace media
