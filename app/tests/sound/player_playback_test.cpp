// Playback and preview start through the fake sound host: where the sound
// starts, what plays, the errors that leave nothing running, a song played to
// its end with the samples after the limiter, and dropouts while 8 workers mix.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "audio/fake_host.h"
#include "engines/engines.h"
#include "player/output.h"
#include "player/playback.h"
#include "player/track_audio.h"
#include "player/workers.h"
#include "player_for_tests.h"

namespace {

using player_test::audio_track;
using player_test::clip_of;
using player_test::eventually;
using player_test::FakeEngine;
using player_test::gapless_notes;
using player_test::note_s;
using player_test::project_of;
using player_test::vocal;

void add_device(audio::FakeAudioHost& host, audio::StreamConfig config) {
    host.devices.push_back({audio::AudioDevice{"out", "Speakers"}, config});
}

// A project of one audio track playing a 4-second ramp from song time 0.
Project clip_project(DecodedAudioMap& clips) {
    clips[0] = clip_of(
        4 * 48000, [](size_t k) { return static_cast<float>(k % 1000) / 2000.0f; }, [](size_t) { return 0.1f; });
    return project_of({audio_track("Backing")});
}

TEST(PlayerPlayback, StartsAtTheStartTimeInsideTheRender) {
    audio::set_listening_gain(1.0f);
    audio::FakeAudioHost host;
    add_device(host, {});
    DecodedAudioMap clips;
    Project p = clip_project(clips);

    Result<Playback> plain = start_playback(host, p, 2.5, false, 0.0, 2.5, clips);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->from, 2.5);
    ASSERT_NE(host.last_stream(), nullptr);
    EXPECT_TRUE(host.last_stream()->playing());
    host.last_stream()->pull_f32(10);
    EXPECT_EQ(plain->buffer->played_frames.load(), 10u);  // the cursor reads 2.5 + 10 / 48000

    // Loop 1 s .. 3 s started at 2 s: the sound starts one second into the render.
    Result<Playback> loop = start_playback(host, p, 1.0, true, 3.0, 2.0, clips);
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_TRUE(loop->buffer->looping);
    EXPECT_EQ(loop->buffer->total_frames, 96000u);
    std::vector<float> out = host.last_stream()->pull_f32(4);
    EXPECT_EQ(loop->buffer->played_frames.load(), 48004u);
    EXPECT_EQ(out[0], soft_limit(loop->buffer->samples[2 * 48000]));
}

TEST(PlayerPlayback, ErrorsLeaveNothingRunning) {
    DecodedAudioMap clips;
    Project p = clip_project(clips);
    {
        audio::FakeAudioHost host;
        add_device(host, {});
        EXPECT_EQ(start_playback(host, project_of({}), 0, false, 0, 0, {}).error(), "Nothing to play from here");
        EXPECT_FALSE(host.last_device.has_value());  // no device was opened
    }
    {
        audio::FakeAudioHost host;
        host.default_device.reset();
        EXPECT_EQ(start_playback(host, p, 0, false, 0, 0, clips).error(), "No sound output device found");
        EXPECT_EQ(host.last_stream(), nullptr);
    }
    {
        audio::FakeAudioHost host;
        add_device(host, {audio::SampleFormat::I24, 2, 48000});
        EXPECT_EQ(start_playback(host, p, 0, false, 0, 0, clips).error(), "Unsupported sound output format I24");
    }
    {
        audio::FakeAudioHost host;
        add_device(host, {});
        host.devices[0].config = fail("the device is busy");
        EXPECT_EQ(start_playback(host, p, 0, false, 0, 0, clips).error(), "Sound output: the device is busy");
    }
    {
        audio::FakeAudioHost host;
        add_device(host, {});
        host.build_error = "no stream";
        EXPECT_EQ(start_playback(host, p, 0, false, 0, 0, clips).error(), "Sound output: no stream");
        host.build_error.reset();
        host.play_error = "cannot start";
        EXPECT_EQ(start_playback(host, p, 0, false, 0, 0, clips).error(), "Sound output: cannot start");
        EXPECT_EQ(host.last_stream(), nullptr);  // released
    }
}

TEST(PlayerPlayback, DeviceFormatAndRate) {
    DecodedAudioMap clips;
    Project p = clip_project(clips);
    audio::FakeAudioHost host;
    add_device(host, {audio::SampleFormat::I16, 1, 44100});
    Result<Playback> pb = start_playback(host, p, 0, false, 0, 0, clips);
    ASSERT_TRUE(pb) << pb.error();
    std::vector<int16_t> out = host.last_stream()->pull_i16(441);
    ASSERT_EQ(out.size(), 441u);
    // 441 device frames at 44100 Hz cover 480 buffer frames.
    EXPECT_NEAR(static_cast<double>(pb->buffer->played_frames.load()), 480.0, 1.0);
    const float l = pb->buffer->samples[2 * 0], r = pb->buffer->samples[1];
    EXPECT_EQ(out[0], to_s16((l + r) * 0.5f));
}

// A sung project played to its end through the fake host: silence while the
// render runs, then exactly the buffer's samples after the limiter.
TEST(PlayerPlayback, ASongPlaysThroughTheFakeHost) {
    audio::FakeAudioHost host;
    add_device(host, {});
    audio::set_listening_gain(1.0f);
    Project p = project_of({vocal("Lead", {note_s(0.3, 0.3, 64)})});
    Result<Playback> pb = start_playback(host, p, 0, false, 0, 0, {});
    ASSERT_TRUE(pb) << pb.error();
    audio::FakeAudioStream* stream = host.last_stream();
    std::vector<float> heard;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pb->buffer->played_frames.load() + 1 < pb->buffer->total_frames) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        const uint64_t before = pb->buffer->played_frames.load();
        std::vector<float> block = stream->pull_f32(512);
        const size_t moved = static_cast<size_t>(pb->buffer->played_frames.load() - before);
        // The frames played come first; where the render is not ready, silence.
        heard.insert(heard.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * moved));
        for (size_t i = 2 * moved; i < block.size(); ++i) ASSERT_EQ(block[i], 0.0f);
        if (moved == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(heard.size() / 2, pb->buffer->total_frames - 1);
    float peak = 0.0f;
    for (size_t k = 0; k + 1 < pb->buffer->total_frames && k < heard.size() / 2; ++k) {
        ASSERT_EQ(heard[2 * k], soft_limit(pb->buffer->samples[2 * k])) << k;
        ASSERT_EQ(heard[2 * k + 1], soft_limit(pb->buffer->samples[2 * k + 1])) << k;
        peak = std::max(peak, std::fabs(heard[2 * k]));
    }
    EXPECT_GT(peak, 0.01f);  // sung, not silent
    // Stopping ends the render thread: the holder's handle is the last one.
    pb->buffer->stop = true;
    std::shared_ptr<RenderBuffer> buffer = pb->buffer;
    *pb = Playback{};
    EXPECT_TRUE(eventually([&] { return buffer.use_count() == 1; }));
}

TEST(PlayerPlayback, PreviewSingsAroundThePitch) {
    clear_calibration_cache();
    audio::FakeAudioHost host;
    add_device(host, {});
    Project p = project_of({vocal("Preview", {note_s(0.3, 0.2, 72), note_s(0.5, 0.2, 76)})});
    Result<Playback> pb = start_preview(host, p, 60.0);
    ASSERT_TRUE(pb) << pb.error();
    EXPECT_EQ(pb->from, 0.0);
    ASSERT_TRUE(eventually([&] { return pb->buffer->ready_frames.load() == pb->buffer->total_frames; }, 30000));
    // The gain was measured for the voice centred on 60, not on the notes' 74.
    TrackRender expected;
    expected.voice = p.tracks[0].synthesis_voice();
    expected.voice.center_midi = 60.0;
    expected.engine_version =
        engines::serving_engine_version(engines::available_engine_versions(), p.tracks[0].engine_version);
    EXPECT_TRUE(cached_calibration_gain(calibration_key(expected)).has_value());
    expected.voice.center_midi = 74.0;
    EXPECT_FALSE(cached_calibration_gain(calibration_key(expected)).has_value());
}

// The callback never waits for the workers: blocks are pulled at a steady
// pace while 8 workers mix long phrases as fast as they can; every block's
// callback returns well within the block's own duration. (Behind the workers'
// lock, which they take again and again, it waited up to 18 ms.)
TEST(PlayerPlayback, NoDropoutsWhileEightWorkersMix) {
    audio::FakeAudioHost host;
    add_device(host, {});
    std::vector<TrackData> tracks;
    for (int t = 0; t < 8; ++t) {
        std::vector<NoteData> notes;
        for (int k = 0; k < 6; ++k) notes.push_back(note_s(0.5 + 2.0 * k + 0.01 * t, 1.0));
        tracks.push_back(vocal("T", std::move(notes)));
    }
    Project p = project_of(tracks);
    auto prepared = prepare_render(p, 0.0, {}, TrackSelection{}, false, 0.0);
    ASSERT_TRUE(prepared) << prepared.error();
    auto stream = open_output_stream(host, prepared->buffer, 0.0);
    ASSERT_TRUE(stream) << stream.error();
    audio::FakeAudioStream* fake_stream = host.last_stream();
    FakeEngine fake;
    fake.length = 10 * 48000;  // 10 s a phrase: 480000 frames to add each
    auto buffer = prepared->buffer;
    std::atomic<bool> done{false};
    std::thread render([&] {
        render_phrases(prepared->buffer, prepared->tracks, prepared->phrases, 0.0, fake.engine(), 8);
        done = true;
    });
    const size_t frames = 512;  // 10.7 ms a block
    const double block_ms = 1000.0 * frames / 48000.0;
    double worst_ms = 0.0;
    int late = 0, blocks = 0;
    while (!done || blocks < 20) {
        const auto t0 = std::chrono::steady_clock::now();
        fake_stream->pull_f32(frames);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst_ms = std::max(worst_ms, ms);
        late += ms > block_ms;
        ++blocks;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    render.join();
    RecordProperty("worst_callback_ms", std::to_string(worst_ms));
    std::printf("%d blocks, worst callback %.3f ms (block %.2f ms), %d late\n", blocks, worst_ms, block_ms, late);
    // One late block may be the test machine's scheduler; a callback that
    // waits behind the mixing workers is late again and again.
    EXPECT_LE(late, 1);
    EXPECT_EQ(buffer->ready_frames.load(), buffer->total_frames);
}

TEST(PlayerPlayback, CollectTrackAudio) {
    auto clip = clip_of(
        10, [](size_t) { return 0.f; }, [](size_t) { return 0.f; });
    auto other = clip_of(
        20, [](size_t) { return 0.f; }, [](size_t) { return 0.f; });
    Project p = project_of({vocal("V", {}), audio_track("a"), audio_track("b"), audio_track("c")});
    p.tracks[1].audio = "clips/a.wav";
    p.tracks[2].audio = "/abs/b.wav";
    p.tracks[3].audio = "missing.wav";
    const DecodedAudioCache cache{{"/songs/clips/a.wav", clip}, {"/abs/b.wav", other}, {"clips/a.wav", other}};
    DecodedAudioMap saved = collect_track_audio(p, std::filesystem::path("/songs/song.tessaryn"), cache);
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.at(1), clip);   // relative: joined to the project's folder
    EXPECT_EQ(saved.at(2), other);  // absolute: as stored
    // A project never saved looks a relative path up as stored.
    DecodedAudioMap unsaved = collect_track_audio(p, std::nullopt, cache);
    EXPECT_EQ(unsaved.at(1), other);
    EXPECT_TRUE(collect_track_audio(p, std::nullopt, {}).empty());
}

// A 130 s phrase without a rest, sung by the engine and played through the
// sound host: every second sounds to its end (the engine sings at most two
// minutes in one piece; nothing past 120 s may fall silent).
TEST(PlayerPlayback, AGaplessPhraseLongerThanOnePlanSoundsToItsEnd) {
    audio::set_listening_gain(1.0f);
    audio::FakeAudioHost host;
    add_device(host, {});
    Project p = project_of({vocal("Lead", gapless_notes(130.0))});
    RENDER_THREADS = 2;
    Result<Playback> pb = start_playback(host, p, 0.0, false, 0.0, 0.0, {});
    RENDER_THREADS = 0;
    ASSERT_TRUE(pb) << pb.error();
    EXPECT_FALSE(pb->notice);
    std::vector<float> loudest(131, 0.0f);  // per second of song
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (pb->buffer->played_frames.load() + 1 < pb->buffer->total_frames) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the render never finished";
        const uint64_t before = pb->buffer->played_frames.load();
        std::vector<float> block = host.last_stream()->pull_f32(4800);
        const uint64_t after = pb->buffer->played_frames.load();
        // The frames that advanced are buffer frames before .. after.
        for (uint64_t f = before; f < after; ++f) {
            const size_t second = static_cast<size_t>(f / 48000);
            if (second >= loudest.size()) break;
            const float v = std::max(std::fabs(block[2 * (f - before)]), std::fabs(block[2 * (f - before) + 1]));
            loudest[second] = std::max(loudest[second], v);
        }
        if (after == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (size_t s = 0; s < 130; ++s) EXPECT_GT(loudest[s], 0.01f) << "silent from " << s << " s";
    pb->buffer->stop = true;
}

// An error the running stream reports reaches the playback's holder; the
// first one stays.
TEST(PlayerPlayback, StreamErrorsReachTheHolder) {
    audio::FakeAudioHost host;
    add_device(host, {});
    DecodedAudioMap clips;
    Project p = clip_project(clips);
    Result<Playback> pb = start_playback(host, p, 0.0, false, 0.0, 0.0, clips);
    ASSERT_TRUE(pb) << pb.error();
    ASSERT_TRUE(pb->output_fault);
    EXPECT_FALSE(pb->output_fault->error());
    host.last_stream()->report_error("the device went away");
    host.last_stream()->report_error("a later error");
    EXPECT_EQ(pb->output_fault->error(), std::optional<std::string>("the device went away"));
    EXPECT_EQ(output_error_text("the device went away"), "sound output error: the device went away");
}

}  // namespace
