// Render preparation: which tracks take part, their gains and voices, the
// phrase jobs and seeds, the buffer length and the clips mixed into it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "base/numeric.h"
#include "engines/engines.h"
#include "player/render.h"
#include "player_for_tests.h"
#include "synth/engine_ops.h"

namespace {

using player_test::audio_track;
using player_test::clip_of;
using player_test::gapless_notes;
using player_test::note_s;
using player_test::project_of;
using player_test::vocal;

const DecodedAudioMap kNoClips;

Result<PreparedRender> prepare(const Project& p, double from, const DecodedAudioMap& clips = kNoClips,
                               TrackSelection selection = {}, bool looping = false, double loop_end = 0.0) {
    return prepare_render(p, from, clips, selection, looping, loop_end);
}

std::vector<uint64_t> seeds(const PreparedRender& r) {
    std::vector<uint64_t> out;
    for (const PhraseJob& j : r.phrases) out.push_back(j.seed);
    return out;
}

TEST(PlayerRender, TrackGains) {
    const double s2 = std::sqrt(2.0);
    struct Row {
        double db, pan;
        bool apply;
        double left, right;
    };
    const Row rows[] = {
        {0, 0, true, 1, 1},
        {-6, 0, true, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
        {0, 1, true, 8.659560562354934e-17, s2},
        {0, -1, true, s2, 0},
        {0, 3, true, 8.659560562354934e-17, s2},
        {0, 0.5, true, std::cos(0.75 * M_PI / 2) * s2, std::sin(0.75 * M_PI / 2) * s2},
        {12, -0.7, false, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.db << " dB pan " << r.pan);
        auto [l, rr] = track_gains(r.db, r.pan, r.apply);
        EXPECT_NEAR(l, r.left, 1e-15);
        EXPECT_NEAR(rr, r.right, 1e-15);
    }
    EXPECT_EQ(track_gains(0, 0, true).first, 1.0);  // no trigonometry at the centre
}

TEST(PlayerRender, MedianPitch) {
    EXPECT_EQ(median_pitch({60, 64, 62}), 62);
    EXPECT_EQ(median_pitch({60, 62, 64, 67}), 63);
    EXPECT_EQ(median_pitch({61}), 61);
}

TEST(PlayerRender, VoiceCentreIsTheMedianNotePitch) {
    Project p = project_of({vocal("A", {note_s(0, 0.5, 60), note_s(0.5, 0.5, 64), note_s(1, 0.5, 62)})});
    auto r = prepare(p, 0);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->tracks.size(), 1u);
    EXPECT_EQ(r->tracks[0].voice.center_midi, 62);
    EXPECT_EQ(r->tracks[0].engine_version,
              engines::serving_engine_version(engines::available_engine_versions(), p.tracks[0].engine_version));
    EXPECT_EQ(r->tracks[0].engine, EngineKind::Tube);
}

TEST(PlayerRender, WhichTracksTakePart) {
    auto four = [] {
        std::vector<TrackData> t;
        for (int i = 0; i < 4; ++i) t.push_back(vocal(fmt::format("T{}", i), {note_s(0, 0.5)}));
        return project_of(std::move(t));
    };
    struct Row {
        const char* name;
        std::vector<int> mute, solo;
        std::optional<std::vector<bool>> mask;
        std::vector<uint64_t> seeds;
    };
    const std::vector<Row> rows = {
        {"all", {}, {}, std::nullopt, {1000, 2000, 3000, 4000}},
        {"mute 1", {1}, {}, std::nullopt, {1000, 3000, 4000}},
        {"solo 2", {}, {2}, std::nullopt, {3000}},
        {"solo and mute on 2", {2}, {2}, std::nullopt, {}},
        {"mask sounds muted tracks", {0, 1}, {3}, std::vector<bool>{true, true, false, false}, {1000, 2000}},
        {"short mask", {}, {}, std::vector<bool>{false, true}, {2000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Project p = four();
        for (int i : row.mute) p.tracks[i].mute = true;
        for (int i : row.solo) p.tracks[i].solo = true;
        auto r = prepare(p, 0, kNoClips, TrackSelection{row.mask, true});
        if (row.seeds.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Nothing to play from here");
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(seeds(*r), row.seeds);
        EXPECT_EQ(r->tracks.size(), row.seeds.size());
    }
}

TEST(PlayerRender, PhraseJobsAndSeeds) {
    // Track 0: phrases at 0, 2 and 4 s; tracks 1 (audio) and 2 (muted) before track 3.
    TrackData muted = vocal("M", {note_s(0, 1)});
    muted.mute = true;
    Project p = project_of({vocal("A", {note_s(0.2, 1), note_s(2, 1), note_s(4, 1)}), audio_track("B"), muted,
                            vocal("C", {note_s(1, 0.5)})});
    auto r = prepare(p, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(seeds(*r), (std::vector<uint64_t>{1000, 4000, 1001, 1002}));  // sorted by start
    EXPECT_EQ(r->phrases[0].start, 0.0);                                    // 0.2 - 0.3, not below 0
    EXPECT_DOUBLE_EQ(r->phrases[1].start, 0.7);
    EXPECT_DOUBLE_EQ(r->phrases[2].start, 1.7);
    EXPECT_EQ(r->phrases[1].track, 1u);  // index into the track renders, not the project
    EXPECT_EQ(r->phrases[2].notes.size(), 1u);
    EXPECT_DOUBLE_EQ(r->phrases[2].notes[0].start, 2.0);  // song time

    // From 3.5 s the first phrase (ended at 1.2 s) is dropped but keeps its index.
    auto later = prepare(p, 3.5);
    ASSERT_TRUE(later);
    EXPECT_EQ(seeds(*later), (std::vector<uint64_t>{1001, 1002}));
    EXPECT_EQ(later->tracks.size(), 2u);  // track C has no phrase left but still gets an entry
}

// The samples the engine plans for a job's notes (uncapped): the latest end
// after the job's start, the voice's release and the gap after it.
uint64_t planned_samples(const PhraseJob& job, const VoiceProfile& voice) {
    double end = -1e300;
    for (const EngineNote& n : job.notes) end = std::fmax(end, (n.start - job.start) + n.dur);
    return numeric::saturate_cast<uint64_t>(((end + voice.clamped().release_ms / 1000.0) + ENGINE_GAP) * ENGINE_RATE);
}

// A phrase longer than the engine sings in one plan (2 minutes) is cut at
// notes into jobs that each fit, every note sung once; shorter phrases stay
// whole with their seeds; a note too long alone is sung up to the cap and said.
TEST(PlayerRender, PhrasesLongerThanOnePlanAreCutAtNotes) {
    std::vector<NoteData> notes = gapless_notes(130.0);  // 260 notes, 0 .. 130 s
    notes.push_back(note_s(131.0, 1.0));                 // the next phrase
    Project p = project_of({vocal("A", notes)});
    auto r = prepare(p, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->note_cut_at_plan_cap);
    ASSERT_EQ(r->phrases.size(), 3u);
    EXPECT_EQ(seeds(*r), (std::vector<uint64_t>{1000, 1000 + (uint64_t{1} << 32), 1001}));
    const VoiceProfile& voice = r->tracks[0].voice;
    size_t sung = 0;
    for (size_t k = 0; k < 2; ++k) {
        const PhraseJob& job = r->phrases[k];
        ASSERT_FALSE(job.notes.empty());
        EXPECT_DOUBLE_EQ(job.notes.front().start, 0.5 * static_cast<double>(sung));  // no note lost or doubled
        EXPECT_EQ(job.start, std::fmax(job.notes.front().start - 0.3, 0.0));
        EXPECT_LE(planned_samples(job, voice), MAX_PLAN_SAMPLES) << k;
        sung += job.notes.size();
    }
    EXPECT_EQ(sung, 260u);
    // The first piece is as long as fits: one more note would pass the cap.
    PhraseJob longer = r->phrases[0];
    longer.notes.push_back(r->phrases[1].notes.front());
    EXPECT_GT(planned_samples(longer, voice), MAX_PLAN_SAMPLES);
    const double tail = r->phrases[1].notes.back().start + r->phrases[1].notes.back().dur;
    EXPECT_DOUBLE_EQ(tail, 130.0);

    // Just under the cap: one job, as before.
    Project under = project_of({vocal("A", gapless_notes(119.0))});
    auto u = prepare(under, 0);
    ASSERT_TRUE(u);
    ASSERT_EQ(u->phrases.size(), 1u);
    EXPECT_EQ(seeds(*u), (std::vector<uint64_t>{1000}));
    EXPECT_EQ(u->phrases[0].notes.size(), 238u);
    EXPECT_FALSE(u->note_cut_at_plan_cap);

    // One note of 130 s: sung up to the cap, and the caller is told; not when
    // it is over before the start time.
    Project single_note = project_of({vocal("A", {note_s(1.0, 130.0), note_s(140.0, 1.0)})});
    auto single = prepare(single_note, 0);
    ASSERT_TRUE(single);
    ASSERT_EQ(single->phrases.size(), 2u);
    EXPECT_EQ(single->phrases[0].notes.size(), 1u);
    EXPECT_TRUE(single->note_cut_at_plan_cap);
    auto after = prepare(single_note, 139.0);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->phrases.size(), 1u);
    EXPECT_FALSE(after->note_cut_at_plan_cap);
}

TEST(PlayerRender, PhraseKeptUntilASecondAfterItsEnd) {
    Project p = project_of({vocal("A", {note_s(9.5, 0.5)}), vocal("B", {note_s(30, 0.5)})});
    auto kept = prepare(p, 10.9);
    ASSERT_TRUE(kept);
    EXPECT_EQ(seeds(*kept), (std::vector<uint64_t>{1000, 2000}));
    auto dropped = prepare(p, 11.0);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(seeds(*dropped), (std::vector<uint64_t>{2000}));
}

TEST(PlayerRender, EqualStartsKeepTrackOrder) {
    Project p = project_of({vocal("A", {note_s(1, 0.5)}), vocal("B", {note_s(1, 0.5)}), vocal("C", {note_s(0.5, 1)})});
    auto r = prepare(p, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(seeds(*r), (std::vector<uint64_t>{3000, 1000, 2000}));
}

TEST(PlayerRender, FrameCounts) {
    Project p = project_of({vocal("A", {note_s(0.25, 3.75)})});  // ends at 4.0 s
    auto plain = prepare(p, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->buffer->total_frames, 288000u);
    EXPECT_EQ(plain->buffer->samples.size(), 2 * 288000u);
    EXPECT_EQ(plain->buffer->ready_frames.load(), 0u);
    EXPECT_FALSE(plain->buffer->looping);

    auto tiny_loop = prepare(p, 2.0, kNoClips, {}, true, 2.00004);
    ASSERT_TRUE(tiny_loop);
    EXPECT_EQ(tiny_loop->buffer->total_frames, 2u);
    EXPECT_TRUE(tiny_loop->buffer->looping);
    auto backwards = prepare(p, 0.5, kNoClips, {}, true, 0.4);
    ASSERT_TRUE(backwards);
    EXPECT_EQ(backwards->buffer->total_frames, 2u);
    auto loop = prepare(p, 0.5, kNoClips, {}, true, 2.5);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->buffer->total_frames, 96000u);
}

TEST(PlayerRender, LoopKeepsPhrasesStartingBeforeItsEnd) {
    Project p = project_of({vocal("A", {note_s(5, 1)})});  // job start 4.7 s
    const double job_start = 5.0 - 0.3;
    auto r = prepare(p, 0, kNoClips, {}, true, job_start);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Nothing to play in the loop");
    EXPECT_TRUE(prepare(p, 0, kNoClips, {}, true, job_start + 0.01));
    EXPECT_TRUE(prepare(p, 0));
}

TEST(PlayerRender, NothingToPlay) {
    EXPECT_EQ(prepare(project_of({}), 0).error(), "Nothing to play from here");
    EXPECT_EQ(prepare(project_of({vocal("A", {})}), 0).error(), "Nothing to play from here");
    EXPECT_EQ(prepare(project_of({audio_track("clip missing")}), 0).error(), "Nothing to play from here");
    EXPECT_EQ(prepare(project_of({vocal("A", {note_s(0, 1)})}), 2.0).error(), "Nothing to play from here");
}

// A note far beyond any song gives a text and allocates nothing.
TEST(PlayerRender, RenderLengthIsBounded) {
    Project p = project_of({vocal("A", {NoteData::from_lyric("la", 1e9, 480, 60)})});
    auto r = prepare(p, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kRenderTooLongText);
    auto loop = prepare(project_of({vocal("A", {note_s(0, 1)})}), 0, kNoClips, {}, true, 1e7);
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error(), kRenderTooLongText);
    // A clip placed at tick 1e12 is bounded the same way.
    TrackData a = audio_track("far");
    a.span.at = 1e12;
    DecodedAudioMap clips{{0, clip_of(
                                  100, [](size_t) { return 0.1f; }, [](size_t) { return 0.1f; })}};
    EXPECT_EQ(prepare(project_of({a}), 0, clips).error(), kRenderTooLongText);
}

TEST(PlayerRender, OnlyAudioIsReadyAtOnce) {
    DecodedAudioMap clips{{0, clip_of(
                                  48000, [](size_t) { return 0.5f; }, [](size_t) { return -0.5f; })}};
    TrackData a = audio_track("A");
    a.volume_db = -6.0;
    auto r = prepare(project_of({a}), 0, clips);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->phrases.empty());
    EXPECT_TRUE(r->tracks.empty());
    EXPECT_EQ(r->buffer->total_frames, 96000u);  // 1 s clip + 1 s
    EXPECT_EQ(r->buffer->ready_frames.load(), r->buffer->total_frames);
    const float g = static_cast<float>(std::pow(10.0, -0.3));
    EXPECT_EQ(r->buffer->samples[2 * 100], g * 0.5f);
    EXPECT_EQ(r->buffer->samples[2 * 100 + 1], g * -0.5f);
    EXPECT_EQ(r->buffer->samples[2 * 48000], 0.0f);
}

TEST(PlayerRender, ClipEdgeFades) {
    const size_t frames = 48000;
    auto ones = clip_of(
        frames, [](size_t) { return 1.0f; }, [](size_t) { return 1.0f; });
    auto level = [&](const AudioSpan& span, size_t frame) {
        TrackData a = audio_track("A");
        a.span = span;
        auto r = prepare(project_of({a}), 0, DecodedAudioMap{{0, ones}});
        EXPECT_TRUE(r);
        return r->buffer->samples[2 * frame];
    };
    // Untrimmed: full level from the first frame to the last.
    EXPECT_EQ(level({}, 0), 1.0f);
    EXPECT_EQ(level({}, frames - 1), 1.0f);
    // Trimmed at the start: the fade rises from the clip's own first frame.
    const AudioSpan from_half{0.0, 0.5, std::nullopt};
    EXPECT_FLOAT_EQ(level(from_half, 0), 0.5f / 144);
    EXPECT_FLOAT_EQ(level(from_half, 143), 143.5f / 144);
    EXPECT_EQ(level(from_half, 144), 1.0f);
    EXPECT_EQ(level(from_half, 23999), 1.0f);  // the file's own end: no fade
    // Trimmed at the end.
    const AudioSpan to_half{0.0, 0.0, 0.5};
    EXPECT_FLOAT_EQ(level(to_half, 23999), 0.5f / 144);
    EXPECT_FLOAT_EQ(level(to_half, 23999 - 143), 143.5f / 144);
    EXPECT_EQ(level(to_half, 0), 1.0f);
}

TEST(PlayerRender, ClipBeforeTheStartTime) {
    // Clip at 5 s, playback from 6 s: buffer frame 0 is source frame 48000.
    auto ramp = clip_of(
        3 * 48000, [](size_t k) { return static_cast<float>(k) / 1e6f; }, [](size_t) { return 0.f; });
    TrackData a = audio_track("A");
    a.span.at = 5 * player_test::kTicksPerSecond;
    auto r = prepare(project_of({a}), 6.0, DecodedAudioMap{{0, ramp}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->buffer->samples[0], 48000.0f / 1e6f);
    EXPECT_EQ(r->buffer->samples[2 * 10], 48010.0f / 1e6f);
    EXPECT_EQ(r->buffer->total_frames, 2 * 48000u + 48000u);  // clip end 8 s, from 6 s, + 1 s
    // Clip over before the start: nothing to play.
    EXPECT_EQ(prepare(project_of({a}), 8.0, DecodedAudioMap{{0, ramp}}).error(), "Nothing to play from here");
}

TEST(PlayerRender, ResultOwnsItsData) {
    auto r = [] {
        Project p = project_of({vocal("A", {note_s(1, 1)})});
        return prepare(p, 0);
    }();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phrases[0].notes[0].start, 1.0);
    EXPECT_EQ(r->buffer.use_count(), 1);
}

}  // namespace
