// Audio files through FFmpeg's demuxers and decoders. FFmpeg reads the file
// only through our own I/O callbacks over one opened regular file, may open
// nothing else (no nested URLs, playlists or protocols), and is limited to the
// containers of the audio formats we offer; resampling is the engine's own.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

#include "audio/decoded_audio.h"
#include "platform/dynlib.h"
#include "synth/dsp.h"

namespace audio {

namespace {

constexpr int kIoBufferBytes = 65536;
// Demuxers of WAV, MP3, M4A/MP4 (mov), AAC (ADTS), FLAC and Ogg.
constexpr const char* kFormatWhitelist = "wav,mp3,mov,aac,flac,ogg";

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The bytes of a file already in memory, read the way a ReadFile is.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    Result<size_t> read(std::span<uint8_t> out) {
        const size_t n = std::min(out.size(), bytes_.size() - at_);
        std::memcpy(out.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    Result<int64_t> seek(int64_t offset, int whence) {
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(at_)
                             : whence == SEEK_END ? static_cast<int64_t>(bytes_.size())
                                                  : -1;
        if (base < 0) return fail("invalid seek");
        if (offset < -base || offset > static_cast<int64_t>(bytes_.size()) - base) return fail("seek out of range");
        at_ = static_cast<size_t>(base + offset);
        return static_cast<int64_t>(at_);
    }
    Result<uint64_t> size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

template <class File>
int read_packet(void* opaque, uint8_t* buf, int size) {
    auto* file = static_cast<File*>(opaque);
    auto n = file->read(std::span<uint8_t>(buf, static_cast<size_t>(size > 0 ? size : 0)));
    if (!n) return AVERROR(EIO);
    if (*n == 0) return AVERROR_EOF;
    return static_cast<int>(*n);
}

template <class File>
int64_t seek_file(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<File*>(opaque);
    if (whence & AVSEEK_SIZE) {
        auto size = file->size();
        return size ? static_cast<int64_t>(*size) : AVERROR(EIO);
    }
    whence &= ~AVSEEK_FORCE;
    auto at = file->seek(offset, whence);
    return at ? *at : AVERROR(EIO);
}

// Nested files (playlists, references inside a container) are never opened.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct Resources {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Resources() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Channel `ch` of a decoded frame as floats, appended to `out` at a stride of
// 2 from `offset` (FFmpeg's own scaling: integers divided by their full
// scale, unsigned 8-bit centred on 128).
template <class T, class Convert>
void copy_channel(const AVFrame* f, bool planar, int ch, int channels, float* out, Convert convert) {
    const int n = f->nb_samples;
    const auto* base = reinterpret_cast<const T*>(planar ? f->extended_data[ch] : f->extended_data[0]);
    const size_t step = planar ? 1 : static_cast<size_t>(channels);
    const size_t first = planar ? 0 : static_cast<size_t>(ch);
    for (int i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, base + first + static_cast<size_t>(i) * step, sizeof v);
        out[2 * static_cast<size_t>(i)] = convert(v);
    }
}

bool copy_channel_any(const AVFrame* f, int ch, int channels, float* out) {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8:
            copy_channel<uint8_t>(f, planar, ch, channels, out,
                                  [](uint8_t v) { return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f); });
            return true;
        case AV_SAMPLE_FMT_S16:
            copy_channel<int16_t>(f, planar, ch, channels, out,
                                  [](int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); });
            return true;
        case AV_SAMPLE_FMT_S32:
            copy_channel<int32_t>(f, planar, ch, channels, out, [](int32_t v) {
                return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
            });
            return true;
        case AV_SAMPLE_FMT_S64:
            copy_channel<int64_t>(f, planar, ch, channels, out, [](int64_t v) {
                return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
            });
            return true;
        case AV_SAMPLE_FMT_FLT:
            copy_channel<float>(f, planar, ch, channels, out, [](float v) { return v; });
            return true;
        case AV_SAMPLE_FMT_DBL:
            copy_channel<double>(f, planar, ch, channels, out, [](double v) { return static_cast<float>(v); });
            return true;
        default:
            return false;
    }
}

// What is kept of the decoded stream: its first two channels (a mono
// stream's one channel twice), interleaved, at the stream's own rate. The
// other channels are never stored. The samples are held in blocks (a decoded
// frame never split), so growing never copies what is held and nothing is
// reserved from the length a container announces, which a damaged or hostile
// file may set to anything up to the bounds.
constexpr size_t kBlockFloats = size_t{1} << 20;  // 4 MiB, about 11 s of 48 kHz stereo

struct Collector {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<std::vector<float>> blocks;
    size_t size = 0;  // floats held in all blocks
};

// Appends one decoded frame; a failure text when the stream changes shape or
// grows past the bounds.
Result<void> take_frame(const AVFrame* f, Collector& c) {
    const int ch = f->ch_layout.nb_channels;
    const int rate = f->sample_rate;
    if (ch <= 0 || rate <= 0 || f->nb_samples <= 0) return {};
    if (static_cast<uint32_t>(rate) > kMaxSourceRate) {
        return fail(fmt::format("the sample rate {} Hz is not supported", rate));
    }
    if (static_cast<uint32_t>(ch) > kMaxSourceChannels) return fail(fmt::format("{} channels are not supported", ch));
    if (c.rate != 0 && c.rate != static_cast<uint32_t>(rate)) return fail("the sample rate changes within the file");
    if (c.channels != 0 && c.channels != static_cast<uint32_t>(ch)) {
        return fail("the channel count changes within the file");
    }
    c.rate = static_cast<uint32_t>(rate);
    c.channels = static_cast<uint32_t>(ch);
    const size_t frames = c.size / 2 + static_cast<size_t>(f->nb_samples);
    if (static_cast<double>(frames) / static_cast<double>(c.rate) > kMaxClipSeconds) {
        return fail("the audio is longer than 30 minutes");
    }
    const size_t need = 2 * static_cast<size_t>(f->nb_samples);
    if (c.blocks.empty() || c.blocks.back().capacity() - c.blocks.back().size() < need) {
        c.blocks.emplace_back();
        c.blocks.back().reserve(std::max(kBlockFloats, need));
    }
    std::vector<float>& block = c.blocks.back();
    const size_t at = block.size();
    block.resize(at + need);
    c.size += need;
    float* out = block.data() + at;
    if (!copy_channel_any(f, 0, ch, out) || !copy_channel_any(f, ch > 1 ? 1 : 0, ch, out + 1)) {
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(at), block.end(), 0.0f);
    }
    return {};
}

// Channel k (0 left, 1 right) of the held frames in double precision; each
// block is released once read when `release` is set.
std::vector<double> held_channel(Collector& c, int k, bool release) {
    std::vector<double> out(c.size / 2);
    size_t f = 0;
    for (std::vector<float>& block : c.blocks) {
        for (size_t i = static_cast<size_t>(k); i < block.size(); i += 2) out[f++] = block[i];
        if (release) std::vector<float>().swap(block);
    }
    return out;
}

// Takes every frame the decoder has ready.
Result<void> drain(Resources& r, Collector& c) {
    for (;;) {
        const int got = avcodec_receive_frame(r.codec, r.frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
        if (got == AVERROR_INVALIDDATA) continue;
        if (got < 0) return fail(fmt::format("decoding audio: {}", av_text(got)));
        auto ok = take_frame(r.frame, c);
        av_frame_unref(r.frame);
        if (!ok) return ok;
    }
}

}  // namespace

std::vector<WaveformPoint> compute_waveform(std::span<const float> samples) {
    std::vector<WaveformPoint> out;
    constexpr size_t kChunk = 2 * kWaveformChunkFrames;
    out.reserve((samples.size() + kChunk - 1) / kChunk);
    for (size_t start = 0; start < samples.size(); start += kChunk) {
        const size_t end = std::min(samples.size(), start + kChunk);
        WaveformPoint p;
        for (size_t i = start; i < end; i += 2) {
            const float l = samples[i];
            const float r = i + 1 < end ? samples[i + 1] : samples[i];
            const float v = (l + r) * 0.5f;
            if (std::isnan(v)) continue;
            p.min = std::min(p.min, v);
            p.max = std::max(p.max, v);
        }
        out.push_back(p);
    }
    return out;
}

DecodedAudio DecodedAudio::from_samples(std::vector<float> samples) {
    DecodedAudio a;
    a.waveform = compute_waveform(samples);
    a.samples = std::move(samples);
    return a;
}

std::vector<double> resample_to_48k(std::span<const double> channel, uint32_t rate) {
    if (rate == kClipRate) return std::vector<double>(channel.begin(), channel.end());
    if (rate == 0) return {};
    const uint32_t g = std::gcd(rate, kClipRate);
    return resample_rational(channel, kClipRate / g, rate / g);
}

namespace {

// Steps 2-12 over an opened file (a ReadFile or a MemoryFile); `extension`
// (with its dot, or empty) is the probe's hint.
template <class File>
Result<DecodedAudioHandle> decode_opened(File& file, const std::string& extension) {
    // FFmpeg's own log lines would go to standard error; every failure that
    // matters comes back as our text instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    Resources r;
    // 2. Our file behind FFmpeg's I/O, with the extension as the probe's hint.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return fail("not a supported audio file: out of memory");
    r.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &file, &read_packet<File>, nullptr, &seek_file<File>);
    if (!r.io) {
        av_free(buffer);
        return fail("not a supported audio file: out of memory");
    }
    r.format = avformat_alloc_context();
    if (!r.format) return fail("not a supported audio file: out of memory");
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    r.format->io_open = &refuse_io_open;
    const std::string hint = "clip" + extension;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // 3. Probe by content; the name only adds the extension's weight.
    int err = avformat_open_input(&r.format, hint.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        // avformat_open_input frees the context on failure.
        r.format = nullptr;
        return fail(fmt::format("not a supported audio file: {}", av_text(err)));
    }
    err = avformat_find_stream_info(r.format, nullptr);
    if (err < 0) return fail(fmt::format("not a supported audio file: {}", av_text(err)));

    // 4. The default audio track.
    const AVCodec* decoder = nullptr;
    const int stream_index = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_index == AVERROR_STREAM_NOT_FOUND) return fail("no audio in this file");
    if (stream_index < 0 || !decoder) {
        return fail(fmt::format("cannot decode this audio: {}",
                                stream_index < 0 ? av_text(stream_index) : std::string("no decoder")));
    }
    const AVStream* stream = r.format->streams[stream_index];
    // 5. Its decoder.
    r.codec = avcodec_alloc_context3(decoder);
    if (!r.codec) return fail("cannot decode this audio: out of memory");
    err = avcodec_parameters_to_context(r.codec, stream->codecpar);
    if (err >= 0) err = avcodec_open2(r.codec, decoder, nullptr);
    if (err < 0) return fail(fmt::format("cannot decode this audio: {}", av_text(err)));
    r.packet = av_packet_alloc();
    r.frame = av_frame_alloc();
    if (!r.packet || !r.frame) return fail("decoding audio: out of memory");

    // The rate and channels the track declares are bounded before any frame
    // is decoded (each decoded frame is checked again).
    if (stream->codecpar->sample_rate > 0 && static_cast<uint32_t>(stream->codecpar->sample_rate) > kMaxSourceRate) {
        return fail(fmt::format("the sample rate {} Hz is not supported", stream->codecpar->sample_rate));
    }
    if (const int ch = stream->codecpar->ch_layout.nb_channels;
        ch > 0 && static_cast<uint32_t>(ch) > kMaxSourceChannels)
        return fail(fmt::format("{} channels are not supported", ch));

    // 6. Every packet of the track, into blocks as it decodes.
    Collector c;
    for (;;) {
        err = av_read_frame(r.format, r.packet);
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            // A file that simply ends early is no error.
            if (avio_feof(r.io)) break;
            return fail(fmt::format("reading audio: {}", av_text(err)));
        }
        if (r.packet->stream_index != stream_index) {
            av_packet_unref(r.packet);
            continue;
        }
        err = avcodec_send_packet(r.codec, r.packet);
        av_packet_unref(r.packet);
        if (err == AVERROR_INVALIDDATA) continue;  // a damaged packet is left out
        if (err < 0 && err != AVERROR(EAGAIN)) return fail(fmt::format("decoding audio: {}", av_text(err)));
        if (auto ok = drain(r, c); !ok) return fail(ok.error());
    }
    // The decoder's last frames.
    if (avcodec_send_packet(r.codec, nullptr) >= 0) {
        if (auto ok = drain(r, c); !ok) return fail(ok.error());
    }

    // 7-11. At 48000 Hz the kept samples are the clip as they stand;
    // otherwise each channel goes through the resampler in double precision.
    if (c.rate == 0 || c.channels == 0 || c.size == 0) return fail("the file has no audio");
    std::vector<float> out;
    if (c.rate == kClipRate) {
        // The blocks joined, each released once copied: the clip and one block.
        out.reserve(c.size);
        for (std::vector<float>& block : c.blocks) {
            out.insert(out.end(), block.begin(), block.end());
            std::vector<float>().swap(block);
        }
    } else {
        const bool mono = c.channels == 1;
        std::vector<double> left_ch = held_channel(c, 0, mono), right_ch;
        if (!mono) right_ch = held_channel(c, 1, true);
        c.blocks = {};
        // The two channels are independent: the right one is resampled on a
        // second thread (a mono file's is the left one, resampled once).
        std::vector<double> l48, r48;
        bool right_done = mono;
        std::thread right_worker;
        if (!mono) {
            try {
                right_worker = std::thread([&] {
                    try {
                        r48 = resample_to_48k(right_ch, c.rate);
                        right_done = true;
                    } catch (...) {
                    }
                });
            } catch (...) {
            }
        }
        l48 = resample_to_48k(left_ch, c.rate);
        if (right_worker.joinable()) right_worker.join();
        if (!right_done) r48 = resample_to_48k(right_ch, c.rate);
        // The source channels are done with before the clip is made.
        std::vector<double>().swap(left_ch);
        std::vector<double>().swap(right_ch);
        const std::vector<double>& right = mono ? l48 : r48;
        const size_t n = std::min(l48.size(), right.size());
        out.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = static_cast<float>(l48[i]);
            out[2 * i + 1] = static_cast<float>(right[i]);
        }
    }
    if (out.empty()) return fail("the file has no audio");
    // 12.
    return std::make_shared<const DecodedAudio>(DecodedAudio::from_samples(std::move(out)));
}

Result<DecodedAudioHandle> decode_whole_file(const std::filesystem::path& path) {
    // 1. Only a regular file of bounded size is read.
    auto file = platform::ReadFile::open(path);
    if (!file) return fail(fmt::format("{}: {}", path.string(), file.error()));
    if (auto size = file->size(); size && *size > kMaxAudioFileBytes) {
        return fail(fmt::format("{}: the file is too large", path.string()));
    }
    return decode_opened(*file, path.has_extension() ? path.extension().string() : std::string());
}

// Everything held is released on the way out of an allocation failure.
constexpr const char* kDecodeOutOfMemoryText = "{} to decode the audio";

}  // namespace

Result<DecodedAudioHandle> decode_audio_file(const std::filesystem::path& path) {
    try {
        return decode_whole_file(path);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format(kDecodeOutOfMemoryText, OUT_OF_MEMORY_TEXT));
    }
}

Result<DecodedAudioHandle> decode_audio_bytes(std::span<const uint8_t> bytes, const std::string& extension) {
    try {
        if (bytes.size() > kMaxAudioFileBytes) return fail("the file is too large");
        MemoryFile file(bytes);
        return decode_opened(file, extension);
    } catch (const std::bad_alloc&) {
        return fail(fmt::format(kDecodeOutOfMemoryText, OUT_OF_MEMORY_TEXT));
    }
}

}  // namespace audio
