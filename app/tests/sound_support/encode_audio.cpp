/*
 * Turns interleaved float samples into an encoded, muxed audio file, and generates sine tones to
 * feed it. A call opens the encoder and the container, then cuts the samples into blocks, converts
 * each into the encoder's own sample format and sends it. After each block the finished packets
 * are drained into the container, and a final flush collects what the encoder still holds before
 * the trailer is written. The FFmpeg objects live in one owner on the stack, so every early return
 * on failure releases them too.
 */
#include "encode_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace test_audio {

namespace {

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

struct Encoder {
    AVFormatContext* out = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The file handle is reached through `out`, so it has to be closed before `out` is freed.
    // Members still null after an early failure are fine here, as FFmpeg's free functions accept
    // them.
    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

// Stores sample `x` for frame `i` of channel `ch`. Planar formats have one buffer per channel,
// indexed by `i` alone. Packed ones share the first buffer, so frame 3 of channel 1 in stereo
// lands at index 3 * 2 + 1 = 7.
void put_sample(AVFrame* f, int ch, int i, float x) {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int channels = f->ch_layout.nb_channels;
    uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
    const size_t idx = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * channels + ch;
    const float c = std::fmax(-1.0f, std::fmin(1.0f, x));
    // Mapping to the packed twin lets one case serve both layouts, since only `base` and `idx`
    // differ. Integer formats use the clamped value, while float formats store `x` unclamped.
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16: {
            const int16_t v = static_cast<int16_t>(std::lrint(c * 32767.0f));
            std::memcpy(base + 2 * idx, &v, 2);
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            // The scaling is done in double because a float would round 2147483647 up to
            // 2147483648, which overflows int32_t at full scale.
            const int32_t v = static_cast<int32_t>(std::lrint(static_cast<double>(c) * 2147483647.0));
            std::memcpy(base + 4 * idx, &v, 4);
            break;
        }
        case AV_SAMPLE_FMT_FLT:
            std::memcpy(base + 4 * idx, &x, 4);
            break;
        case AV_SAMPLE_FMT_DBL: {
            const double v = x;
            std::memcpy(base + 8 * idx, &v, 8);
            break;
        }
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit audio is centred on 128, so -1, 0 and 1 become 1, 128 and 255.
            base[idx] = static_cast<uint8_t>(std::lrint(c * 127.0f) + 128);
            break;
        default:
            break;
    }
}

Result<void> write_packets(Encoder& e, AVStream* stream) {
    for (;;) {
        int err = avcodec_receive_packet(e.codec, e.packet);
        // EAGAIN means the encoder wants more input, and EOF that a flush has finished. Both end
        // the drain successfully.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
        if (err < 0) return fail(fmt::format("receive packet: {}", av_text(err)));
        // Writing the header may change the stream's time base, so it is read here for each packet
        // rather than assumed equal to the encoder's.
        av_packet_rescale_ts(e.packet, e.codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        // This call takes over the packet's reference and leaves it blank, so the same packet can
        // be reused on the next pass.
        err = av_interleaved_write_frame(e.out, e.packet);
        if (err < 0) return fail(fmt::format("write packet: {}", av_text(err)));
    }
}

}  // namespace

std::vector<float> tone(uint32_t rate, uint16_t channels, double seconds, double hz, double amplitude) {
    // A fractional frame is cut off: 0.5 s at 48000 gives 24000 frames, or 48000 floats in stereo.
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (uint16_t k = 0; k < channels; ++k) out[i * channels + k] = static_cast<float>(v / (k + 1));
    }
    return out;
}

Result<void> encode_samples(const std::filesystem::path& path, const EncodeSpec& spec,
                            const std::vector<float>& samples) {
    Encoder e;
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
    if (!codec) return fail("no encoder " + spec.encoder);
    int err = avformat_alloc_output_context2(&e.out, nullptr, spec.muxer.c_str(), path.c_str());
    if (err < 0 || !e.out) return fail(fmt::format("output: {}", av_text(err)));
    AVStream* stream = avformat_new_stream(e.out, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    if (!stream || !e.codec) return fail("out of memory");
    e.codec->sample_rate = static_cast<int>(spec.rate);
    av_channel_layout_default(&e.codec->ch_layout, spec.channels);
    // The encoder's first listed format is taken, and put_sample converts to it.
    e.codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (spec.bit_rate) e.codec->bit_rate = spec.bit_rate;
    e.codec->time_base = AVRational{1, static_cast<int>(spec.rate)};
    e.codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Must be set before the encoder opens, because it moves codec headers into the extradata that
    // is then copied to the stream for the muxer.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(e.codec, codec, nullptr);
    if (err < 0) return fail(fmt::format("open encoder: {}", av_text(err)));
    err = avcodec_parameters_from_context(stream->codecpar, e.codec);
    if (err < 0) return fail(fmt::format("parameters: {}", av_text(err)));
    stream->time_base = e.codec->time_base;
    err = avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) return fail(fmt::format("open file: {}", av_text(err)));
    err = avformat_write_header(e.out, nullptr);
    if (err < 0) return fail(fmt::format("header: {}", av_text(err)));

    // Encoders with a fixed frame size must get blocks of that size; others get 1024.
    const int frame_size = (e.codec->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
                               ? e.codec->frame_size
                               : 1024;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return fail("out of memory");
    // Integer division drops an incomplete last frame.
    const size_t frames = samples.size() / spec.channels;
    int64_t pts = 0;
    for (size_t at = 0; at < frames; at += static_cast<size_t>(frame_size)) {
        // Only the last block may be short: 2500 frames in blocks of 1024 go out as 1024, 1024 and
        // 452, with pts 0, 1024 and 2048.
        const int n = static_cast<int>(std::min<size_t>(frame_size, frames - at));
        // The encoder may still hold the previous buffer, so each block gets a new one. Unref also
        // clears the format, layout and sample count, which must be set again before the buffer is
        // allocated.
        av_frame_unref(e.frame);
        e.frame->format = e.codec->sample_fmt;
        av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout);
        e.frame->sample_rate = e.codec->sample_rate;
        e.frame->nb_samples = n;
        err = av_frame_get_buffer(e.frame, 0);
        if (err < 0) return fail(fmt::format("frame: {}", av_text(err)));
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < spec.channels; ++k) put_sample(e.frame, k, i, samples[(at + i) * spec.channels + k]);
        }
        e.frame->pts = pts;
        pts += n;
        err = avcodec_send_frame(e.codec, e.frame);
        if (err < 0) return fail(fmt::format("send frame: {}", av_text(err)));
        if (auto ok = write_packets(e, stream); !ok) return ok;
    }
    // A null frame starts the flush, and no more audio can be sent afterwards.
    err = avcodec_send_frame(e.codec, nullptr);
    if (err < 0) return fail(fmt::format("flush: {}", av_text(err)));
    if (auto ok = write_packets(e, stream); !ok) return ok;
    err = av_write_trailer(e.out);
    if (err < 0) return fail(fmt::format("trailer: {}", av_text(err)));
    return {};
}

}  // namespace test_audio
