/*
 * Exercises the sound output layer: which formats can be played, how a stored device identifier
 * leads to a device, the listening gain, and streams that fetch samples through a callback. Most
 * tests use a fake host whose device list they fill in themselves, and they pull blocks by hand,
 * so no sound hardware or timing is involved. The last one runs the real SDL host with a driver
 * that writes to a file. The chosen device and the gain are process-wide settings, so the tests
 * that change them put them back at the end.
 */
#include "audio/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/fake_host.h"
#include "sound_test_support.h"

namespace {

using audio::AudioDevice;
using audio::FakeAudioHost;
using audio::SampleFormat;
using audio::StreamConfig;

TEST(SampleFormats, OnlyThreeArePlayable) {
    struct Case {
        SampleFormat format;
        const char* name;
    } cases[] = {
        {SampleFormat::I8, "I8"},       {SampleFormat::I16, "I16"},       {SampleFormat::I24, "I24"},
        {SampleFormat::I32, "I32"},     {SampleFormat::I64, "I64"},       {SampleFormat::U8, "U8"},
        {SampleFormat::U16, "U16"},     {SampleFormat::U24, "U24"},       {SampleFormat::U32, "U32"},
        {SampleFormat::U64, "U64"},     {SampleFormat::F32, "F32"},       {SampleFormat::F64, "F64"},
        {SampleFormat::DsdU8, "DsdU8"}, {SampleFormat::DsdU16, "DsdU16"}, {SampleFormat::DsdU32, "DsdU32"},
    };
    // Every format has a name, but only I16, U16 and F32 pass. The refusal carries the name, so
    // the message tells the user what the device asked for.
    for (const auto& c : cases) {
        EXPECT_EQ(audio::sample_format_name(c.format), c.name);
        const bool playable =
            c.format == SampleFormat::I16 || c.format == SampleFormat::U16 || c.format == SampleFormat::F32;
        auto r = audio::check_playable_format(c.format);
        EXPECT_EQ(r.has_value(), playable) << c.name;
        if (!playable) {
            EXPECT_EQ(r.error(), std::string("Unsupported sound output format ") + c.name);
        }
    }
}

// The identifier is split at the first colon, so later colons stay in the device part. Nothing
// after the colon gives an empty string, which is different from nullopt, the answer for another
// host or for no colon at all.
TEST(DeviceIdentifiers, HostNameComparedWithoutAsciiCase) {
    EXPECT_EQ(audio::parse_device_identifier("sdl", "sdl:Speakers"), "Speakers");
    EXPECT_EQ(audio::parse_device_identifier("sdl", "SDL:Speakers: USB"), "Speakers: USB");
    EXPECT_EQ(audio::parse_device_identifier("sdl", "sdl:"), "");
    EXPECT_EQ(audio::parse_device_identifier("sdl", "wasapi:{0.0.0}"), std::nullopt);
    EXPECT_EQ(audio::parse_device_identifier("sdl", "Speakers"), std::nullopt);
    EXPECT_EQ(audio::parse_device_identifier("sdl", "sdl2:x"), std::nullopt);
    // The bytes c5 bf are U+017F, the long s, whose upper case is a plain S; full Unicode case
    // rules would take it for "sdl". The literal is in two pieces because the d would otherwise be
    // read as one more hex digit of the escape.
    EXPECT_EQ(audio::parse_device_identifier("sdl",
                                             "\xc5\xbf"
                                             "dl:x"),
              std::nullopt);  // no Unicode folding
}

// Two usable devices and one without an endpoint, with the first as the default.
void two_devices(FakeAudioHost& host) {
    host.devices = {{AudioDevice{"hw0", "Speakers"}, StreamConfig{SampleFormat::F32, 2, 48000}},
                    {AudioDevice{"hw1", "Headphones"}, StreamConfig{SampleFormat::I16, 1, 44100}},
                    {AudioDevice{std::nullopt, "Broken"}, StreamConfig{}}};
    host.default_device = 0;
}

TEST(DeviceList, EntriesCarryHostAndEndpoint) {
    FakeAudioHost host;
    two_devices(host);
    std::vector<audio::OutputDeviceEntry> entries;
    for (AudioDevice d : host.output_devices()) {
        if (auto e = audio::output_device_name(host, std::move(d))) entries.push_back(*e);
    }
    ASSERT_EQ(entries.size(), 2u);  // the device without an identifier is skipped
    EXPECT_EQ(entries[0], (audio::OutputDeviceEntry{"fake:hw0", "Speakers"}));
    EXPECT_EQ(entries[1], (audio::OutputDeviceEntry{"fake:hw1", "Headphones"}));
}

TEST(ChooseOutputDevice, StoredDeviceElseTheDefault) {
    FakeAudioHost host;
    two_devices(host);
    // The host part is compared without case and the endpoint with it: "FAKE:hw1" finds hw1, while
    // "fake:HW1" falls back to the default hw0. A device that is gone, another host's name and a
    // text without a colon fall back as well, without an error.
    struct Case {
        std::optional<std::string> stored;
        std::string endpoint;
    } cases[] = {
        {std::nullopt, "hw0"}, {"fake:hw1", "hw1"}, {"FAKE:hw1", "hw1"}, {"fake:gone", "hw0"},
        {"other:hw1", "hw0"},  {"no colon", "hw0"}, {"fake:HW1", "hw0"},
    };
    for (const auto& c : cases) {
        audio::set_output_device_name(c.stored);
        EXPECT_EQ(audio::output_device_setting(), c.stored);
        auto d = audio::choose_output_device(host);
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->endpoint, c.endpoint) << c.stored.value_or("(none)");
    }
    // With neither the stored device nor a default there is nothing left to choose, and only then
    // is it an error.
    host.default_device.reset();
    audio::set_output_device_name("fake:gone");
    auto none = audio::choose_output_device(host);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No sound output device found");
    audio::set_output_device_name(std::nullopt);
}

TEST(ListeningGain, StoredFromDecibels) {
    EXPECT_EQ(audio::listening_gain(), 1.0f);
    audio::set_listening_gain_db(-6.0);
    // -6 dB is 10^(-0.3), about 0.501. The expected value is worked out in double and then
    // narrowed, so the two floats can be compared exactly.
    EXPECT_EQ(audio::listening_gain(), static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
    audio::set_listening_gain_db(0.0);
    EXPECT_EQ(audio::listening_gain(), 1.0f);
}

TEST(FakeHost, CallsTheCallbackOnGivenBlocksAndReportsAnyFormat) {
    FakeAudioHost host;
    two_devices(host);
    // The host reports the I24 configuration as it is; the refusal comes only when a stream is to
    // be built with it.
    host.devices[1].config = StreamConfig{SampleFormat::I24, 2, 48000};
    EXPECT_EQ(host.default_output_config(host.devices[1].device)->format, SampleFormat::I24);
    auto refused = host.build_output_stream(host.devices[1].device, *host.devices[1].config,
                                            audio::DataCallbackF32([](std::span<float>) {}), nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported sound output format I24");

    // Captured by reference in the callbacks, so both variables have to outlive the stream.
    size_t calls = 0;
    std::string last_error;
    // The stream's configuration is given by the caller and need not be the device's own, which
    // here is F32 with two channels.
    auto stream = host.build_output_stream(host.devices[0].device, StreamConfig{SampleFormat::I16, 3, 44100},
                                           audio::DataCallbackI16([&](std::span<int16_t> block) {
                                               for (size_t i = 0; i < block.size(); ++i)
                                                   block[i] = static_cast<int16_t>(i + 100 * calls);
                                               ++calls;
                                           }),
                                           [&](std::string_view e) { last_error = e; });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_EQ(host.last_stream(), (*stream).get());
    EXPECT_FALSE(host.last_stream()->playing());
    ASSERT_TRUE((*stream)->play());
    EXPECT_TRUE(host.last_stream()->playing());
    const auto block = host.last_stream()->pull_i16(4);
    ASSERT_EQ(block.size(), 12u);  // 4 frames of 3 channels
    EXPECT_EQ(block[11], 11);
    EXPECT_EQ(host.last_stream()->pull_i16(1)[2], 102);
    EXPECT_TRUE(host.last_stream()->pull_f32(4).empty());  // not its format
    host.last_stream()->report_error("device unplugged");
    EXPECT_EQ(last_error, "device unplugged");
    stream->reset();
    // last_stream does not keep the stream alive; once its owner lets go, it gives null.
    EXPECT_EQ(host.last_stream(), nullptr);

    // This error shows up in play, not in the building, so a caller has to check both results.
    host.play_error = "cannot start";
    auto failing = host.build_output_stream(host.devices[0].device, StreamConfig{},
                                            audio::DataCallbackF32([](std::span<float>) {}), nullptr);
    ASSERT_TRUE(failing);
    EXPECT_EQ((*failing)->play().error(), "cannot start");
}

// The real SDL2 host with its disk driver: what the callback writes arrives
// in the file.
TEST(SdlHost, DiskDriverWritesWhatTheCallbackGave) {
    sound_test::TempFolder dir;
    const auto out = dir / "disk.raw";
    // SDL picks its driver when its audio part starts, so the variables are set before the host is
    // first used.
    sound_test::EnvGuard driver("SDL_AUDIODRIVER", "disk");
    sound_test::EnvGuard file("SDL_DISKAUDIOFILE", out.string());
    sound_test::EnvGuard delay("SDL_DISKAUDIODELAY", "1");
    audio::AudioHost& host = audio::sdl_audio_host();
    EXPECT_EQ(host.name(), "sdl");
    auto device = host.default_output_device();
    ASSERT_TRUE(device);
    auto config = host.default_output_config(*device);
    ASSERT_TRUE(config) << config.error();
    StreamConfig c{SampleFormat::F32, 2, 48000};
    // The callback runs on SDL's audio thread while this thread reads the size, so the mutex
    // guards every use of the vector until the stream is closed.
    std::mutex mutex;
    std::vector<float> written;
    auto stream = host.build_output_stream(*device, c, audio::DataCallbackF32([&](std::span<float> block) {
        std::lock_guard lock(mutex);
        for (float& x : block) {
            // A ramp from -0.5 to 0.499 that repeats every 1000 samples, so lost or swapped
            // samples show up in the comparison. It starts at -0.5, which sets it off from the
            // silence before it.
            x = static_cast<float>(written.size() % 1000) / 1000.0f - 0.5f;
            written.push_back(x);
        }
    }),
                                           nullptr);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    // 48000 samples are 24000 frames of two channels, half a second of sound at 48000 Hz. The five
    // seconds only keep a stuck driver from blocking the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The inner block releases the mutex before the sleep, so that the callback can go on
            // writing.
            std::lock_guard lock(mutex);
            if (written.size() >= 48000) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Called without the mutex held: closing waits for the audio thread, which may itself be
    // waiting for the mutex inside the callback.
    stream->reset();  // closes the device: every block given has been written
    const std::string bytes = sound_test::read_bytes(out);
    std::lock_guard lock(mutex);
    ASSERT_GE(written.size(), 48000u);
    // SDL writes silence blocks while the device is still paused (before
    // play); after them comes exactly what the callback gave.
    const size_t ours = written.size() * sizeof(float);
    ASSERT_GE(bytes.size(), ours);
    // What comes before our samples, counted from the end of the file because the number of silent
    // blocks depends on timing.
    const size_t lead = bytes.size() - ours;
    EXPECT_EQ(bytes.substr(0, lead), std::string(lead, '\0'));
    EXPECT_EQ(std::memcmp(bytes.data() + lead, written.data(), ours), 0);
    auto wrong = host.build_output_stream(*device, StreamConfig{SampleFormat::U8, 2, 48000},
                                          audio::DataCallbackF32([](std::span<float>) {}), nullptr);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Unsupported sound output format U8");
}

}  // namespace
