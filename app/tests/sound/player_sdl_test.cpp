// A one-note project played through the real SDL2 host with SDL's `disk`
// driver, which writes every device block to a file: after the silence of
// waiting for the render, the file holds exactly the buffer's samples after
// the listening gain and the soft limiter.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "player/output.h"
#include "player/playback.h"
#include "player_for_tests.h"

namespace {

using player_test::note_s;
using player_test::project_of;
using player_test::vocal;

TEST(PlayerSdl, ASongPlaysThroughTheDiskDriver) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessaryn-disk-audio-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);  // milliseconds between blocks: faster than real time
    audio::AudioHost& host = audio::sdl_audio_host();
    Result<audio::AudioDevice> device = audio::choose_output_device(host);
    ASSERT_TRUE(device) << device.error();
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "disk") != 0) GTEST_SKIP() << "SDL audio already runs another driver";
    Result<audio::StreamConfig> config = host.default_output_config(*device);
    ASSERT_TRUE(config) << config.error();
    if (config->sample_rate != 48000 || config->format != audio::SampleFormat::F32 || config->channels != 2)
        GTEST_SKIP() << "the disk driver's default is not 48000 Hz F32 stereo";

    audio::set_listening_gain(0.5f);
    Project p = project_of({vocal("Lead", {note_s(0.3, 0.3, 64)})});
    std::shared_ptr<RenderBuffer> buffer;
    {
        Result<Playback> pb = start_playback(host, p, 0, false, 0, 0, {});
        ASSERT_TRUE(pb) << pb.error();
        buffer = pb->buffer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (buffer->played_frames.load() + 1 < buffer->total_frames) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        buffer->stop = true;
    }  // dropping the playback closes the device and the file
    audio::set_listening_gain(1.0f);

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    std::vector<float> heard(bytes.size() / sizeof(float));
    std::memcpy(heard.data(), bytes.data(), heard.size() * sizeof(float));

    // What the buffer says must sound: frames 0 .. total - 2, gain 0.5, limited.
    std::vector<float> expected;
    for (uint64_t k = 0; k + 1 < buffer->total_frames; ++k) {
        expected.push_back(soft_limit(buffer->samples[2 * k] * 0.5f));
        expected.push_back(soft_limit(buffer->samples[2 * k + 1] * 0.5f));
    }
    auto first_sound = [](const std::vector<float>& v) {
        size_t i = 0;
        while (i < v.size() && v[i] == 0.0f) ++i;
        return i;
    };
    const size_t k0 = first_sound(expected), i0 = first_sound(heard);
    ASSERT_LT(k0, expected.size()) << "the render is silent";
    ASSERT_LT(i0, heard.size()) << "nothing was heard";
    ASSERT_GE(i0, k0);
    const size_t offset = i0 - k0;
    ASSERT_EQ(offset % 2, 0u);
    ASSERT_GE(heard.size(), offset + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(heard[offset + i], expected[i]) << "sample " << i;
}

// SDL tells of a removed device only by an event: a playback on SDL's host
// hears of it through its stream's error callback (and of no other device's).
TEST(PlayerSdl, ARemovedDeviceReachesThePlayback) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessaryn-disk-removed-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    audio::AudioHost& host = audio::sdl_audio_host();
    Project p = project_of({vocal("Lead", {note_s(0.3, 0.3, 64)})});
    {
        Result<Playback> pb = start_playback(host, p, 0, false, 0, 0, {});
        ASSERT_TRUE(pb) << pb.error();
        ASSERT_TRUE(pb->output_fault);
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.iscapture = 1;  // a capture device of the same number is another device
        for (Uint32 id = 1; id <= 64; ++id) {
            event.adevice.which = id;
            SDL_PushEvent(&event);
        }
        EXPECT_FALSE(pb->output_fault->error());
        event.adevice.iscapture = 0;  // SDL numbers open devices from 1 up; one of these is ours
        for (Uint32 id = 1; id <= 64; ++id) {
            event.adevice.which = id;
            SDL_PushEvent(&event);
        }
        EXPECT_EQ(pb->output_fault->error(), std::optional<std::string>("the sound device was removed"));
        SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
        pb->buffer->stop = true;
    }
    std::filesystem::remove(file);
}

}  // namespace
