#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "audio/decoded_audio.h"
#include "audio/wav.h"
#include "encode_audio.h"
#include "sound_test_support.h"

namespace {

using sound_test::read_bytes;
using sound_test::TempFolder;
using sound_test::write_bytes;
using test_audio::EncodeSpec;

double rms(const std::vector<float>& samples, size_t channel, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t f = from; f < to; ++f) sum += double(samples[2 * f + channel]) * samples[2 * f + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Zero crossings per second of one channel over its middle: the tone's pitch.
double crossing_rate(const std::vector<float>& samples, size_t channel) {
    const size_t frames = samples.size() / 2;
    const size_t from = frames / 4, to = 3 * frames / 4;
    size_t crossings = 0;
    for (size_t f = from + 1; f < to; ++f) {
        if ((samples[2 * (f - 1) + channel] < 0) != (samples[2 * f + channel] < 0)) ++crossings;
    }
    return static_cast<double>(crossings) / 2.0 / (static_cast<double>(to - from) / 48000.0);
}

TEST(Waveform, OnePointPer256FramesWithZeroInside) {
    struct Case {
        size_t frames, points;
    } cases[] = {{0, 0}, {1, 1}, {256, 1}, {257, 2}, {1024, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(audio::compute_waveform(std::vector<float>(2 * c.frames, 0.1f)).size(), c.points) << c.frames;
    }
    std::vector<float> s(2 * 300, 0.0f);
    s[0] = 0.4f;
    s[1] = 0.2f;  // mono 0.3
    s[2 * 10] = -0.6f;
    s[2 * 10 + 1] = -0.2f;  // mono -0.4
    s[2 * 20] = std::numeric_limits<float>::quiet_NaN();
    s[2 * 270] = 0.5f;
    s[2 * 270 + 1] = 0.5f;
    const auto w = audio::compute_waveform(s);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], (audio::WaveformPoint{-0.4f, 0.3f}));
    EXPECT_EQ(w[1], (audio::WaveformPoint{0.0f, 0.5f}));  // all positive: min stays 0
    // A lone trailing sample is paired with itself.
    EXPECT_EQ(audio::compute_waveform(std::vector<float>{-0.5f})[0], (audio::WaveformPoint{-0.5f, 0.0f}));
}

TEST(ResampleTo48k, CopiesAt48kAndScalesLengthsOtherwise) {
    const std::vector<double> x(1470, 0.5);
    EXPECT_EQ(audio::resample_to_48k(x, 48000), x);
    EXPECT_TRUE(audio::resample_to_48k({}, 48000).empty());
    EXPECT_EQ(audio::resample_to_48k(x, 44100).size(), 1600u);  // 1470 * 160 / 147
    EXPECT_EQ(audio::resample_to_48k(x, 96000).size(), 735u);
    EXPECT_EQ(audio::resample_to_48k(std::vector<double>(1000, 0.0), 22050).size(), 2177u);  // ceil(1000*320/147)
}

// Resampling as the frames arrive gives the very samples of resampling each
// whole channel, for every kind of rate and however the frames are pushed.
TEST(StereoResampler, SameSamplesAsTheWholeChannels) {
    struct Case {
        uint32_t rate;
        size_t frames, piece;
        bool mono;
    } cases[] = {
        {44100, 400'000, 4'608, false},  {22050, 300'000, 1'152, false},
        {96000, 500'000, 65'536, false}, {384000, 900'000, 4'096, false},
        {8000, 50'000, 160, true},       {11025, 200'000, 1'000'000, false},
        {32000, 333'333, 4'097, false},  {88200, 300'000, 777, false},
        {44101, 30'000, 999, false},     {44100, 1, 1, false},
        {44100, 137, 5, true},
    };
    for (const Case& c : cases) {
        std::vector<float> stereo(2 * c.frames);
        uint64_t x = 12345;
        for (float& v : stereo) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            v = static_cast<float>(static_cast<int64_t>(x >> 11) % 2001 - 1000) / 1000.0f;
        }
        if (c.mono)
            for (size_t f = 0; f < c.frames; ++f) stereo[2 * f + 1] = stereo[2 * f];
        std::vector<double> left(c.frames), right(c.frames);
        for (size_t f = 0; f < c.frames; ++f) {
            left[f] = stereo[2 * f];
            right[f] = stereo[2 * f + 1];
        }
        const std::vector<double> l48 = audio::resample_to_48k(left, c.rate);
        const std::vector<double> r48 = audio::resample_to_48k(right, c.rate);
        audio::StereoResampler resampler(c.rate, c.mono);
        for (size_t f = 0; f < c.frames; f += c.piece)
            resampler.push(std::span(stereo).subspan(2 * f, 2 * std::min(c.piece, c.frames - f)));
        const std::vector<float> out = resampler.finish();
        ASSERT_EQ(out.size(), 2 * l48.size()) << c.rate;
        size_t differ = 0;
        for (size_t i = 0; i < l48.size(); ++i)
            differ += out[2 * i] != static_cast<float>(l48[i]) || out[2 * i + 1] != static_cast<float>(r48[i]);
        EXPECT_EQ(differ, 0u) << c.rate << " Hz, " << c.frames << " frames in pieces of " << c.piece;
    }
}

TEST(DecodeAudioFile, OurOwnWavComesBackSampleForSample) {
    TempFolder dir;
    std::vector<float> in(2 * 4800);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i % 97) / 97.0 - 0.5);
    const auto path = dir / "clip.wav";
    ASSERT_TRUE(audio::write_wav_file(path, in, 48000, audio::WavBits::Float32, false));
    auto decoded = audio::decode_audio_file(path);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((*decoded)->samples, in);
    EXPECT_EQ((*decoded)->waveform, audio::compute_waveform(in));
}

TEST(DecodeAudioFile, ReadsEveryOfferedFormat) {
    TempFolder dir;
    struct Case {
        const char* name;
        EncodeSpec spec;
        double frame_slack;  // encoder delay and padding, in frames at 48 kHz
    } cases[] = {
        {"a.wav", {"pcm_s16le", "wav", 44100, 2}, 0}, {"b.wav", {"pcm_s24le", "wav", 96000, 2}, 0},
        {"c.wav", {"pcm_f32le", "wav", 22050, 1}, 0}, {"d.mp3", {"libmp3lame", "mp3", 44100, 2}, 3000},
        {"e.flac", {"flac", "flac", 48000, 2}, 0},    {"f.m4a", {"aac", "ipod", 44100, 2}, 3000},
        {"g.aac", {"aac", "adts", 48000, 2}, 3000},   {"h.ogg", {"libvorbis", "ogg", 44100, 2}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        const double seconds = 1.0;
        auto made = test_audio::encode_samples(path, c.spec,
                                               test_audio::tone(c.spec.rate, c.spec.channels, seconds, 440.0, 0.5));
        ASSERT_TRUE(made) << made.error();
        auto decoded = audio::decode_audio_file(path);
        ASSERT_TRUE(decoded) << decoded.error();
        const auto& s = (*decoded)->samples;
        const double frames = static_cast<double>(s.size() / 2);
        EXPECT_GE(frames, 48000.0 - 1 - c.frame_slack / 10);  // a lossy encoder may trim its last block
        EXPECT_LE(frames, 48000.0 + c.frame_slack + 1);
        EXPECT_NEAR(crossing_rate(s, 0), 440.0, 4.0);
        const double left = rms(s, 0, 12000, 36000);
        EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 0.02);
        // Channel 1 of the tone is half of channel 0; a mono file repeats its one channel.
        EXPECT_NEAR(rms(s, 1, 12000, 36000), c.spec.channels == 1 ? left : left / 2, 0.02);
        EXPECT_EQ((*decoded)->waveform.size(), (s.size() / 2 + 255) / 256);
    }
}

TEST(DecodeAudioFile, ProbesByContentNotByName) {
    TempFolder dir;
    const auto flac = dir / "really_flac.mp3";
    ASSERT_TRUE(
        test_audio::encode_samples(flac, {"flac", "flac", 48000, 2}, test_audio::tone(48000, 2, 0.2, 300, 0.3)));
    auto decoded = audio::decode_audio_file(flac);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((*decoded)->samples.size(), 2u * 9600u);
    const auto bare = dir / "no_extension";
    std::filesystem::copy_file(flac, bare);
    EXPECT_TRUE(audio::decode_audio_file(bare));
}

TEST(DecodeAudioFile, KeepsTheFirstTwoOfSixChannels) {
    TempFolder dir;
    const auto path = dir / "six.flac";
    ASSERT_TRUE(
        test_audio::encode_samples(path, {"flac", "flac", 48000, 6}, test_audio::tone(48000, 6, 0.5, 500, 0.6)));
    auto decoded = audio::decode_audio_file(path);
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& s = (*decoded)->samples;
    ASSERT_EQ(s.size(), 2u * 24000u);
    const double left = rms(s, 0, 0, 24000), right = rms(s, 1, 0, 24000);
    EXPECT_NEAR(right / left, 0.5, 0.01);  // channel 1 (half), not a later one
}

TEST(DecodeAudioFile, DamagedAndCutFilesDecodeWhatIsThere) {
    TempFolder dir;
    const auto path = dir / "tone.mp3";
    ASSERT_TRUE(
        test_audio::encode_samples(path, {"libmp3lame", "mp3", 48000, 2}, test_audio::tone(48000, 2, 2.0, 440, 0.5)));
    std::string bytes = read_bytes(path);
    // Garbage over a stretch in the middle: the packets there are left out.
    std::string damaged = bytes;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 700; ++i) damaged[i] = static_cast<char>(i * 13);
    write_bytes(dir / "damaged.mp3", damaged);
    auto d = audio::decode_audio_file(dir / "damaged.mp3");
    ASSERT_TRUE(d) << d.error();
    EXPECT_GT((*d)->samples.size(), 2u * 80000u);
    // Cut short in the middle of a frame: no error, the first half is there.
    write_bytes(dir / "cut.mp3", bytes.substr(0, bytes.size() / 2 + 17));
    auto cut = audio::decode_audio_file(dir / "cut.mp3");
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_NEAR(static_cast<double>((*cut)->samples.size() / 2), 48000.0, 3000.0);
}

TEST(DecodeAudioFile, RefusesAStreamThatChangesShape) {
    TempFolder dir;
    const auto a = dir / "a.mp3", b = dir / "b.mp3", c = dir / "c.mp3";
    ASSERT_TRUE(
        test_audio::encode_samples(a, {"libmp3lame", "mp3", 44100, 2}, test_audio::tone(44100, 2, 0.5, 440, 0.5)));
    ASSERT_TRUE(
        test_audio::encode_samples(b, {"libmp3lame", "mp3", 32000, 2}, test_audio::tone(32000, 2, 0.5, 440, 0.5)));
    ASSERT_TRUE(
        test_audio::encode_samples(c, {"libmp3lame", "mp3", 44100, 1}, test_audio::tone(44100, 1, 0.5, 440, 0.5)));
    write_bytes(dir / "rate.mp3", read_bytes(a) + read_bytes(b));
    write_bytes(dir / "channels.mp3", read_bytes(a) + read_bytes(c));
    auto rate = audio::decode_audio_file(dir / "rate.mp3");
    ASSERT_FALSE(rate);
    EXPECT_EQ(rate.error(), "the sample rate changes within the file");
    auto channels = audio::decode_audio_file(dir / "channels.mp3");
    ASSERT_FALSE(channels);
    EXPECT_EQ(channels.error(), "the channel count changes within the file");
}

TEST(DecodeAudioFile, FailureTexts) {
    TempFolder dir;
    // No such file: the path as given, then the system's text.
    const auto missing = dir / "missing.wav";
    auto r = audio::decode_audio_file(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), missing.string() + ": No such file or directory (os error 2)");
    // A folder is no audio file.
    r = audio::decode_audio_file(dir.path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(dir.path.string() + ": ")) << r.error();
    // A named pipe is opened without waiting for a writer and refused.
    const auto pipe = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    r = audio::decode_audio_file(pipe);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), pipe.string() + ": Invalid argument (os error 22)");
    // Empty and text files: no format recognised.
    write_bytes(dir / "empty.wav", "");
    r = audio::decode_audio_file(dir / "empty.wav");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("not a supported audio file: ")) << r.error();
    write_bytes(dir / "notes.mp3", std::string(5000, 'x'));
    r = audio::decode_audio_file(dir / "notes.mp3");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("not a supported audio file: ")) << r.error();
    // A valid WAV header with no samples.
    ASSERT_TRUE(audio::write_wav_file(dir / "silent.wav", {}, 48000, audio::WavBits::Int16, false));
    r = audio::decode_audio_file(dir / "silent.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the file has no audio");
    // A WAV file of a sample format no decoder knows.
    std::string odd = audio::wav_header(2, 48000, audio::WavBits::Int16, 4000) + std::string(4000, '\1');
    odd[20] = '\x34';
    odd[21] = '\x12';
    write_bytes(dir / "odd.wav", odd);
    r = audio::decode_audio_file(dir / "odd.wav");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("cannot decode this audio: ")) << r.error();
    // A playlist naming another file is not followed (it is no audio format we read).
    write_bytes(dir / "list.m3u8", "#EXTM3U\n#EXTINF:1,\n" + (dir / "a.wav").string() + "\n");
    r = audio::decode_audio_file(dir / "list.m3u8");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("not a supported audio file: ")) << r.error();
}

}  // namespace

namespace {

// A 16-bit WAV file of `frames` silent frames, its data left sparse on disk.
void write_silent_wav(const std::filesystem::path& path, uint16_t channels, uint32_t rate, uint64_t frames) {
    const uint64_t data = frames * channels * 2;
    write_bytes(path, audio::wav_header(channels, rate, audio::WavBits::Int16, static_cast<uint32_t>(data)));
    std::filesystem::resize_file(path, 44 + data);
}

TEST(DecodeAudioFile, RefusesWhatWouldExhaustMemory) {
    TempFolder dir;
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t rate;
        uint64_t frames;
        std::string error;
    } cases[] = {
        {"long.wav", 1, 1000, 1801 * 1000, "the audio is longer than 30 minutes"},
        {"fast.wav", 1, 400000, 1000, "the sample rate 400000 Hz is not supported"},
        {"wide.wav", 65, 48000, 100, "65 channels are not supported"},
    };
    for (const Case& c : cases) {
        write_silent_wav(dir / c.name, c.channels, c.rate, c.frames);
        auto r = audio::decode_audio_file(dir / c.name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error);
    }
    // A file over the size cap is refused before it is read.
    const auto huge = dir / "huge.wav";
    write_bytes(huge, audio::wav_header(2, 48000, audio::WavBits::Int16, 0));
    std::filesystem::resize_file(huge, audio::kMaxAudioFileBytes + 1);
    auto r = audio::decode_audio_file(huge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), huge.string() + ": the file is too large");
}

// Bytes in memory decode through the same callbacks as the file they came
// from, to the same clip; their failures are the same texts.
TEST(DecodeAudioBytes, SameClipAsTheFile) {
    TempFolder dir;
    const std::pair<const char*, EncodeSpec> files[] = {
        {"a.flac", {"flac", "flac", 44100, 2}},
        {"a.mp3", {"libmp3lame", "mp3", 22050, 1, 64000}},
        {"a.wav", {"pcm_s16le", "wav", 48000, 2}},
    };
    for (const auto& [name, spec] : files) {
        const auto path = dir / name;
        ASSERT_TRUE(test_audio::encode_samples(path, spec, test_audio::tone(spec.rate, spec.channels, 0.3, 440, 0.5)));
        const std::string bytes = read_bytes(path);
        auto from_file = audio::decode_audio_file(path);
        auto from_memory = audio::decode_audio_bytes(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), path.extension().string());
        ASSERT_TRUE(from_file && from_memory) << name;
        EXPECT_EQ((*from_memory)->samples, (*from_file)->samples) << name;
        EXPECT_EQ((*from_memory)->waveform, (*from_file)->waveform) << name;
    }
    const uint8_t nothing[] = {0};
    auto empty = audio::decode_audio_bytes(std::span(nothing, 0), ".wav");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("not a supported audio file: ")) << empty.error();
}

// A small FLAC whose stream information claims half an hour at 384 kHz
// decodes what it holds, in memory near what that is: in a child process
// limited to 1 GiB of address space (the claim alone would be 5.5 GB).
// AddressSanitizer's shadow memory does not fit such a limit.
#if !defined(__SANITIZE_ADDRESS__)
TEST(DecodeAudioFile, AnnouncedLengthReservesNothing) {
    TempFolder dir;
    const auto path = dir / "claims.flac";
    ASSERT_TRUE(
        test_audio::encode_samples(path, {"flac", "flac", 384000, 2}, test_audio::tone(384000, 2, 0.5, 440.0, 0.5)));
    std::string bytes = read_bytes(path);
    // STREAMINFO's 36-bit total sample count, after "fLaC", the block header,
    // the block and frame sizes, and the rate, channels and bits (28 bits).
    ASSERT_GE(bytes.size(), 26u);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    const uint64_t claimed = 30ull * 60 * 384000;
    bytes[21] = static_cast<char>((static_cast<uint8_t>(bytes[21]) & 0xF0) | ((claimed >> 32) & 0x0F));
    for (int k = 0; k < 4; ++k) bytes[22 + k] = static_cast<char>(static_cast<uint8_t>(claimed >> (24 - 8 * k)));
    write_bytes(path, bytes);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{size_t{1} << 30, size_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
        int code = 3;
        try {
            auto r = audio::decode_audio_file(path);
            code = r && (*r)->frames() == 24000 ? 0 : 2;
        } catch (...) {
            code = 4;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: wrong result, 4: an exception escaped";
}
#endif

}  // namespace
