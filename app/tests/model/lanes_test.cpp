/*
 * Checks the lane table kLanes against the code that relies on it: the project text format and the
 * automation sent to the engine. Each row gets a project in which only that lane is drawn, so a
 * value that ends up in another lane shows at once. The tests loop over the tables, so a new row
 * is covered without a new test.
 */
#include "model/lanes.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "model/automation.h"
#include "model/project.h"
#include "model/project_file.h"

namespace {

// A value inside the lane's range, away from its neutral value.
double drawn_value(const LaneInfo& lane) { return lane.neutral + 0.25 * (lane.maximum - lane.neutral); }

// A project with one note of one second and only `lane` drawn, flat over the note.
Project project_with(const LaneInfo& lane) {
    Project p = Project::new_default();
    p.tracks[0].notes = {NoteData::from_lyric("la", 0, 960, 60)};
    const double v = drawn_value(lane);
    Lane& drawn = p.tracks[0].curves.lane(lane.kind);
    // 65 points, 15 ticks apart, run from tick 0 to 960 and so cover the note from end to end.
    for (int i = 0; i <= 64; ++i) drawn.emplace_back(15.0 * i, v);
    return p;
}

}  // namespace

TEST(ModelLanes, EveryEngineLaneIsFedByExactlyOneLane) {
    for (const AutoLaneInfo& engine_lane : AUTO_LANES) {
        int feeding = 0;
        // Each match adds 1, so an engine lane that no row feeds gives 0 and one fed twice gives
        // 2; both fail.
        for (const LaneInfo& lane : kLanes) feeding += lane.engine_lane == engine_lane.lane;
        EXPECT_EQ(feeding, 1) << engine_lane.key;
    }
}

TEST(ModelLanes, EachLaneIsStoredUnderItsKeyAndReadBack) {
    for (const LaneInfo& lane : kLanes) {
        const Project p = project_with(lane);
        const std::string text = project_to_text(p);
        Result<Project> back = project_from_text(text);
        ASSERT_TRUE(back.has_value()) << lane.key << ": " << back.error();
        EXPECT_EQ(back->tracks[0].curves, p.tracks[0].curves) << lane.key;

        Result<json::Value> curves = json::parse_value(json::to_text(p.tracks[0].curves));
        ASSERT_TRUE(curves.has_value());
        for (const LaneInfo& other : kLanes) {
            const json::Value* stored = curves->find(other.key);
            // Undrawn lanes must be present too, as empty lists, so a missing key is an error and
            // not another way of saying empty.
            ASSERT_NE(stored, nullptr) << other.key;
            EXPECT_EQ(stored->items.size(), other.kind == lane.kind ? 65u : 0u) << lane.key << " " << other.key;
        }
    }
}

TEST(ModelLanes, EachLaneReachesItsEngineLaneAsItsRowSays) {
    for (const LaneInfo& lane : kLanes) {
        const Project p = project_with(lane);
        std::optional<AutoCurves> a = build_track_automation(p, 0);
        ASSERT_TRUE(a.has_value()) << lane.key;
        for (const AutoLaneInfo& engine_lane : AUTO_LANES) {
            EXPECT_EQ(a->lane(engine_lane.lane).has_value(), engine_lane.lane == lane.engine_lane)
                << lane.key << " " << engine_lane.key;
        }
        const std::optional<Curve>& sent = a->lane(lane.engine_lane);
        ASSERT_TRUE(sent && sent->c.size() > 50) << lane.key;
        // Pitch lanes are sampled every 5 ms and the others every 10 ms. Index 50 of a pitch lane
        // is therefore at 0.25 s, which is also inside the flat stretch.
        const double step = lane.sampling == LaneSampling::Pitch ? 0.005 : 0.01;
        EXPECT_DOUBLE_EQ(sent->t[1], step) << lane.key;
        // A voice-relative lane is sent as its distance from the voice's own parameter, so that
        // parameter is subtracted before comparing; other lanes are sent as drawn.
        double expected = drawn_value(lane);
        if (lane.sampling == LaneSampling::VoiceRelative)
            expected -= p.tracks[0].synthesis_voice().clamped().param(lane.voice_param);
        EXPECT_DOUBLE_EQ(sent->c[50], expected) << lane.key;  // 0.5 s, inside the drawn stretch
    }
}
