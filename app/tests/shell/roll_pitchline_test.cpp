#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "roll/pitchline.h"

namespace {

EngineNote enote(double start, double dur, double pitch = 60) {
    EngineNote n;
    n.start = start;
    n.dur = dur;
    n.pitch = pitch;
    n.vowel = "a";
    return n;
}

Project one_track(std::vector<std::pair<double, double>> notes) {
    Project p = Project::new_default();
    for (auto [t, l] : notes) p.tracks[0].notes.push_back(NoteData::from_lyric("la", t, l, 60));
    return p;
}

TEST(RollPitchLine, OneSecondAsks2004KeepsEvery4th) {
    const VoiceProfile voice;
    const PitchSegment s = phrase_pitch_lines({enote(0.15, 0.65)}, voice, 20, 0.0);
    EXPECT_EQ(s.start, 0.0);
    EXPECT_DOUBLE_EQ(s.end, 1.0);
    EXPECT_EQ(s.pitch.size(), 501u);
    const PitchSegment clamped = phrase_pitch_lines({enote(0.1, 0.5)}, voice, 20, 0.0);
    EXPECT_EQ(clamped.start, 0.0);
}

TEST(RollPitchLine, VoicedStretchesJoinBelow2ms) {
    const VoiceProfile voice;
    const PitchSegment joined = phrase_pitch_lines({enote(0.2, 0.3), enote(0.501, 0.3)}, voice, 20, 0.0);
    ASSERT_EQ(joined.voiced.size(), 1u);
    EXPECT_DOUBLE_EQ(joined.voiced[0].second, 0.801);
    const PitchSegment apart = phrase_pitch_lines({enote(0.2, 0.3), enote(0.505, 0.3)}, voice, 20, 0.0);
    EXPECT_EQ(apart.voiced.size(), 2u);
}

TEST(RollPitchLine, LookupAtEndAnswersAfterItNone) {
    PitchLine line;
    PitchSegment s;
    s.start = 1.0;
    s.end = 1.004;
    s.pitch = {60.0f, 61.0f, 62.0f};
    line.segments = {s};
    EXPECT_FALSE(rendered_pitch_at(line, 0.999));
    EXPECT_NEAR(*rendered_pitch_at(line, 1.001), 60.5, 1e-9);
    EXPECT_DOUBLE_EQ(*rendered_pitch_at(line, 1.004), 62.0);
    EXPECT_FALSE(rendered_pitch_at(line, 1.0041));
    PitchLine empty;
    EXPECT_FALSE(rendered_pitch_at(empty, 0.5));
}

TEST(RollPitchLine, KeysOfTheCache) {
    Project p = one_track({{0, 480}, {480, 480}});
    PitchLine line;
    line.inline_requests = true;
    auto_pitch_line(line, p, 0);
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.posted, 1u);
    auto_pitch_line(line, p, 0);
    EXPECT_EQ(line.posted, 1u);  // nothing changed
    p.tracks[0].voice.breathiness = 0.7;
    auto_pitch_line(line, p, 0);
    EXPECT_EQ(line.posted, 1u);  // not in the key
    p.tracks[0].voice.portamento_ms += 40;
    auto_pitch_line(line, p, 0);
    EXPECT_EQ(line.posted, 2u);
    const std::vector<float> before = line.segments[0].pitch;
    p.key_shift += 2;
    auto_pitch_line(line, p, 0);
    EXPECT_EQ(line.posted, 3u);
    ASSERT_EQ(line.segments[0].pitch.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(line.segments[0].pitch[i], before[i], 1e-3) << i;
    // No notes, no line.
    Project none = one_track({});
    auto_pitch_line(line, none, 0);
    EXPECT_TRUE(line.segments.empty());
    auto_pitch_line(line, none, 5);  // no such track: nothing
    EXPECT_TRUE(line.segments.empty());
}

TEST(RollPitchLine, WorkerKeepsTheOldLineUntilTheNewArrives) {
    Project p = one_track({{0, 480}});
    PitchLine inline_line;
    inline_line.inline_requests = true;
    auto_pitch_line(inline_line, p, 0);
    PitchLine line;
    auto_pitch_line(line, p, 0);
    EXPECT_TRUE(line.pending);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.pending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto_pitch_line(line, p, 0);
    }
    ASSERT_FALSE(line.pending);
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.segments[0].pitch, inline_line.segments[0].pitch);  // the same line, bit for bit
    // An edit posts a request; the old line stays until it is answered.
    p.tracks[0].notes[0].pitch = 64;
    auto_pitch_line(line, p, 0);
    EXPECT_TRUE(line.pending);
    EXPECT_EQ(line.segments[0].pitch, inline_line.segments[0].pitch);
    // Further edits replace the request instead of queueing.
    p.tracks[0].notes[0].pitch = 65;
    auto_pitch_line(line, p, 0);
    EXPECT_EQ(line.posted, 3u);
    while (line.pending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto_pitch_line(line, p, 0);
    }
    ASSERT_FALSE(line.pending);
    EXPECT_EQ(line.installed, 3u);
    EXPECT_NEAR(line.segments[0].pitch[line.segments[0].pitch.size() / 2], 65.0, 0.5);
}

}  // namespace

#ifdef TESSARYN_TEST_ENGINE
#include <functional>
#include <memory>
#include <set>

#include "roll/roll_draw.h"
#include "roll/roll_frame.h"
#include "roll_fixture.h"
#include "test_engine_files.h"
#include "ui/headless.h"

namespace {

// An engine whose pitch call is held: frames go on, the old line stays, the
// requests do not pile up, and the newest line comes once the call returns.
TEST(RollPitchLine, HeldEngineCallNeverStopsTheFrames) {
    sound_test::HeldTestEngine engine(21, TESSARYN_TEST_ENGINE);
    ASSERT_EQ(engine.error, "");
    auto hold = engine.hold;
    auto count = engine.count;
    Project p = one_track({{0, 480}});
    p.tracks[0].engine_version = 21;
    PitchLine line;
    auto settle = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.pending && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto_pitch_line(line, p, 0);
        }
    };
    auto_pitch_line(line, p, 0);
    settle();
    ASSERT_FALSE(line.pending);
    EXPECT_EQ(line.engine_version, 21u);
    const std::vector<PitchSegment> first = line.segments;
    const uint64_t calls = count("pitch");
    hold(1);
    for (int i = 0; i < 50; ++i) {
        p.tracks[0].notes[0].pitch = 61 + i % 5;
        const auto start = std::chrono::steady_clock::now();
        auto_pitch_line(line, p, 0);  // a frame
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
        ASSERT_EQ(line.segments.size(), first.size());
        EXPECT_EQ(line.segments[0].pitch, first[0].pitch);  // the old line stays
    }
    EXPECT_TRUE(line.pending);
    EXPECT_LE(count("pitch"), calls + 1);  // one call held, none queued behind it
    hold(0);
    settle();
    ASSERT_FALSE(line.pending);
    EXPECT_LE(count("pitch"), calls + 2);  // the held one and the newest
    EXPECT_EQ(line.notes->front().pitch, p.tracks[0].notes[0].pitch);
}

// The worker answers a request while a newer one waits, then the edits go
// back to the notes of the line shown before: the line taken in between is
// not the line of those notes, so it is asked for again. Two copies of the
// engine (v21, v22), each held apart, fix the order the worker answers in.
TEST(RollPitchLine, LineTakenBetweenEditsIsNotLeftShown) {
    sound_test::HeldTestEngine engine21(21, TESSARYN_TEST_ENGINE), engine22(22, TESSARYN_TEST_ENGINE);
    ASSERT_EQ(engine21.error, "");
    ASSERT_EQ(engine22.error, "");
    auto hold21 = engine21.hold, hold22 = engine22.hold;
    auto count21 = engine21.count, count22 = engine22.count;
    auto wait_for = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };

    Project p = one_track({{0, 480}});
    p.tracks[0].engine_version = 21;
    PitchLine line;
    auto_pitch_line(line, p, 0);
    ASSERT_TRUE(wait_for([&] {
        auto_pitch_line(line, p, 0);
        return !line.pending;
    }));
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.segments[0].pitch[0], 21.0f);  // the test engine's pitch is its version
    const Project shown = p;

    hold21(1);
    hold22(1);
    // B: sung by v22; the worker holds in it.
    p.tracks[0].engine_version = 22;
    auto_pitch_line(line, p, 0);
    ASSERT_TRUE(wait_for([&] { return count22("pitch_waiting") == 1; }));
    // C: back on v21 with another pitch; it waits behind B.
    p.tracks[0].engine_version = 21;
    p.tracks[0].notes[0].pitch = 64;
    auto_pitch_line(line, p, 0);
    // B is answered; the worker then holds in C.
    hold22(0);
    ASSERT_TRUE(wait_for([&] { return count21("pitch_waiting") == 1; }));
    // Back to the first notes: B's line comes in now, C's is no longer wanted.
    p = shown;
    auto_pitch_line(line, p, 0);
    hold21(0);
    ASSERT_TRUE(wait_for([&] {
        auto_pitch_line(line, p, 0);
        return !line.pending && count21("pitch_waiting") == 0;
    }));
    // Whatever the worker still had in hand, once it is idle the line is the
    // line of these notes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(wait_for([&] {
        auto_pitch_line(line, p, 0);
        return !line.pending;
    }));
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.segments[0].pitch[0], 21.0f);
    ASSERT_TRUE(line.notes.has_value());
    EXPECT_EQ(line.engine_version, 21u);
    EXPECT_EQ(line.notes->front().pitch, 60.0);
}

// The line the worker finishes asks the roll's window for a frame, so it shows
// without waiting for input.
TEST(RollPitchLine, ArrivingLineAsksForAFrame) {
    sound_test::HeldTestEngine engine(21, TESSARYN_TEST_ENGINE);
    ASSERT_EQ(engine.error, "");
    auto hold = engine.hold;
    auto count = engine.count;
    RollRig rig;
    rig.add(0, 480);
    rig.project.tracks[0].engine_version = 21;
    rig.edit.pitch_line.inline_requests = false;  // the worker's line is what is looked at
    auto state = std::make_shared<ui::RepaintState>();
    ui::HeadlessWindow window({1100, 700});
    hold(1);
    window.frame([&](ui::Frame& f) {
        f.repaint = ui::RepaintHandle(state);
        rig.in.frame = &f;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 700));
        ImGui::Begin("roll", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_piano_roll(rig.edit, rig.region, rig.in);
        ImGui::End();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count("pitch_waiting") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(count("pitch_waiting"), 1u);
    const int before = state->requests.load();
    hold(0);
    while (state->requests.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(state->requests.load(), before);
    EXPECT_TRUE(poll_pitch_line(rig.edit.pitch_line));
}
}  // namespace
#endif
