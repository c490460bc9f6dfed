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
#include <optional>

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

// Source frames gathered before the resampler runs over them (at least): a
// run recomputes the outputs of one window's overlap, so runs are kept long.
constexpr size_t kResampleRunFrames = size_t{1} << 17;

// Room for `floats` more at the end of the last block (a new block when full).
float* append_to_blocks(std::vector<std::vector<float>>& blocks, size_t floats) {
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < floats) {
        blocks.emplace_back();
        blocks.back().reserve(std::max(kBlockFloats, floats));
    }
    std::vector<float>& block = blocks.back();
    const size_t at = block.size();
    block.resize(at + floats);
    return block.data() + at;
}

// The blocks joined, each released once copied.
std::vector<float> join_blocks(std::vector<std::vector<float>>& blocks, size_t floats) {
    std::vector<float> out;
    out.reserve(floats);
    for (std::vector<float>& block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
        std::vector<float>().swap(block);
    }
    blocks.clear();
    return out;
}

struct Collector {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;  // source frames taken
    // At 48000 Hz the clip's samples as they come, in blocks; at another rate
    // the resampler, which holds only what its windows still need.
    std::vector<std::vector<float>> blocks;
    size_t size = 0;  // floats in blocks
    std::optional<StereoResampler> resampler;
    std::vector<float> scratch;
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
    const uint64_t frames = c.frames + static_cast<uint64_t>(f->nb_samples);
    if (static_cast<double>(frames) / static_cast<double>(c.rate) > kMaxClipSeconds) {
        return fail("the audio is longer than 30 minutes");
    }
    c.frames = frames;
    const size_t need = 2 * static_cast<size_t>(f->nb_samples);
    const bool direct = c.rate == kClipRate;
    if (!direct && !c.resampler) c.resampler.emplace(c.rate, ch == 1);
    float* out = nullptr;
    if (direct) {
        out = append_to_blocks(c.blocks, need);
        c.size += need;
    } else {
        c.scratch.resize(need);
        out = c.scratch.data();
    }
    if (!copy_channel_any(f, 0, ch, out) || !copy_channel_any(f, ch > 1 ? 1 : 0, ch, out + 1)) {
        std::fill(out, out + need, 0.0f);
    }
    if (!direct) c.resampler->push(c.scratch);
    return {};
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

StereoResampler::StereoResampler(uint32_t rate, bool mono) : mono_(mono) {
    const uint32_t g = std::gcd(rate, kClipRate);
    up_ = kClipRate / g;
    down_ = rate / g;
    const uint64_t m = std::max(up_, down_);
    half_ = 10 * m;
    last_tap_ = 20 * m;
    // A run designs its filter anew (20 m + 1 taps): long filters get long runs.
    run_frames_ = std::max<uint64_t>(kResampleRunFrames, 64 * m);
}

// The first source frame of output i's window (resample_rational's j_lo).
uint64_t StereoResampler::window_first(uint64_t output) const {
    const uint64_t base = half_ + output * down_;
    return base <= last_tap_ ? 0 : (base - last_tap_ + up_ - 1) / up_;
}

void StereoResampler::push(std::span<const float> stereo) {
    pending_.insert(pending_.end(), stereo.begin(), stereo.end());
    if (pending_.size() / 2 >= run_frames_) run(false);
}

std::vector<float> StereoResampler::finish() {
    run(true);
    pending_ = {};
    return join_blocks(blocks_, held_);
}

void StereoResampler::run(bool final) {
    const uint64_t held_end = frames_in();
    if (held_end == 0) return;
    // Outputs up to end (exclusive) are whole: their windows end inside what
    // is held, or the source has ended and they end where it ends.
    uint64_t end = 0;
    if (final) {
        end = (held_end * up_ + down_ - 1) / down_;
    } else {
        if ((held_end - 1) * up_ < half_) return;
        end = ((held_end - 1) * up_ - half_) / down_ + 1;
    }
    if (end <= next_out_) return;
    // The run's source starts at a multiple of `down` at or before the first
    // window, so its outputs fall on the same filter phases: output i is the
    // run's output i - (first / down) x up.
    const uint64_t first = window_first(next_out_) / down_ * down_;
    const uint64_t shift = first / down_ * up_;
    const size_t at = static_cast<size_t>(first - pending_first_);
    const size_t len = static_cast<size_t>(held_end - first);
    std::vector<double> source(len);
    for (size_t j = 0; j < len; ++j) source[j] = pending_[2 * (at + j)];
    const std::vector<double> left = resample_rational(source, up_, down_);
    std::vector<double> right;
    if (!mono_) {
        for (size_t j = 0; j < len; ++j) source[j] = pending_[2 * (at + j) + 1];
        right = resample_rational(source, up_, down_);
    }
    const std::vector<double>& r = mono_ ? left : right;
    const size_t count = static_cast<size_t>(end - next_out_);
    float* out = append_to_blocks(blocks_, 2 * count);
    held_ += 2 * count;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(next_out_ - shift) + i;
        out[2 * i] = static_cast<float>(left[k]);
        out[2 * i + 1] = static_cast<float>(r[k]);
    }
    next_out_ = end;
    // Frames before the next run's start are no longer in any window.
    const uint64_t keep = window_first(next_out_) / down_ * down_;
    if (!final && keep > pending_first_) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(2 * (keep - pending_first_)));
        pending_first_ = keep;
    }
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
    if (c.rate == 0 || c.channels == 0 || c.frames == 0) return fail("the file has no audio");
    std::vector<float> out = c.resampler ? c.resampler->finish() : join_blocks(c.blocks, c.size);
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
