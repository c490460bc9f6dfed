// The inspector's Voice page: its pure rules (the " (changed)" mark, the
// engine release face, the notice past the human range), then the page drawn
// in a headless window and driven with the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "inspector/blocks.h"
#include "inspector/inspector.h"
#include "inspector/voice_page.h"
#include "model/lyrics.h"
#include "model/track_voice.h"
#include "ui/headless.h"
#include "voices/voice_library.h"
#include "widgets/fonts.h"

namespace {

// NaN compares unequal to everything, itself included. The cases that store it check that such a
// parameter marks the voice as changed and that such a slider counts as past the human range.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Voice and sliders come from the same preset, so a slider move starts from a matching pair. The
// result of preset_profile is dereferenced unchecked, so the name must be one of the presets.
TrackData preset_track(std::string_view preset) {
    TrackData track = TrackData::new_default("Lead");
    track.voice = *preset_profile(preset);
    track.sliders = preset_sliders(preset);
    return track;
}

// The name given here becomes the voice's display name and the stem of its path, while the profile
// keeps its own stored name. The two may differ, and one case of the title test relies on that.
LibraryVoice library_voice(std::string name, VoiceProfile profile, std::string description = "") {
    LibraryVoice voice;
    voice.file = VoiceFile::create(std::move(profile), std::nullopt, "", std::move(description));
    voice.name = std::move(name);
    // The path is built from voice.name because the parameter has been moved from by now. Swapping
    // these two lines would build the path from an empty name.
    voice.path = "/voices/" + voice.name + ".tessarynvoice";
    return voice;
}

// ---------------------------------------------------------------- pure rules

TEST(VoiceTitle, ChangedTruthTable) {
    // A profile copied from a preset but renamed, so that a library entry and not a preset must
    // supply the reference it is compared with.
    VoiceProfile mika = *preset_profile("Soft female");
    mika.name = "Mika";
    VoiceProfile mika_edited = mika;
    mika_edited.lisp = 0.4;
    VoiceProfile bright_shaped = *preset_profile("Bright female");
    bright_shaped.growl = 0.3;
    VoiceProfile unnamed = mika;
    unnamed.name = "";  // the display name then comes from the file's stem

    // One row of the table. The setup runs on a fresh Bright female track, and the library is what
    // the voice's name is looked up in.
    struct Case {
        const char* what;
        std::function<void(TrackData&)> setup;
        std::vector<LibraryVoice> library;
        bool changed;
    };
    // The setups that need the profiles above capture them by reference, which holds because those
    // locals outlive the loop below. The order of entries in a library matters: where two share a
    // name, the first one decides.
    const std::vector<Case> cases = {
        {"a preset as it is", [](TrackData&) {}, {}, false},
        {"a preset with a moved parameter", [](TrackData& t) { t.voice.brightness += 0.01; }, {}, true},
        {"a preset with another mode", [](TrackData& t) { t.voice.mode = "custom"; }, {}, true},
        {"a preset with any blend",
         [](TrackData& t) {
             // The amount is 0.0 on purpose: having a blend at all marks the voice, even one that
             // adds nothing to the sound.
             t.blend = Blend{"Husky", *preset_profile("Husky"), 0.0};
         },
         {},
         true},
        {"a NaN parameter is never equal", [](TrackData& t) { t.voice.gain = kNaN; }, {}, true},
        {"a name that nothing knows", [](TrackData& t) { t.voice.name = "Stranger", t.voice.rd = 1.9; }, {}, false},
        {"a name that nothing knows, with a blend",
         [](TrackData& t) {
             // With no reference for the name the parameters cannot mark the voice, as the case
             // above with rd 1.9 shows, but a blend still does.
             t.voice.name = "Stranger";
             t.blend = Blend{"Child", *preset_profile("Child"), 0.2};
         },
         {},
         true},
        {"a library voice as saved", [&](TrackData& t) { t.voice = mika; }, {library_voice("Mika", mika)}, false},
        {"a library voice edited", [&](TrackData& t) { t.voice = mika_edited; }, {library_voice("Mika", mika)}, true},
        {"the first library voice of the name counts",
         [&](TrackData& t) { t.voice = mika; },
         {library_voice("Mika", mika), library_voice("Mika", mika_edited)},
         false},
        {"the first library voice of the name counts, differing",
         [&](TrackData& t) { t.voice = mika; },
         {library_voice("Mika", mika_edited), library_voice("Mika", mika)},
         true},
        {"a display name from the stem, the stored name differs",
         [&](TrackData& t) { t.voice = mika; },
         {library_voice("Mika", unnamed)},
         true},
        {"voice_base: the library voice of the preset's name is the reference",
         [&](TrackData& t) {
             // This voice differs from the Bright female preset by its growl of 0.3. It stays
             // unmarked because voice_base moves the comparison to the library voice, which has
             // the same growl.
             t.voice = bright_shaped;
             t.voice_base = "Bright female";
         },
         {library_voice("Bright female", bright_shaped)},
         false},
        {"voice_base without a library voice of the name: no reference",
         [&](TrackData& t) {
             // The same shaped voice with an empty library. The comparison does not fall back to
             // the preset, or the growl of 0.3 would mark it.
             t.voice = bright_shaped;
             t.voice_base = "Bright female";
         },
         {},
         false},
        {"no voice_base: the preset wins over a library voice of its name",
         [&](TrackData& t) { t.voice = bright_shaped; },
         {library_voice("Bright female", bright_shaped)},
         true},
    };
    for (const Case& c : cases) {
        // A new track for each row keeps one setup from leaking into the next. The wanted title is
        // built from the name stored in the track's voice, not from the library's display name.
        TrackData track = preset_track("Bright female");
        c.setup(track);
        EXPECT_EQ(voice_marked_changed(track, c.library), c.changed) << c.what;
        const std::string want = c.changed ? track.voice.name + " (changed)" : track.voice.name;
        EXPECT_EQ(voice_title(track, c.library), want) << c.what;
    }
}

// The row has no face when the one installed version is the track's own, since there is nothing to
// choose. An installed version shows its number alone; a missing one also names the version that
// sings instead.
TEST(VoiceEngineRelease, FaceAndWhenItIsHidden) {
    struct Case {
        std::vector<uint32_t> versions;  // newest first
        uint32_t track;
        std::optional<std::string> face;
    };
    // A missing version is replaced by the nearest one above it. For track 21 with 30, 25 and 20
    // installed, 30 and 25 lie above and 25 is the smaller, so v25 sings. For track 23 with 22 and
    // 20 nothing lies above, and the newest, v22, takes over.
    const std::vector<Case> cases = {
        {{22, 20}, 21, "v21 is not on this PC, v22 sings"},
        {{22, 20}, 23, "v23 is not on this PC, v22 sings"},
        {{20}, 20, std::nullopt},
        {{22, 20}, 22, "v22"},
        {{22, 20}, 20, "v20"},
        {{20}, 21, "v21 is not on this PC, v20 sings"},
        {{20}, 19, "v19 is not on this PC, v20 sings"},
        {{30, 25, 20}, 21, "v21 is not on this PC, v25 sings"},  // the smallest above, not the newest
    };
    for (const Case& c : cases) EXPECT_EQ(engine_release_face(c.versions, c.track), c.face) << c.track;
}

// The notice depends on stored values, not on where a handle is drawn. Both ends of a range still
// count as inside: sliders at 0.0 and 1.0 and a consonant strength of 1.6 show nothing, while
// -0.01 and 0.3 do.
TEST(VoiceNotice, PastTheHumanRange) {
    struct Case {
        const char* what;
        std::function<void(TrackData&)> setup;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"a preset", [](TrackData&) {}, false},
        {"no sliders: the defaults", [](TrackData& t) { t.sliders.reset(); }, false},
        {"a stored gender 1.3", [](TrackData& t) { t.sliders->gender = 1.3; }, true},
        {"a slider below 0", [](TrackData& t) { t.sliders->vibrato = -0.01; }, true},
        {"a slider at both ends", [](TrackData& t) { t.sliders->size = 1.0, t.sliders->power = 0.0; }, false},
        {"a NaN slider", [](TrackData& t) { t.sliders->tension = kNaN; }, true},
        {"growl 1.3", [](TrackData& t) { t.voice.growl = 1.3; }, true},
        {"consonant strength 0.3", [](TrackData& t) { t.voice.consonant_strength = 0.3; }, true},
        {"consonant strength 1.6", [](TrackData& t) { t.voice.consonant_strength = 1.6; }, false},
        {"plosive pop 1.2", [](TrackData& t) { t.voice.plosive_burst = 1.2; }, true},
        // Only the five articulation parameters count: a wide vibrato does not.
        {"vibrato depth 300", [](TrackData& t) { t.voice.vibrato_depth = 300; }, false},
    };
    for (const Case& c : cases) {
        TrackData track = preset_track("Warm male");
        c.setup(track);
        EXPECT_EQ(past_human_range(track), c.shown) << c.what;
    }
}

TEST(VoiceParamSpec, RangesOfTheTable) {
    EXPECT_EQ(voice_param_spec("consonant_strength", false), std::pair(0.4, 1.6));
    EXPECT_EQ(voice_param_spec("consonant_strength", true), std::pair(0.0, 3.0));
    EXPECT_EQ(voice_param_spec("growl", true), std::pair(0.0, 1.5));
    // An unknown key ends the process instead of returning some default range. The death test runs
    // the call in a child process and matches the text against its error output, so the other
    // tests go on.
    EXPECT_DEATH(voice_param_spec("loudness", false), "known parameter");
}

// ---------------------------------------------------------------- the page drawn

// The page in a window 320 wide at (0, 0), over a project of one track.
struct Page {
    // The window is as tall as the page drawn in it, so the tests can click controls far down
    // without scrolling first.
    ui::HeadlessWindow window{{800, 1800}};
    // Filled by the controls as they are drawn, keyed by name. Nothing in Page empties it between
    // frames, so a test that expects a control to disappear clears it before drawing again;
    // otherwise a rectangle from an earlier frame could still be found.
    ControlRects rects;
    Project project = Project::new_default();
    std::set<size_t> selection;
    int pushes = 0;
    std::vector<Project> snapshots;
    // Stands in for the application's undo stack: it counts the pushes and keeps a copy of the
    // project as it was handed over. The lambda holds this, so a Page must stay where it was built
    // and not be copied or moved.
    std::function<void(const Project&)> push = [this](const Project& p) {
        ++pushes;
        snapshots.push_back(p);
    };
    bool edited = false;
    std::string status;
    std::vector<LibraryVoice> library;
    std::vector<InspectorRequest> requests;
    size_t index = 0;                       // the current track
    std::vector<std::string> access_names;  // of the last frame

    // The rectangles go through one global pointer, so two Pages must not be alive at once. The
    // destructor resets the pointers, so that later drawing does not reach into a window and a map
    // that are gone.
    Page() { set_control_rects(&rects); }
    ~Page() {
        set_control_rects(nullptr);
        set_current_fonts(nullptr);
    }
    TrackData& track() { return project.tracks[0]; }

    // Draws the page once over the members of this struct, so its edits show in project, edited
    // and status right after the call. A returned request is collected and not carried out, which
    // lets tests tell a request from an edit.
    void frame() {
        window.frame([&](ui::Frame& f) {
            set_current_fonts(f.fonts);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(320, 1800));
            // The padding is read when the window begins, so it is pushed just around Begin.
            // Popping it straight away leaves the normal padding for anything the page opens,
            // while the page itself uses the full 320 points.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            InspectorContext context{project, selection, push, edited, status, library, index};
            context.frame = &f;
            if (std::optional<InspectorRequest> r = draw_voice_inspector(context)) requests.push_back(*r);
            ImGui::End();
            // Unlike the rectangles, the names are replaced at each frame, so they tell what the
            // last frame held.
            access_names.clear();
            for (const ui::AccessNode& node : f.access.nodes) access_names.push_back(node.name);
        });
    }
    // A missing name fails the test but does not end it, since a fatal assertion cannot be used in
    // a function that returns a value. The point returned then lies outside the window, so the
    // following click hits nothing.
    ImVec2 at(const std::string& name) {
        auto found = rects.find(name);
        EXPECT_NE(found, rects.end()) << name;
        return found == rects.end() ? ImVec2(-100, -100) : found->second.GetCenter();
    }
    bool drawn(const std::string& name) const { return rects.count(name) > 0; }
    // Moving, pressing and releasing each get a frame of their own, because the interface compares
    // the pointer's state from one frame to the next: the control is first hovered, then held,
    // then let go.
    void click(ImVec2 p) {
        window.move_pointer(p.x, p.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    void click(const std::string& name) { click(at(name)); }
    // Opens a combo and clicks one of its lines.
    void pick(const std::string& combo, const std::string& line) {
        click(combo);
        // Gives the opened list a frame to lay out its lines, whose rectangles the next click
        // looks up. The line names start with the combo they belong to, so "blend Husky" and
        // "voice preset Husky" stay apart.
        frame();
        click(line);
        frame();
    }
    // The rectangle a labelled slider's track was drawn in, and a point at
    // share t of its usable part.
    ImVec2 on_track(const std::string& label, double t) {
        // The usable part starts 6 points in from either end. On a track 200 wide, t = 0 lands at
        // 6, t = 0.5 at 6 + 0.5 * 188 = 100 and t = 1 at 194. The track must have been drawn
        // before, as at() throws for an unknown label.
        const ImRect r = rects.at(label + " track");
        return ImVec2(r.Min.x + 6.0f + static_cast<float>(t) * (r.GetWidth() - 12.0f), r.GetCenter().y);
    }
};

TEST(VoicePage, PresetPickReplacesVoiceAndSliders) {
    Page page;
    page.track() = preset_track("Bright female");
    page.frame();
    page.frame();
    EXPECT_EQ(voice_title(page.track(), page.library), "Bright female");

    // Moving Gender marks the voice.
    page.click(page.on_track("Gender", 0.9));
    EXPECT_EQ(page.pushes, 1);
    EXPECT_DOUBLE_EQ(page.track().sliders->gender, 0.9);
    EXPECT_EQ(voice_title(page.track(), page.library), "Bright female (changed)");

    // The marked preset is ignored.
    page.edited = false;
    // The moved slider left the voice's name as it was, so this line is still the marked one.
    // Picking it must not act as a reset: the gender of 0.9 survives and no undo step is added.
    page.pick("voice", "voice preset Bright female");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_FALSE(page.edited);
    EXPECT_DOUBLE_EQ(page.track().sliders->gender, 0.9);

    // Another preset resets voice, sliders and voice_base, and stops the page
    // for that frame.
    page.track().voice_base = "Bright female";
    page.track().voice.growl = 0.5;  // a hand edit, lost with the pick
    // The steps of pick() are written out here because the rectangles have to be cleared between
    // press and release. The pick takes effect on release, so what is found afterwards was drawn
    // in that very frame.
    page.click("voice");
    page.frame();
    const ImVec2 warm = page.at("voice preset Warm male");
    page.window.move_pointer(warm.x, warm.y);
    page.frame();
    page.window.press();
    page.frame();
    page.rects.clear();
    page.window.release();
    page.frame();
    EXPECT_FALSE(page.drawn("Preview")) << "the page stops after a preset pick";
    EXPECT_EQ(page.pushes, 2);
    EXPECT_TRUE(page.edited);
    EXPECT_EQ(page.status, "Voice: Warm male");
    EXPECT_EQ(page.track().voice, *preset_profile("Warm male"));
    EXPECT_EQ(page.track().sliders, preset_sliders("Warm male"));
    EXPECT_FALSE(page.track().voice_base);
    // The snapshot is the project before the pick.
    EXPECT_EQ(page.snapshots.back().tracks[0].voice.name, "Bright female");
    page.frame();
    EXPECT_TRUE(page.drawn("Preview"));
    EXPECT_EQ(voice_title(page.track(), page.library), "Warm male");
}

TEST(VoicePage, CustomPresetBringsItsMode) {
    Page page;
    page.track() = preset_track("Warm male");
    page.frame();
    page.pick("voice", "voice preset Robot (custom)");
    EXPECT_EQ(page.track().voice.mode, "custom");
    EXPECT_EQ(page.track().voice, *preset_profile("Robot (custom)"));
}

// Choosing a library voice leaves the project alone: the page hands back the path and the caller
// has to load it. Mika is the second entry, so a request that took the first path would be
// noticed.
TEST(VoicePage, LibraryVoiceIsRequestedNotApplied) {
    Page page;
    page.track() = preset_track("Warm male");
    VoiceProfile mika = *preset_profile("Soft female");
    mika.name = "Mika";
    page.library = {library_voice("Ana", *preset_profile("Child"), "Bright and small"), library_voice("Mika", mika)};
    page.frame();
    const Project before = page.project;
    page.pick("voice", "voice library Mika");
    ASSERT_EQ(page.requests.size(), 1u);
    EXPECT_EQ(page.requests[0].kind, InspectorRequest::Kind::UseVoice);
    EXPECT_EQ(page.requests[0].path, page.library[1].path);
    EXPECT_EQ(page.pushes, 0);
    EXPECT_FALSE(page.edited);
    EXPECT_TRUE(tracks_equal(page.project.tracks, before.tracks));
}

TEST(VoicePage, MenuButtonsReturnTheirRequests) {
    const std::vector<std::pair<std::string, InspectorRequest::Kind>> buttons = {
        {"Preview", InspectorRequest::Kind::PreviewVoice},
        {"Save as...", InspectorRequest::Kind::SaveAsMyVoice},
        {"My voices", InspectorRequest::Kind::RefreshMyVoices},
    };
    // A new Page for each button starts with an empty request list, so one click must give exactly
    // one request.
    for (const auto& [label, kind] : buttons) {
        Page page;
        page.frame();
        page.click(label);
        ASSERT_EQ(page.requests.size(), 1u) << label;
        EXPECT_EQ(page.requests[0].kind, kind) << label;
        EXPECT_EQ(page.pushes, 0);
    }
    // Three buttons side by side, 6 apart, in the page's width.
    Page page;
    page.frame();
    const ImRect preview = page.rects.at("Preview");
    const ImRect save = page.rects.at("Save as...");
    const ImRect mine = page.rects.at("My voices");
    EXPECT_FLOAT_EQ(preview.GetHeight(), 28.0f);
    EXPECT_FLOAT_EQ(save.Min.x - preview.Max.x, 6.0f);
    EXPECT_FLOAT_EQ(mine.Min.x - save.Max.x, 6.0f);
    EXPECT_LE(mine.Max.x, 320.0f);
    // Two gaps of 6 leave 308 points for three buttons, or 102.67 each. Rounded down to 102 they
    // end at 3 * 102 + 12 = 318, hence the lower limit just short of the page's 320.
    EXPECT_GE(mine.Max.x, 318.0f);
}

TEST(VoicePage, SingsInRederivesOnlyAutomaticSyllables) {
    Page page;
    TrackData& track = page.track();
    track.language = Language::Auto;
    // A lyric that Auto reads as English and Japanese reads otherwise.
    const std::string lyric = "hello";
    // Guards the test itself: if both languages read the lyric alike, the check on the first note
    // would pass without anything having been derived again.
    ASSERT_NE(lyric_to_syllables(lyric, Language::Auto), lyric_to_syllables(lyric, Language::Japanese));
    NoteData automatic = NoteData::from_lyric(lyric, 0, 480, 60);
    NoteData by_hand = NoteData::from_lyric(lyric, 480, 480, 62);
    // Syllables that the lyric would not give by itself, so the note counts as edited by hand and
    // must keep them. The third note is kept for another reason: it sets its own language and does
    // not follow the track's.
    by_hand.syls = {SylData{{"h"}, "a", {}, false}};
    NoteData own = NoteData::from_lyric(lyric, 960, 480, 64);
    own.language = Language::English;
    track.notes = {automatic, by_hand, own};
    page.frame();
    page.pick("track_lang", "track_lang Japanese");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_TRUE(page.edited);
    EXPECT_EQ(page.track().language, Language::Japanese);
    EXPECT_EQ(page.track().notes[0].syls, lyric_to_syllables(lyric, Language::Japanese));
    EXPECT_EQ(page.track().notes[1].syls, by_hand.syls);
    EXPECT_EQ(page.track().notes[2].syls, own.syls);
    // Picking the current language changes nothing.
    page.pick("track_lang", "track_lang Japanese");
    EXPECT_EQ(page.pushes, 1);
}

TEST(VoicePage, EngineRowOnlyForTheOldEngine) {
    Page page;
    page.track().engine = EngineKind::Formant;
    page.frame();
    ASSERT_TRUE(page.drawn("v1"));
    page.click("v1");  // the selected one
    EXPECT_EQ(page.pushes, 0);
    page.click("v2");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_EQ(page.track().engine, EngineKind::Tube);
    // Without this the two buttons would still be found from the frames before the switch, and the
    // row would seem never to go away.
    page.rects.clear();
    page.frame();
    EXPECT_FALSE(page.drawn("v1"));
    EXPECT_FALSE(page.drawn("v2"));
}

TEST(VoicePage, EngineReleaseWithTheBuiltInEngineOnly) {
    // Only the built-in version sings in the tests.
    Page page;
    // With 20 as the single installed version, a track on 20 has nothing to choose and the row is
    // hidden. A track on 21 gets the row, and picking v20 rewrites its version, after which the
    // row is hidden again.
    page.track().engine_version = 20;
    page.frame();
    EXPECT_FALSE(page.drawn("engine release"));
    page.track().engine_version = 21;
    page.frame();
    ASSERT_TRUE(page.drawn("engine release"));
    page.pick("engine release", "engine release v20");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_EQ(page.track().engine_version, 20u);
    page.rects.clear();
    page.frame();
    EXPECT_FALSE(page.drawn("engine release"));
}

TEST(VoicePage, RangeChangesOnlyTheMode) {
    Page page;
    page.track() = preset_track("Husky");
    page.track().voice.vibrato_depth = 300;  // past the comfortable range
    page.frame();
    // A copy taken before the click. Comparing whole profiles shows that the vibrato depth of 300
    // is not pulled into range, nor any other parameter touched, when the mode switches.
    const VoiceProfile before = page.track().voice;
    page.click("Extreme");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_EQ(page.track().voice.mode, "custom");
    VoiceProfile expected = before;
    expected.mode = "custom";
    EXPECT_EQ(page.track().voice, expected);
    page.click("Extreme");  // now selected
    EXPECT_EQ(page.pushes, 1);
    page.click("Human");
    EXPECT_EQ(page.track().voice.mode, "realism");
    EXPECT_EQ(page.pushes, 2);
}

TEST(VoicePage, StoredGenderPastTheRange) {
    Page page;
    page.track() = preset_track("Soft female");
    page.track().sliders->gender = 1.3;
    page.frame();
    page.frame();
    EXPECT_TRUE(page.drawn("range notice"));
    // Drawing a value past the range must not write it back clamped. The handle stops at the end
    // of the track while the project keeps 1.3, and it is moving that same slider that replaces
    // the number.
    EXPECT_EQ(page.pushes, 0);
    EXPECT_FALSE(page.edited);
    EXPECT_DOUBLE_EQ(page.track().sliders->gender, 1.3);
    // The Gender handle sits at the right end; another slider keeps the 1.3.
    page.click(page.on_track("Size", 0.2));
    EXPECT_DOUBLE_EQ(page.track().sliders->size, 0.2);
    EXPECT_DOUBLE_EQ(page.track().sliders->gender, 1.3);
    // Moving Gender itself replaces it, and the notice goes.
    page.click(page.on_track("Gender", 0.75));
    EXPECT_DOUBLE_EQ(page.track().sliders->gender, 0.75);
    page.rects.clear();
    page.frame();
    EXPECT_FALSE(page.drawn("range notice"));
}

TEST(VoicePage, ShapeMoveStoresAllSlidersAndKeepsHandEdits) {
    Page page;
    TrackData& track = page.track();
    track.sliders.reset();
    track.voice.growl = 0.9;  // a hand edit of a parameter the sliders do not drive
    track.voice.rd = 1.7;     // and one they do
    // Copied, because track refers to the project and the click below changes it. The copy is the
    // starting point from which the expected voice is rebuilt.
    const VoiceProfile voice = track.voice;
    page.frame();
    page.click(page.on_track("Tension", 1.0));
    EXPECT_EQ(page.pushes, 1);
    Sliders want;
    want.tension = 1.0;
    ASSERT_TRUE(page.track().sliders);
    EXPECT_EQ(*page.track().sliders, want);
    // A track without sliders is treated as if it had the default ones: the rebuild goes from
    // Sliders{} to the defaults with tension at 1.0. Growl is not driven by the sliders and stays
    // at 0.9, while rd is driven and moves away from 1.7.
    EXPECT_EQ(page.track().voice, rebuild_voice_from_sliders(voice, Sliders{}, want));
    EXPECT_DOUBLE_EQ(page.track().voice.growl, 0.9);
    EXPECT_NE(page.track().voice.rd, 1.7);
}

TEST(VoicePage, SliderDragIsOneUndoStep) {
    Page page;
    page.frame();
    const ImVec2 a = page.on_track("Power", 0.5);
    page.window.move_pointer(a.x, a.y);
    page.frame();
    page.window.press();
    page.frame();
    // Several moves with the button held, each drawn. The value follows the pointer, but the whole
    // drag pushes undo once, so undoing it goes back to the value before the press.
    for (double t : {0.6, 0.7, 0.8}) {
        const ImVec2 p = page.on_track("Power", t);
        page.window.move_pointer(p.x, p.y);
        page.frame();
    }
    page.window.release();
    page.frame();
    EXPECT_EQ(page.pushes, 1);
    EXPECT_DOUBLE_EQ(page.track().sliders->power, 0.8);
}

TEST(VoicePage, ArticulationWritesOneParameter) {
    Page page;
    page.track() = preset_track("Warm male");
    page.track().voice.growl = 1.3;  // as a voice file may carry
    page.frame();
    page.frame();
    EXPECT_DOUBLE_EQ(page.track().voice.growl, 1.3);
    EXPECT_EQ(page.pushes, 0);
    const Sliders sliders = *page.track().sliders;
    // The left end of this track stands for 0.4, the lower bound of the narrower range, and not
    // for 0. The write touches this parameter alone: the growl of 1.3 stays past its range until
    // its own slider is moved.
    page.click(page.on_track("Consonant strength", 0.0));
    EXPECT_EQ(page.pushes, 1);
    EXPECT_DOUBLE_EQ(page.track().voice.consonant_strength, 0.4);
    EXPECT_EQ(*page.track().sliders, sliders);
    EXPECT_DOUBLE_EQ(page.track().voice.growl, 1.3);
    page.click(page.on_track("Growl", 0.5));
    EXPECT_DOUBLE_EQ(page.track().voice.growl, 0.5);
    EXPECT_EQ(page.pushes, 2);
}

// The amount belongs to the blend, not to its target. Going from Husky to Child keeps 0.8, but Off
// drops the blend together with its amount, so the next target starts at 0.5 again. Four picks and
// one slider move make five pushes.
TEST(VoicePage, BlendAmountAcrossTargets) {
    Page page;
    page.track() = preset_track("Soft female");
    page.frame();
    EXPECT_FALSE(page.drawn("Amount track"));
    page.pick("blend", "blend Husky");
    ASSERT_TRUE(page.track().blend);
    EXPECT_EQ(page.track().blend->name, "Husky");
    EXPECT_EQ(page.track().blend->voice, *preset_profile("Husky"));
    EXPECT_DOUBLE_EQ(page.track().blend->amount, 0.5);
    EXPECT_EQ(page.pushes, 1);
    page.frame();
    page.click(page.on_track("Amount", 0.8));
    EXPECT_DOUBLE_EQ(page.track().blend->amount, 0.8);
    EXPECT_EQ(page.pushes, 2);
    page.pick("blend", "blend Child");
    EXPECT_EQ(page.track().blend->name, "Child");
    EXPECT_DOUBLE_EQ(page.track().blend->amount, 0.8);
    page.pick("blend", "blend Off");
    EXPECT_FALSE(page.track().blend);
    page.pick("blend", "blend Child");
    EXPECT_DOUBLE_EQ(page.track().blend->amount, 0.5);
    EXPECT_EQ(page.pushes, 5);
}

// The blend list differs from the preset list here: picking the line that is already marked still
// counts as an edit, though the track ends up the same.
TEST(VoicePage, MarkedOffStillPushesOneUndo) {
    Page page;
    page.frame();
    page.pick("blend", "blend Off");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_TRUE(page.edited);
    EXPECT_FALSE(page.track().blend);
}

// A blend stores its own copy of the target's profile, which can fall behind the preset. Picking
// the same name again fetches the preset anew, here undoing the rd of 0.9, and leaves the amount
// at 0.3.
TEST(VoicePage, SamePresetBlendRefreshesItsCopy) {
    Page page;
    VoiceProfile stale = *preset_profile("Deep male");
    stale.rd = 0.9;
    page.track().blend = Blend{"Deep male", stale, 0.3};
    page.frame();
    page.pick("blend", "blend Deep male");
    EXPECT_EQ(page.track().blend->voice, *preset_profile("Deep male"));
    EXPECT_DOUBLE_EQ(page.track().blend->amount, 0.3);
}

std::vector<std::string> mode_names() {
    std::vector<std::string> names;
    for (const VoiceMode& m : voice_modes_table()) names.emplace_back(m.name);
    return names;
}

TEST(VoicePage, AddModeListsTheOthersInTableOrder) {
    Page page;
    page.track().voice_modes = {{"Sad", 0.3}};
    page.frame();
    page.click("add mode");
    page.frame();
    // Starts above the window, so the first line passes, and each later line must lie strictly
    // lower than the one before it.
    float last_y = -1.0f;
    for (const std::string& name : mode_names()) {
        if (name == "Sad") {
            EXPECT_FALSE(page.drawn("add mode " + name));
            continue;
        }
        const float y = page.at("add mode " + name).y;
        EXPECT_GT(y, last_y) << name;
        last_y = y;
    }
    page.click("add mode Dark");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_DOUBLE_EQ(page.track().voice_modes.at("Dark"), 0.5);
    page.frame();
    // Rows follow the table: Dark above Sad, although added after it.
    EXPECT_LT(page.at("mode Dark").y, page.at("mode Sad").y);
}

TEST(VoicePage, AllFourteenModesLeaveNoCombo) {
    Page page;
    for (const std::string& name : mode_names()) page.track().voice_modes[name] = 0.1;
    // A stored mode that the table lacks gets no row, yet it must survive edits to the others. It
    // also has no say in whether the combo is offered, which depends on table modes still being
    // free.
    page.track().voice_modes["Whistle"] = 0.7;  // no mode of ours
    page.frame();
    EXPECT_FALSE(page.drawn("add mode"));
    for (const std::string& name : mode_names()) EXPECT_TRUE(page.drawn("mode " + name)) << name;
    EXPECT_FALSE(page.drawn("mode Whistle"));
    EXPECT_NE(std::find(page.access_names.begin(), page.access_names.end(), "Remove Cool"), page.access_names.end());
    // Removing one pushes undo and deletes only that key.
    page.click("Remove Cool");
    EXPECT_EQ(page.pushes, 1);
    EXPECT_FALSE(page.track().voice_modes.count("Cool"));
    EXPECT_DOUBLE_EQ(page.track().voice_modes.at("Whistle"), 0.7);
    // The fourteen modes of the table plus Whistle make fifteen entries, and removing Cool leaves
    // fourteen.
    EXPECT_EQ(page.track().voice_modes.size(), 14u);
    page.rects.clear();
    page.frame();
    EXPECT_TRUE(page.drawn("add mode"));
}

TEST(VoicePage, ModeAmountDragIsOneUndoStep) {
    Page page;
    page.track().voice_modes = {{"Dark", 0.5}};
    page.frame();
    // The amount track lies between the 68-point label and the 52-point box.
    const ImRect row = page.rects.at("mode Dark");
    // The 6 points are the same inset as in on_track(). For a row from 0 to 320 with a spacing of
    // 8, left is 68 + 6 = 74 and right is 320 - 52 - 8 - 6 = 254, so t = 0.5 falls at 164.
    const float left = row.Min.x + 68.0f + 6.0f;
    const float right = row.Max.x - 52.0f - ImGui::GetStyle().ItemSpacing.x - 6.0f;
    const float y = row.GetCenter().y;
    auto x_at = [&](double t) { return left + static_cast<float>(t) * (right - left); };
    page.window.move_pointer(x_at(0.5), y);
    page.frame();
    page.window.press();
    page.frame();
    for (double t : {0.6, 0.7, 0.8}) {
        page.window.move_pointer(x_at(t), y);
        page.frame();
    }
    page.window.release();
    page.frame();
    EXPECT_EQ(page.pushes, 1);
    EXPECT_DOUBLE_EQ(page.track().voice_modes.at("Dark"), 0.8);
}

TEST(VoicePage, ViewingPushesNothing) {
    // A track full of values past their ranges, shown for a few frames.
    Page page;
    TrackData& track = page.track();
    track.sliders->gender = 1.3;
    track.voice.growl = 1.3;
    track.voice.consonant_strength = 0.1;
    track.blend = Blend{"Child", *preset_profile("Child"), 1.7};
    track.voice_modes = {{"Dark", 2.0}, {"Sad", -0.5}};
    track.engine = EngineKind::Formant;
    track.engine_version = 23;
    const Project before = page.project;
    // Several frames, so that a write delayed until after the first one would show too.
    // Out-of-range amounts such as 1.7, 2.0 and -0.5 must come through unchanged, as must the
    // engine version that is not installed.
    for (int i = 0; i < 4; ++i) page.frame();
    EXPECT_EQ(page.pushes, 0);
    EXPECT_FALSE(page.edited);
    EXPECT_TRUE(page.requests.empty());
    EXPECT_TRUE(tracks_equal(page.project.tracks, before.tracks));
}

TEST(VoicePage, ATrackIndexPastTheListDrawsOnlyTheTitle) {
    Page page;
    // The project has one track, so index 3 points past the end. The page must check it before
    // reading the track, and it then offers no control that could edit or request anything.
    page.index = 3;
    page.frame();
    page.frame();
    EXPECT_FALSE(page.drawn("voice"));
    EXPECT_EQ(page.pushes, 0);
    EXPECT_TRUE(page.requests.empty());
}

}  // namespace
