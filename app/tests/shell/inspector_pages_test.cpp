// The inspector's Note, Expression and Tuning pages: what they show of the
// selected notes, the track and the song, and what clicks, drags and typing
// write (every selected note, one undo snapshot per gesture, nothing while
// only viewing).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app_for_tests.h"
#include "inspector/blocks.h"
#include "inspector/expression_page.h"
#include "inspector/inspector.h"
#include "inspector/labeled_slider.h"
#include "inspector/note_page.h"
#include "inspector/tuning_page.h"
#include "model/lyrics.h"
#include "test_user.h"
#include "ui/headless.h"

namespace {

// ------------------------------------------------------------ pure parts

TEST(NotePageText, PitchNames) {
    // Pitches round to the nearest semitone with halves going away from zero, so 61.5 is 62 (D4)
    // and -0.5 is -1. The octave is the floor of semitone / 12, less 1: -1 gives floor(-1 / 12) -
    // 1 = -2 with remainder 11, hence B-2. A division that truncates toward zero would put it in
    // octave -1 with a negative remainder.
    const struct {
        double pitch;
        const char* name;
    } cases[] = {{60, "C4"},
                 {61.5, "D4"},
                 {60.4, "C4"},
                 {69, "A4"},
                 {59.5, "C4"},
                 {0, "C-1"},
                 {-0.5, "B-2"},
                 {-12, "C-2"},
                 {127, "G9"},
                 {71, "B4"},
                 // A stored pitch beyond the 64-bit range saturates (and a NaN reads 0) before the name is made.
                 {-1e19, "E-768614336404564652"},
                 {-INFINITY, "E-768614336404564652"},
                 {1e19, "G768614336404564649"},
                 {NAN, "C-1"}};
    for (const auto& c : cases) EXPECT_EQ(note_pitch_name(c.pitch), c.name) << c.pitch;
}

TEST(NotePageText, StartAndLength) {
    // 480 ticks make a beat and 1920 a bar, and both counts start at 1. 3360 is 1920 + 1440, so
    // bar 2, and 1440 / 480 = 3 beats in, which reads as beat 4.
    EXPECT_EQ(note_start_text(0), "bar 1 beat 1.00");
    EXPECT_EQ(note_start_text(3360), "bar 2 beat 4.00");
    EXPECT_EQ(note_start_text(240), "bar 1 beat 1.50");
    EXPECT_EQ(note_start_text(1920), "bar 2 beat 1.00");
    // The bar is chosen from the tick before the beat is rounded for display, so the text stays in
    // bar 1 instead of moving on to bar 2 beat 1.00.
    EXPECT_EQ(note_start_text(1919), "bar 1 beat 5.00");  // 4.998 shown with two places
    EXPECT_EQ(note_length_text(720), "1.50 beats");
    EXPECT_EQ(note_length_text(480), "1.00 beats");
}

TEST(TuningPage, ConcertPitch) {
    const struct {
        int32_t key;
        double cents;
        const char* text;
    } cases[] = {{0, 0, "440.00 Hz"},  {12, 0, "880.00 Hz"},     {0, -100, "415.30 Hz"},
                 {2, 50, "508.36 Hz"}, {-24, -100, "103.83 Hz"}, {24, 100, "1864.66 Hz"}};
    for (const auto& c : cases) EXPECT_EQ(concert_pitch_text(c.key, c.cents), c.text) << c.key << " " << c.cents;
}

// Halves go away from zero on both sides. NaN and values outside the 32-bit range need handling
// before the conversion, because casting them straight to int32_t is undefined in C++: NaN becomes
// 0 and 1e12 stops at the largest int32_t.
TEST(TuningPage, KeyShiftFromTheSlider) {
    EXPECT_EQ(key_shift_from_slider(2.5), 3);
    EXPECT_EQ(key_shift_from_slider(-2.5), -3);
    EXPECT_EQ(key_shift_from_slider(2.4), 2);
    EXPECT_EQ(key_shift_from_slider(std::nan("")), 0);
    EXPECT_EQ(key_shift_from_slider(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(key_shift_from_slider(-1e12), std::numeric_limits<int32_t>::min());
}

TEST(ExpressionPage, NeutralExpression) {
    EXPECT_TRUE(expr_is_neutral(Expr{}));
    Expr e;
    // The neutral vibrato is not 0, so an explicit 0.0 counts as a change here although 0 is
    // neutral for loudness.
    e.vibrato = 0.0;
    EXPECT_FALSE(expr_is_neutral(e));
    e = Expr{};
    e.gender = std::nan("");
    EXPECT_FALSE(expr_is_neutral(e));  // a damaged value can be reset
    e = Expr{};
    // Neutrality is a matter of equal values, not equal bits: -0.0 compares equal to 0.0, while
    // the NaN above equals nothing and so can never pass for neutral.
    e.loudness_db = -0.0;
    EXPECT_TRUE(expr_is_neutral(e));
}

// Builds four notes and two groups whose ids (7, 9) differ from their positions (0, 1), so a
// result that mixes up id and index shows. Notes 0 and 1 are in Chorus and note 2 in Verse.
TrackData grouped_track() {
    TrackData t = TrackData::new_default("Lead");
    for (int i = 0; i < 4; ++i) t.notes.push_back(NoteData::from_lyric("la", i * 480.0, 480, 60));
    t.groups = {Group{7, "Verse", {}}, Group{9, "Chorus", {}}};
    t.notes[0].group = 9;
    t.notes[1].group = 9;
    t.notes[2].group = 7;
    t.notes[3].group = 5;  // a group the track does not have
    return t;
}

TEST(ExpressionPage, WhenTheGroupRowShows) {
    const TrackData t = grouped_track();
    const struct {
        std::set<size_t> selection;
        std::optional<size_t> group;
    } cases[] = {
        {{0, 1}, 1},             // both in Chorus
        {{0}, 1},                //
        {{2}, 0},                // Verse
        {{0, 2}, std::nullopt},  // two groups
        {{3}, std::nullopt},     // no such group on the track
        {{}, std::nullopt},
        {{0, 1, 40}, 1},  // an index beyond the notes is not a note
    };
    // The result is a position in t.groups, not a group id: notes 0 and 1 carry id 9, which is the
    // second group, so 1 is expected.
    for (const auto& c : cases) EXPECT_EQ(selected_group_index(t, c.selection), c.group);
    TrackData ungrouped = t;
    // One selected note without a group is enough to hide the row, even though the other is still
    // in Chorus.
    ungrouped.notes[1].group.reset();
    EXPECT_EQ(selected_group_index(ungrouped, {0, 1}), std::nullopt);
    EXPECT_EQ(selected_group_index(ungrouped, {1, 0}), std::nullopt);
}

TEST(NotePage, SelectionLanguages) {
    TrackData t = TrackData::new_default("Lead");
    t.language = Language::Japanese;
    for (int i = 0; i < 3; ++i) t.notes.push_back(NoteData::from_lyric("la", i * 480.0, 480, 60));
    t.notes[0].language = Language::English;
    // The collected list has one entry per selected note. A note with no language of its own
    // counts as the track's, so notes 1 and 2 come out Japanese.
    EXPECT_EQ(collect_note_languages({0, 1, 2}, t),
              (std::vector<Language>{Language::English, Language::Japanese, Language::Japanese}));
    // The codes seen in this test are 0 for Auto, 1 for English and 3 for no single choice. 3
    // covers both notes that differ and notes that leave the language unset, so it must not be
    // read as a mixed selection only.
    EXPECT_EQ(selection_language_code({0, 1}, t), 3);  // they differ
    EXPECT_EQ(selection_language_code({0}, t), 1);
    EXPECT_EQ(selection_language_code({1, 2}, t), 3);  // both unset
    t.notes[1].language = Language::Auto;
    EXPECT_EQ(selection_language_code({1}, t), 0);
    // Indexes at or past the note count are dropped: with 3 notes, 5 goes and 0 and 2 stay.
    EXPECT_EQ(existing_selection({0, 2, 5}, 3), (std::vector<size_t>{0, 2}));
}

TEST(NotePage, ChosenLanguageRederivesAllButTypedPhonemes) {
    TrackData t = TrackData::new_default("Lead");
    t.language = Language::Japanese;
    for (int i = 0; i < 3; ++i) {
        NoteData n = NoteData::from_lyric("sake", i * 480.0, 480, 60);
        // The syllables are set to the Japanese reading explicitly, so that every note starts from
        // what the track's language gives and a later change can be told from the starting state.
        n.syls = lyric_to_syllables("sake", Language::Japanese);
        t.notes.push_back(n);
    }
    t.notes[2].ph_manual = true;
    const std::vector<SylData> english = lyric_to_syllables("sake", Language::English);
    // Without a difference between the two readings the checks below would pass even if nothing
    // were derived again.
    ASSERT_NE(english, t.notes[0].syls);
    // Code 1 sets English on notes 0 and 2. Both get the language, but only note 0 gets new
    // syllables, because ph_manual protects what was typed on note 2.
    set_note_languages(t, {0, 2}, 1);
    EXPECT_EQ(t.notes[0].language, Language::English);
    EXPECT_EQ(t.notes[0].syls, english);
    EXPECT_EQ(t.notes[2].language, Language::English);
    EXPECT_EQ(t.notes[2].syls, lyric_to_syllables("sake", Language::Japanese));  // typed by hand: kept
    EXPECT_FALSE(t.notes[1].language.has_value());                               // not selected
    set_note_languages(t, {0}, 3);                                               // back to the track's
    EXPECT_FALSE(t.notes[0].language.has_value());
    EXPECT_EQ(t.notes[0].syls, lyric_to_syllables("sake", Language::Japanese));
}

TEST(NotePage, StyleRowShowsTheNoteOrTheVoice) {
    NoteData n = NoteData::from_lyric("la", 0, 480, 60);
    // The row is told which optional style field to read through a pointer to member. An empty
    // field falls back to the voice's value, passed last, and marks the label with "(voice)"; a
    // field that is set wins over it.
    StyleRowView v = style_row_view(n, &NoteStyle::glide_in_ms, "Glide in", 60);
    EXPECT_EQ(v.label, "Glide in (voice)");
    EXPECT_EQ(v.value, 60);
    n.style.glide_in_ms = 40;
    v = style_row_view(n, &NoteStyle::glide_in_ms, "Glide in", 60);
    EXPECT_EQ(v.label, "Glide in");
    EXPECT_EQ(v.value, 40);
}

TEST(NotePage, VoiceValuesComeFromTheClampedSynthesisVoice) {
    TrackData t = TrackData::new_default("Lead");
    t.voice.mode = "realism";
    t.voice.portamento_ms = 5000;  // beyond the comfortable range
    // The voice keeps its delay in seconds and the row shows milliseconds, so 0.5 is expected back
    // as 500.
    t.voice.vibrato_delay = 0.5;
    t.voice.vibrato_rate = 6;
    t.voice.vibrato_depth = 30;
    const VoiceStyleValues v = voice_style_values(t);
    EXPECT_EQ(v.glide_in_ms, t.voice.clamped().portamento_ms);
    EXPECT_LT(v.glide_in_ms, 5000);
    EXPECT_DOUBLE_EQ(v.vib_start_ms, 500);
    // Rate and depth are compared with what synthesis_voice() yields after clamping, not with the
    // stored 6 and 30, so the test does not depend on what the voice's mode makes of them.
    EXPECT_DOUBLE_EQ(v.vib_rate_hz, t.synthesis_voice().clamped().vibrato_rate);
    EXPECT_DOUBLE_EQ(v.vib_depth_cents, t.synthesis_voice().clamped().vibrato_depth);
}

TEST(NotePage, PhonemeRowFactors) {
    NoteData n = NoteData::from_lyric("la", 0, 480, 60);
    const auto rows = list_syllable_phonemes(n);
    // "la" must split into the consonant "l" and one vowel, since the entries below are written
    // for exactly these two rows.
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].text, "l");
    // An entry holds the phoneme's text, its length factor and its strength factor, in that order.
    // Consonants and vowels are kept in separate lists, and the text is stored so that an entry
    // can be ignored once the phoneme at its place is another one.
    n.style.phonemes = {{"l", 1.5, 0.5}};
    n.style.vowels = {{rows[1].text, 2.0, 1.2}};
    const PhonemeFactors l = phoneme_row_factors(n, 0, 0, "l");
    EXPECT_EQ(l.duration, 1.5);
    EXPECT_EQ(l.strength, 0.5);
    // A stored entry for another phoneme does not apply.
    const PhonemeFactors other = phoneme_row_factors(n, 0, 0, "k");
    EXPECT_EQ(other.duration, 1.0);
    EXPECT_EQ(other.strength, 1.0);
    EXPECT_EQ(phoneme_row_factors(n, 0, 1, "l").duration, 1.0);  // no entry at that index
    // In these calls 0, 0 reads the first entry of style.phonemes and 1, 0 the first of
    // style.vowels.
    const PhonemeFactors vowel = phoneme_row_factors(n, 1, 0, n.style.vowels[0].ph);
    EXPECT_EQ(vowel.duration, 2.0);
    EXPECT_EQ(vowel.strength, 1.2);
}

// ------------------------------------------------------------ pages in a window

// A project of one track with four "la" notes a beat apart, drawn in a
// 320-point panel; undo pushes are counted with a copy of what they saw.
struct PageHarness {
    ui::HeadlessWindow window{{800, 1800}};
    // Where each named control was drawn, filled while this map is registered through
    // set_control_rects. The tests find controls by these names, such as "Offset track", instead
    // of by fixed positions.
    ControlRects rects;
    Project project = Project::new_default();
    std::set<size_t> selection;
    InspectorState state;
    bool edited = false;
    std::string status;
    std::vector<Project> pushed;
    // Stores a copy of the project as it is at the call. The page must call it before it writes,
    // so that pushed.back() is the state an undo returns to. The lambda holds `this`, so the
    // harness must stay where it was built and not be copied or moved.
    std::function<void(const Project&)> push = [this](const Project& p) { pushed.push_back(p); };
    std::function<void()> before_draw;  // runs inside the frame, before the page
    float width = 320.0f;

    // Registers this harness's map for the controls to report to, then fills the first track. The
    // notes have the pitches 60 to 63, so they can be told apart. One harness at a time should be
    // alive, as they share the one registration.
    explicit PageHarness(InspectorTab tab) {
        set_control_rects(&rects);
        state.inspector_tab = tab;
        TrackData& t = project.tracks[0];
        t.name = "Lead";
        for (int i = 0; i < 4; ++i) t.notes.push_back(NoteData::from_lyric("la", i * 480.0, 480, 60 + i));
    }
    // The map dies with the harness, so the registration is withdrawn before controls drawn later
    // could write into it.
    ~PageHarness() { set_control_rects(nullptr); }
    TrackData& track() { return project.tracks[0]; }
    NoteData& note(size_t i) { return project.tracks[0].notes[i]; }

    void frame(int64_t step_ms = 16) {
        window.frame(
            [&](ui::Frame&) {
                // Runs once and is then cleared. It comes after the frame's input has been queued
                // and before the page draws, which lets a test change the project in the very
                // frame in which a key arrives.
                if (before_draw) before_draw();
                before_draw = nullptr;
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(width, 1800));
                // No padding puts the page's left edge at x = 0, as the position checks assume.
                // ImGui reads the padding at Begin, so it is popped right after and what is drawn
                // inside keeps the usual one.
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::PopStyleVar();
                // Names from earlier frames are dropped before drawing, so shows() answers for the
                // last frame alone. Without this a control that has disappeared would still be
                // found.
                rects.clear();
                // The context is built anew for each frame over the harness's own project and
                // selection. What the page does to `edited` and `status` lands in the harness
                // fields, where the tests read it.
                InspectorContext context{project, selection, push, edited, status, {}, 0};
                draw_inspector(state, context);
                ImGui::End();
            },
            step_ms);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A missing name fails the test but does not stop it: the caller gets an empty rectangle at
    // the origin instead of a read through the end iterator.
    ImRect rect(const std::string& name) {
        auto it = rects.find(name);
        EXPECT_NE(it, rects.end()) << name;
        return it == rects.end() ? ImRect() : it->second;
    }
    bool shows(const std::string& name) const { return rects.contains(name); }
    // Moving, pressing and releasing get a frame each, so the control is already hovered when the
    // press comes and is held for a frame before the release.
    void click_at(ImVec2 p) {
        window.move_pointer(p.x, p.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    void double_click_at(ImVec2 p) {
        window.move_pointer(p.x, p.y);
        frame(1000);  // far from any earlier click
        // These frames are 16 ms each, which keeps the second click well inside ImGui's
        // double-click time, while the 1000 ms step before them keeps an earlier click from being
        // counted as the first of the pair.
        for (int i = 0; i < 2; ++i) {
            window.click(p.x, p.y);
            frame();
            frame();
        }
    }
    // Press at `from`, move through `to` in steps (a frame each), release.
    void drag(ImVec2 from, std::initializer_list<ImVec2> to) {
        window.move_pointer(from.x, from.y);
        frame();
        window.press();
        frame();
        for (ImVec2 p : to) {
            window.move_pointer(p.x, p.y);
            frame();
        }
        window.release();
        frame();
    }
    // The point of a labelled slider's track at value v.
    ImVec2 slider_point(const std::string& label, double v, double lo, double hi) {
        // The usable track is inset by 6 points at both ends. On a track 212 points wide, 120 in
        // the range 0 to 500 lies 6 + 200 * 0.24 = 54 points from the left edge. lo and hi must be
        // the slider's own range, or the click lands on another value.
        const ImRect r = rect(label + " track");
        return ImVec2(r.Min.x + 6.0f + (r.GetWidth() - 12.0f) * static_cast<float>((v - lo) / (hi - lo)),
                      r.GetCenter().y);
    }
    // Replaces the field's whole text and leaves it being edited: no Enter is sent, so the caller
    // decides between applying and dropping it. Ctrl must be up before the text arrives, because
    // an ImGui text field takes no characters while it is held.
    void type_into(const std::string& name, const std::string& text) {
        const ImVec2 c = rect(name).GetCenter();
        click_at(c);
        window.key_down(SDLK_LCTRL, KMOD_LCTRL);
        window.key(SDLK_a, KMOD_LCTRL);  // select what is there
        frame();
        window.key_up(SDLK_LCTRL, KMOD_NONE);
        frame();
        window.text(text);
        frame();
    }
};

TEST(NotePage, ViewingWritesNothing) {
    // Stored values outside the sliders' ranges, and a selection reaching
    // past the notes, are shown as they can be; three frames push nothing.
    PageHarness h(InspectorTab::Note);
    // The sliders cover -100 to 100 % for strength, 0 to 500 ms for the glide and -200 to 200 ms
    // for the offset, so 1.5 (150 %), 900 and -500 all lie outside. A slider that wrote back the
    // value it can show would alter them here.
    h.note(1).style.strength = 1.5;
    h.note(1).style.glide_in_ms = 900;
    h.note(1).style.offset_ms = -500;
    h.note(1).style.vib_rate_hz = 0.5;
    h.note(1).style.vowels = {{"x", 9.0, 9.0}};
    const Project before = h.project;
    for (const std::set<size_t>& selection : {std::set<size_t>{1}, std::set<size_t>{1, 2, 9}, std::set<size_t>{}}) {
        h.selection = selection;
        h.frames(3);
    }
    EXPECT_TRUE(h.pushed.empty());
    EXPECT_FALSE(h.edited);
    // The tracks are compared as a whole as well, since a write that skipped both the push and the
    // `edited` flag would pass the two checks above.
    EXPECT_TRUE(h.project.tracks == before.tracks);
}

TEST(NotePage, WhatShowsForNoneOneAndSeveralNotes) {
    PageHarness h(InspectorTab::Note);
    h.frames(2);
    EXPECT_TRUE(h.shows("No note selected"));
    EXPECT_FALSE(h.shows("info Lyric"));
    EXPECT_FALSE(h.shows("How hard it is sung track"));
    h.selection = {1};
    h.frames(2);
    EXPECT_TRUE(h.shows("info Lyric"));
    EXPECT_TRUE(h.shows("phonemes"));
    EXPECT_TRUE(h.shows("Duration caption"));
    // "la" has two phonemes, so the strength block has the rows 0 and 1.
    EXPECT_TRUE(h.shows("Strength row 1"));
    EXPECT_TRUE(h.shows("How hard it is sung track"));
    EXPECT_TRUE(h.shows("Glide in (voice) track"));
    EXPECT_TRUE(h.shows("Offset track"));
    // The values sit one below the other, 6 apart, right of the captions.
    EXPECT_NEAR(h.rect("info Pitch").Min.y - h.rect("info Lyric").Max.y, 6.0f, 1.0f);
    EXPECT_GT(h.rect("info Pitch").Min.x, 20.0f);
    // Several notes: no facts, no phonemes.
    h.selection = {1, 2, 7};  // 7 is no note
    h.frames(2);
    // The count is of notes that exist: three indexes are selected, but 7 is past the four notes,
    // so the text says 2.
    EXPECT_TRUE(h.shows("2 notes selected. Changes below apply to all of them."));
    EXPECT_FALSE(h.shows("No note selected"));
    EXPECT_FALSE(h.shows("info Lyric"));
    EXPECT_FALSE(h.shows("phonemes"));
    EXPECT_TRUE(h.shows("How hard it is sung track"));
}

TEST(NotePage, ASinglePhonemeRowHasOnlyTheStrengthBlock) {
    PageHarness h(InspectorTab::Note);
    h.note(0) = NoteData::from_lyric("a", 0, 480, 60);
    // The test means something only if this lyric gives one phoneme; with two, the duration block
    // would rightly be there.
    ASSERT_EQ(list_syllable_phonemes(h.note(0)).size(), 1u);
    h.selection = {0};
    h.frames(2);
    EXPECT_FALSE(h.shows("Duration caption"));
    EXPECT_TRUE(h.shows("Strength caption"));
    EXPECT_TRUE(h.shows("Strength row 0"));
    EXPECT_FALSE(h.shows("Strength row 1"));
}

TEST(NotePage, StyleRowEditsEverySelectedNoteAndTheVoiceButtonClearsThem) {
    PageHarness h(InspectorTab::Note);
    // The two selected notes disagree: note 1 has its own glide and note 2 takes the voice's. The
    // row shows the first selected note, so its label has no "(voice)".
    h.note(1).style.glide_in_ms = 40;
    h.selection = {1, 2};
    h.frames(2);
    EXPECT_TRUE(h.shows("Glide in track"));  // the first note's own value
    EXPECT_FALSE(h.shows("Glide in (voice) track"));
    h.click_at(h.slider_point("Glide in", 120, 0, 500));
    EXPECT_EQ(h.note(1).style.glide_in_ms, std::optional<double>(120));
    EXPECT_EQ(h.note(2).style.glide_in_ms, std::optional<double>(120));
    EXPECT_FALSE(h.note(0).style.glide_in_ms.has_value());  // not selected
    ASSERT_EQ(h.pushed.size(), 1u);
    // The snapshot still holds 40, which proves the push came before the write. One push covers
    // both notes, so a single undo restores them together.
    EXPECT_EQ(h.pushed[0].tracks[0].notes[1].style.glide_in_ms, std::optional<double>(40));  // before the edit
    EXPECT_TRUE(h.edited);
    h.click_at(h.rect("Use the voice's transition").GetCenter());
    EXPECT_FALSE(h.note(1).style.glide_in_ms.has_value());
    EXPECT_FALSE(h.note(2).style.glide_in_ms.has_value());
    EXPECT_EQ(h.pushed.size(), 2u);
    // The row worked out its label before the button below it cleared the values, so the "(voice)"
    // label is looked for a frame later.
    h.frame();
    EXPECT_TRUE(h.shows("Glide in (voice) track"));
    // With nothing set the button is disabled: a click pushes nothing.
    h.click_at(h.rect("Use the voice's transition").GetCenter());
    EXPECT_EQ(h.pushed.size(), 2u);
}

TEST(NotePage, ADragThatSetsAVoiceValueKeepsGoingAndPushesOnce) {
    // The row's label changes from "Glide in (voice)" to "Glide in" on the
    // drag's first frame; the drag must carry on to where it is released.
    PageHarness h(InspectorTab::Note);
    h.selection = {0, 3};
    h.frames(2);
    // All three points are taken before the drag, because the name "Glide in (voice) track" is
    // gone from the map once the first value is set. ImGui tells controls apart by id; an id made
    // from the visible label would change with it and end the drag.
    const ImVec2 a = h.slider_point("Glide in (voice)", 100, 0, 500);
    const ImVec2 b = h.slider_point("Glide in (voice)", 250, 0, 500);
    const ImVec2 c = h.slider_point("Glide in (voice)", 400, 0, 500);
    h.drag(a, {b, c});
    // Where it was released (to the point's pixel).
    ASSERT_TRUE(h.note(0).style.glide_in_ms.has_value());
    EXPECT_NEAR(*h.note(0).style.glide_in_ms, 400, 1.0);
    EXPECT_EQ(h.note(3).style.glide_in_ms, h.note(0).style.glide_in_ms);
    EXPECT_EQ(h.pushed.size(), 1u);
}

TEST(NotePage, StrengthAndOffsetWriteEverySelectedNote) {
    PageHarness h(InspectorTab::Note);
    h.selection = {0, 2};
    h.frames(2);
    h.click_at(h.slider_point("How hard it is sung", 50, -100, 100));
    // The slider works in percent and the note stores a fraction, so 50 becomes 0.5. The offset
    // below is stored in the milliseconds shown.
    EXPECT_DOUBLE_EQ(h.note(0).style.strength, 0.5);
    EXPECT_DOUBLE_EQ(h.note(2).style.strength, 0.5);
    EXPECT_DOUBLE_EQ(h.note(1).style.strength, 0.0);
    h.click_at(h.slider_point("Offset", -100, -200, 200));
    EXPECT_DOUBLE_EQ(h.note(0).style.offset_ms, -100);
    EXPECT_DOUBLE_EQ(h.note(2).style.offset_ms, -100);
    EXPECT_EQ(h.pushed.size(), 2u);
}

TEST(NotePage, VibratoBoxTicksAllAndHidesTheRowsWhileOff) {
    PageHarness h(InspectorTab::Note);
    h.note(1).vibrato = false;
    h.selection = {0, 1, 2};
    h.frames(2);
    // One note without vibrato is enough for the box to count as off and for the rows to be
    // hidden, although notes 0 and 2 have it on.
    EXPECT_FALSE(h.shows("Depth track"));
    EXPECT_FALSE(h.shows("Use the voice's vibrato"));
    const ImRect box = h.rect("Vibrato on this note");
    h.click_at(ImVec2(box.Min.x + 8.0f, box.GetCenter().y));
    // The click sets every selected note to the same state instead of flipping each: flipping
    // would have turned notes 0 and 2 off. The second click finds them all on and clears them all.
    for (size_t i : {0, 1, 2}) EXPECT_TRUE(h.note(i).vibrato) << i;
    EXPECT_EQ(h.pushed.size(), 1u);
    h.frame();
    EXPECT_TRUE(h.shows("Depth (voice) track"));
    EXPECT_TRUE(h.shows("Fade out (voice) track"));
    h.click_at(ImVec2(box.Min.x + 8.0f, box.GetCenter().y));
    for (size_t i : {0, 1, 2}) EXPECT_FALSE(h.note(i).vibrato) << i;
    EXPECT_TRUE(h.note(3).vibrato);  // not selected
}

TEST(NotePage, PhonemeRowsSetFactorsAndTheResetClearsThem) {
    PageHarness h(InspectorTab::Note);
    h.selection = {1};
    h.frames(2);
    EXPECT_FALSE(h.shows("All back to 100 %"));
    // A quarter of the Duration track of the consonant: 55 %, pushed once
    // however many frames the drag lasts.
    const ImRect row = h.rect("Duration row 0");  // the row's track
    EXPECT_NEAR(row.Min.x, 30.0f, 0.5f);          // right of the 30-point label cell
    EXPECT_EQ(row.GetHeight(), 24.0f);
    auto at = [&](double t) {
        return ImVec2(row.Min.x + 6.0f + (row.GetWidth() - 12.0f) * static_cast<float>(t), row.GetCenter().y);
    };
    // The middle of the track stands for 100 % and the left half runs from 10 to 100, so a quarter
    // of the way is 10 + 0.5 * 90 = 55 %. The press at 0.4 and the step at 0.3 pass through other
    // values, which must not add pushes.
    h.drag(at(0.4), {at(0.3), at(0.25)});
    ASSERT_EQ(h.note(1).style.phonemes.size(), 1u);
    EXPECT_DOUBLE_EQ(h.note(1).style.phonemes[0].len, 0.55);
    EXPECT_DOUBLE_EQ(h.note(1).style.phonemes[0].strength, 1.0);
    EXPECT_EQ(h.pushed.size(), 1u);
    // The consonant's strength goes down to 0; a double-click gives 100.
    const ImRect srow = h.rect("Strength row 0");
    // 2 points from the edge is still inside the 6-point inset, so the position is held to the low
    // end, which for strength is 0.
    const ImVec2 zero(srow.Min.x + 2.0f, srow.GetCenter().y);
    h.click_at(zero);
    EXPECT_DOUBLE_EQ(h.note(1).style.phonemes[0].strength, 0.0);
    EXPECT_DOUBLE_EQ(h.note(1).style.phonemes[0].len, 0.55);  // the other factor kept
    // The first click of the pair may set a value of its own near the low end; the second must
    // still bring the default, 100 %.
    h.double_click_at(ImVec2(srow.Min.x + 20.0f, srow.GetCenter().y));
    EXPECT_DOUBLE_EQ(h.note(1).style.phonemes[0].strength, 1.0);
    h.frame();
    // The strength is back at 1.0, but the duration is still 0.55, and one factor away from 100 %
    // is enough for the button to be there.
    ASSERT_TRUE(h.shows("All back to 100 %"));
    // The count is taken here because only the push of the reset matters now, not how many the
    // double-click made.
    const size_t pushes = h.pushed.size();
    h.click_at(h.rect("All back to 100 %").GetCenter());
    EXPECT_TRUE(h.note(1).style.phonemes.empty());
    EXPECT_TRUE(h.note(1).style.vowels.empty());
    EXPECT_EQ(h.pushed.size(), pushes + 1);
}

TEST(NotePage, TypedPhonemes) {
    PageHarness h(InspectorTab::Note);
    h.selection = {1};
    h.frames(2);
    const NoteData original = h.note(1);
    // Escape drops the typed text.
    h.type_into("phonemes", "k AO l");
    // The typed text lives in the inspector's state and not in the note until it is applied, which
    // is why Escape can drop it without an undo step.
    ASSERT_TRUE(h.state.phoneme_draft.has_value());
    EXPECT_EQ(h.state.phoneme_draft->text, "k AO l");
    h.window.key(SDLK_ESCAPE);
    h.frames(2);
    EXPECT_FALSE(h.state.phoneme_draft.has_value());
    EXPECT_TRUE(h.note(1) == original);
    EXPECT_TRUE(h.pushed.empty());
    // No vowel: refused, said in the status line, nothing written.
    h.type_into("phonemes", "k l");
    h.window.key(SDLK_RETURN);
    h.frames(2);
    EXPECT_EQ(h.status, "Phonemes not changed: phonemes need at least one vowel");
    EXPECT_TRUE(h.note(1) == original);
    EXPECT_TRUE(h.pushed.empty());
    EXPECT_FALSE(h.state.phoneme_draft.has_value());
    // Accepted: one undo step, the note's phonemes typed by hand.
    h.type_into("phonemes", "  k AO l ");
    h.window.key(SDLK_RETURN);
    h.frames(2);
    EXPECT_EQ(h.pushed.size(), 1u);
    EXPECT_TRUE(h.note(1).ph_manual);
    // The spaces around the typed text are not kept: the note's phonemes read back as "k AO l".
    EXPECT_EQ(note_phoneme_text(h.note(1)), "k AO l");
    EXPECT_TRUE(h.edited);
    // The same text again changes nothing.
    h.type_into("phonemes", "k AO l");
    h.window.key(SDLK_RETURN);
    h.frames(2);
    // Applying text equal to what the note already has must not leave an undo step that changes
    // nothing.
    EXPECT_EQ(h.pushed.size(), 1u);
    // Empty: back to the lyric's own.
    h.type_into("phonemes", " ");
    // A lone space counts as empty. That clears ph_manual and derives the syllables from the lyric
    // again, and since it changes the note it is an undo step of its own.
    h.window.key(SDLK_RETURN);
    h.frames(2);
    EXPECT_EQ(h.pushed.size(), 2u);
    EXPECT_FALSE(h.note(1).ph_manual);
    EXPECT_EQ(h.note(1).syls, original.syls);
}

TEST(NotePage, AClickElsewhereAppliesTheTypedText) {
    PageHarness h(InspectorTab::Note);
    h.selection = {2};
    h.frames(2);
    h.type_into("phonemes", "s AO");
    // The point is inside the 320 by 1800 panel but on no control, so the field just loses the
    // focus. Losing it applies the text as Enter does; only Escape throws it away.
    h.click_at(ImVec2(300, 1700));  // empty panel
    EXPECT_EQ(note_phoneme_text(h.note(2)), "s AO");
    EXPECT_EQ(h.pushed.size(), 1u);
    EXPECT_FALSE(h.state.phoneme_draft.has_value());
}

TEST(NotePage, ADraftWhoseNoteIsGoneEndsUnwritten) {
    // The typed text was for note 1 (or track 0); an undo or a delete in the
    // frame in which Enter arrives leaves another note at that index, or no
    // track: nothing is written anywhere and the field is no longer typed in.
    const struct {
        const char* what;
        std::function<void(Project&)> change;
    } cases[] = {
        {"note deleted", [](Project& p) { p.tracks[0].notes.erase(p.tracks[0].notes.begin() + 1); }},
        {"notes replaced by an undo",
         [](Project& p) {
             // The number of notes, their lyrics and the selected index all stay the same and only
             // the start moves by 1920 ticks. A check of the index alone would accept this note
             // and write to it.
             for (NoteData& n : p.tracks[0].notes) n.tick += 1920;
         }},
        {"track gone", [](Project& p) { p.tracks.clear(); }},
    };
    for (const auto& c : cases) {
        PageHarness h(InspectorTab::Note);
        h.selection = {1};
        h.frames(2);
        h.type_into("phonemes", "k AO l");
        ASSERT_TRUE(h.state.phoneme_draft.has_value()) << c.what;
        // The change is made on a copy and put in place by before_draw, so the harness stays as it
        // is until the frame that handles Enter. `expected` keeps the changed project apart, to
        // show that the page added nothing to it.
        Project changed = h.project;
        c.change(changed);
        const Project expected = changed;
        h.before_draw = [&] { h.project = changed; };
        h.window.key(SDLK_RETURN);
        h.frames(3);
        EXPECT_FALSE(h.state.phoneme_draft.has_value()) << c.what;
        EXPECT_TRUE(h.pushed.empty()) << c.what;
        // The tracks are compared as a list because the last case leaves none, so track() and
        // note() must not be called here.
        EXPECT_TRUE(h.project.tracks == expected.tracks) << c.what;
        EXPECT_FALSE(h.edited) << c.what;
    }
}

TEST(NotePage, SeveralSelectedNotesEndTheDraft) {
    PageHarness h(InspectorTab::Note);
    h.selection = {1};
    h.frames(2);
    h.type_into("phonemes", "k AO l");
    ASSERT_TRUE(h.state.phoneme_draft.has_value());
    // The draft belongs to one note. With two selected there is no phoneme field to finish it in,
    // so it ends within one frame and, unlike after a click elsewhere, is not applied.
    h.selection = {1, 2};
    h.frame();
    EXPECT_FALSE(h.state.phoneme_draft.has_value());
    h.frames(2);
    EXPECT_TRUE(h.pushed.empty());
}

TEST(NotePage, AClosedSectionStaysClosedOnEveryNote) {
    PageHarness h(InspectorTab::Note);
    h.selection = {1};
    h.frames(2);
    ASSERT_TRUE(h.shows("How hard it is sung track"));
    h.click_at(h.rect("section Strength").GetCenter());
    EXPECT_FALSE(h.shows("How hard it is sung track"));
    EXPECT_TRUE(h.shows("Offset track"));  // the other sections stay open
    // Whether a section is open goes with the section and not with the note, so it must hold for
    // another single note and for a selection of several.
    for (const std::set<size_t>& selection : {std::set<size_t>{2}, std::set<size_t>{0, 3}}) {
        h.selection = selection;
        h.frames(2);
        EXPECT_FALSE(h.shows("How hard it is sung track"));
    }
    h.click_at(h.rect("section Strength").GetCenter());
    EXPECT_TRUE(h.shows("How hard it is sung track"));
    EXPECT_TRUE(h.pushed.empty());
}

TEST(ExpressionPage, SlidersAndResetOnTheTrack) {
    PageHarness h(InspectorTab::Expression);
    // Shown clamped, but the stored 30 must survive both the plain viewing and a change to another
    // field; only the reset clears it.
    h.track().expr.loudness_db = 30;  // beyond the slider: shown at its end, kept
    h.frames(3);
    EXPECT_TRUE(h.pushed.empty());
    EXPECT_EQ(h.track().expr.loudness_db, 30);
    EXPECT_FALSE(h.shows("Group: Chorus"));
    h.click_at(h.slider_point("Tension", 0.5, -1, 1));
    EXPECT_DOUBLE_EQ(h.track().expr.tension, 0.5);
    EXPECT_EQ(h.track().expr.loudness_db, 30);  // only the moved field
    EXPECT_EQ(h.pushed.size(), 1u);
    h.click_at(h.slider_point("Vibrato amount", 2, 0, 2));
    EXPECT_DOUBLE_EQ(h.track().expr.vibrato, 2.0);
    h.click_at(h.rect("Reset expression").GetCenter());
    EXPECT_TRUE(h.track().expr == Expr{});
    // One push each for the tension, the vibrato and the reset.
    EXPECT_EQ(h.pushed.size(), 3u);
    // Neutral: a reset pushes nothing and leaves `edited` as it was.
    h.edited = false;
    h.click_at(h.rect("Reset expression").GetCenter());
    EXPECT_EQ(h.pushed.size(), 3u);
    EXPECT_FALSE(h.edited);
}

TEST(ExpressionPage, TheGroupRowSwitchesWhatIsEdited) {
    PageHarness h(InspectorTab::Expression);
    // The id is 4 and the position 0, so the edits below are looked up by position while the notes
    // refer to the group by id.
    h.track().groups = {Group{4, "Chorus", {}}};
    h.note(1).group = 4;
    h.note(2).group = 4;
    h.selection = {1, 2};
    h.frames(2);
    ASSERT_TRUE(h.shows("Group: Chorus"));
    h.click_at(h.rect("Group: Chorus").GetCenter());
    EXPECT_TRUE(h.state.expr_edit_group);
    h.click_at(h.slider_point("Breathiness", -0.5, -1, 1));
    EXPECT_DOUBLE_EQ(h.track().groups[0].expr.breathiness, -0.5);
    EXPECT_DOUBLE_EQ(h.track().expr.breathiness, 0.0);
    // Without the row (a note outside the group) the track is edited, and
    // the choice is kept for when the row comes back.
    h.selection = {0, 1};
    h.frames(2);
    EXPECT_FALSE(h.shows("Group: Chorus"));
    h.click_at(h.slider_point("Breathiness", 0.25, -1, 1));
    EXPECT_DOUBLE_EQ(h.track().expr.breathiness, 0.25);
    EXPECT_DOUBLE_EQ(h.track().groups[0].expr.breathiness, -0.5);
    EXPECT_TRUE(h.state.expr_edit_group);
    // Note 2 alone is in Chorus, so the row is back with the group still chosen. The reset clears
    // the group's -0.5 and leaves the track's 0.25.
    h.selection = {2};
    h.frames(2);
    h.click_at(h.rect("Reset expression").GetCenter());
    EXPECT_TRUE(h.track().groups[0].expr == Expr{});
    EXPECT_DOUBLE_EQ(h.track().expr.breathiness, 0.25);
    h.click_at(h.rect("Whole track").GetCenter());
    EXPECT_FALSE(h.state.expr_edit_group);
}

TEST(TuningPage, EachSliderWritesOnlyItsOwnField) {
    PageHarness h(InspectorTab::Tuning);
    // 150 cents and 30 semitones are past the slider ends of 100 and 24. Moving one slider must
    // not clamp the other's field on the way.
    h.project.pitch_shift = 150;  // stored beyond the slider
    h.project.key_shift = 30;
    h.frames(3);
    EXPECT_TRUE(h.pushed.empty());
    EXPECT_FALSE(h.edited);
    h.click_at(h.slider_point("Key shift", 12, -24, 24));
    EXPECT_EQ(h.project.key_shift, 12);
    EXPECT_EQ(h.project.pitch_shift, 150);
    EXPECT_EQ(h.pushed.size(), 1u);
    // Put beyond its range again, so that the click on the other slider would reveal a key shift
    // that is written back clamped.
    h.project.key_shift = 30;
    h.click_at(h.slider_point("Pitch shift", -50, -100, 100));
    EXPECT_EQ(h.project.pitch_shift, -50);
    EXPECT_EQ(h.project.key_shift, 30);
    EXPECT_EQ(h.pushed.size(), 2u);
    EXPECT_TRUE(h.edited);
}

TEST(TuningPage, ResetOnlyWhenShifted) {
    PageHarness h(InspectorTab::Tuning);
    h.frames(2);
    // With both shifts at 0 there is nothing to reset, so the click must leave neither an undo
    // step nor the edited flag.
    h.click_at(h.rect("Reset tuning").GetCenter());
    EXPECT_TRUE(h.pushed.empty());
    EXPECT_FALSE(h.edited);
    h.project.pitch_shift = -20;
    h.click_at(h.rect("Reset tuning").GetCenter());
    EXPECT_EQ(h.pushed.size(), 1u);
    EXPECT_EQ(h.pushed[0].pitch_shift, -20);
    EXPECT_EQ(h.project.pitch_shift, 0);
    EXPECT_EQ(h.project.key_shift, 0);
    EXPECT_TRUE(h.edited);
}

// ------------------------------------------------------------ frame and blocks

TEST(InspectorTabs, SettingsBecomesActiveOnce) {
    ui::HeadlessWindow window({400, 600});
    ControlRects rects;
    set_control_rects(&rects);
    InspectorState state;
    std::vector<bool> returned;
    // Draws one frame of a strip as high as the window and notes what inspector_tabs returned in
    // it, so that a click can be judged over several frames.
    auto frame = [&] {
        window.frame([&](ui::Frame& f) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(44, 600));
            ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
            returned.push_back(inspector_tabs(f, state));
            ImGui::End();
        });
    };
    // Clicks a tab and counts the frames that returned true. The last, extra frame is there to
    // catch a result that is repeated while the tab merely stays active.
    auto click = [&](const std::string& tab) {
        returned.clear();
        const ImVec2 c = rects.at("tab " + tab).GetCenter();
        window.move_pointer(c.x, c.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
        frame();
        return std::count(returned.begin(), returned.end(), true);
    };
    frame();
    frame();
    EXPECT_GT(rects.at("tab Settings").Min.y, 500.0f);  // at the bottom
    EXPECT_EQ(click("Settings"), 1);
    EXPECT_EQ(state.inspector_tab, InspectorTab::Settings);
    // Settings is already active, so clicking it again reports nothing. The true result marks the
    // change to Settings, not the click, and the other tabs never give it in this test.
    EXPECT_EQ(click("Settings"), 0);
    EXPECT_EQ(click("Note"), 0);
    EXPECT_EQ(state.inspector_tab, InspectorTab::Note);
    // `rects` is local to the test, so the registration has to end before it goes out of scope.
    set_control_rects(nullptr);
}

// One setting_row 10/100/300 in a 300-point panel.
struct RowHarness {
    ui::HeadlessWindow window{{800, 400}};
    ControlRects rects;
    double value;
    double min, max, def;
    std::vector<SliderResult> results;
    // Takes the start value, the two ends and the default, in that order, and registers the map;
    // the destructor withdraws it again.
    RowHarness(double v, double lo, double hi, double d) : value(v), min(lo), max(hi), def(d) {
        set_control_rects(&rects);
    }
    ~RowHarness() { set_control_rects(nullptr); }
    void frame(int64_t step_ms = 16) {
        window.frame(
            [&](ui::Frame&) {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(300, 100));
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::PopStyleVar();
                const SliderResult r = setting_row("aa", 30, FontFamily::Monospace, 13, value, min, max, def);
                note_control("row");
                // The row does not store anything itself: it returns the new value and the caller
                // writes it back, or the next frame would show the old one again. Each frame's
                // result is kept, changed or not, so the tests can search them.
                if (r.changed) value = r.value;
                results.push_back(r);
                ImGui::End();
            },
            step_ms);
    }
    // Tells whether an edit began and changed the value within a single frame, as typing does. A
    // caller that takes its undo snapshot on `started` and writes on `changed` must therefore
    // handle `started` first.
    bool any_started_and_changed_together() const {
        for (const SliderResult& r : results)
            if (r.started && r.changed) return true;
        return false;
    }
};

TEST(SettingRowInWindow, MiddleDoubleClickAndTyping) {
    RowHarness h(150, 10, 300, 100);
    h.frame();
    h.frame();
    const ImRect row = h.rects.at("row");  // the track
    const ImVec2 middle(row.GetCenter().x, row.GetCenter().y);
    h.window.click(middle.x, middle.y);
    h.frame();
    h.frame();
    // The middle of the track is the default and not the mean of the ends: for 10 to 300 it gives
    // 100, where an even scale would give 155.
    EXPECT_EQ(h.value, 100);
    // A double-click gives the default wherever it lands.
    h.value = 250;
    const ImVec2 near_end(row.Max.x - 4.0f, row.GetCenter().y);
    h.window.move_pointer(near_end.x, near_end.y);
    h.frame();
    // The click at the middle was too far away for ImGui to take it as the first of this pair. The
    // first click here lands in the inset at the high end, and the second replaces whatever it set
    // with the default.
    for (int i = 0; i < 2; ++i) {
        h.window.click(near_end.x, near_end.y);
        h.frame();
        h.frame();
    }
    EXPECT_EQ(h.value, 100);
    // Typing 250 into the number box starts and changes in one frame.
    h.results.clear();
    const ImVec2 box(300.0f - 26.0f, row.GetCenter().y);
    // A Ctrl-click turns the number box into a text field. Ctrl is let go before the digits are
    // sent, as the field takes no characters while it is down.
    h.window.key_down(SDLK_LCTRL, KMOD_LCTRL);
    h.window.click(box.x, box.y);
    h.frame();
    h.frame();
    h.window.key_up(SDLK_LCTRL, KMOD_NONE);
    h.frame();
    h.window.text("250");
    h.frame();
    h.window.key(SDLK_RETURN);
    h.frame();
    h.frame();
    EXPECT_EQ(h.value, 250);
    EXPECT_TRUE(h.any_started_and_changed_together());
}

TEST(SettingRowInWindow, AZeroDefaultSnapsBelowTwo) {
    RowHarness h(50, 0, 100, 0);
    h.frame();
    h.frame();
    const ImRect row = h.rects.at("row");  // the track
    // Returns only the x position. The default sits at the low end here, so the scale is even from
    // 0 to 100, within the 6-point insets.
    auto at = [&](double v) { return row.Min.x + 6.0f + (row.GetWidth() - 12.0f) * static_cast<float>(v / 100.0); };
    h.window.click(at(1.2), row.GetCenter().y);
    h.frame();
    h.frame();
    EXPECT_EQ(h.value, 0);
    // 1.2 and 3 lie only a few points apart, so without the pause ImGui would pair the two clicks
    // and the row would go to its default, 0, instead of 3.
    h.frame(1000);  // not a double-click
    h.window.click(at(3), row.GetCenter().y);
    h.frame();
    h.frame();
    EXPECT_EQ(h.value, 3);
}

TEST(SectionHeaderInWindow, AClickClosesInThatFrameAndItStaysClosed) {
    ui::HeadlessWindow window({800, 400});
    ControlRects rects;
    set_control_rects(&rects);
    std::vector<std::pair<bool, bool>> open;  // (Strength, Timing) per frame
    auto frame = [&] {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            ImGui::Begin("sections", nullptr, ImGuiWindowFlags_NoDecoration);
            // Both headers share the first argument and differ in their title, so closing one must
            // leave the other open.
            const bool a = section_header("note", "Strength");
            const bool b = section_header("note", "Timing");
            open.emplace_back(a, b);
            ImGui::End();
        });
    };
    frame();
    frame();
    EXPECT_EQ(open.back(), std::make_pair(true, true));  // never toggled: open
    EXPECT_EQ(rects.at("section Strength").GetHeight(), 28.0f);
    const ImVec2 c = rects.at("section Strength").GetCenter();
    window.move_pointer(c.x, c.y);
    frame();
    // From here open[0] belongs to the press and open[1] to the release. Checking open[1] shows
    // that the header returns the new state in the same frame, so the section's content is not
    // drawn once more after the click.
    open.clear();
    window.press();
    frame();
    window.release();
    frame();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1], std::make_pair(false, true));  // closed in the frame of the click
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(open.back(), std::make_pair(false, true));
    set_control_rects(nullptr);
}

// The Note page of the whole editor: each section title tells accessibility
// tools its title and whether the section is open, and a click on it says so.
TEST(SectionHeaderInWindow, TellsAccessibilityItsTitleAndOpenState) {
    App app = shell_test::quiet_app();
    // The page shows its full set of sections for one selected note, so the project gets exactly
    // one and the selection names it.
    app.project.tracks[0].notes = {shell_test::note_at(0, 480)};
    app.selected_notes = {0};
    app.inspector_state.inspector_tab = InspectorTab::Note;
    ui::HeadlessWindow window;
    shell_test::TestUser user(window, [&](ui::Frame& f) { app.update(f); });
    user.settle();
    for (const char* title : {"Phonemes", "Language", "Strength", "Transition", "Vibrato", "Timing"}) {
        const std::optional<ui::AccessNode> node = user.find(title);
        ASSERT_TRUE(node) << title;
        EXPECT_EQ(node->role, ui::AccessRole::Button) << title;
        // The open state is passed on as `selected`: true while the section is open, false once it
        // is closed.
        EXPECT_TRUE(node->selected) << title << " is open";
    }
    user.click("Strength");
    // The node is looked up again because the one found before the click describes the earlier
    // frame, and it is checked first because reading an empty optional is undefined.
    ASSERT_TRUE(user.find("Strength"));
    EXPECT_FALSE(user.find("Strength")->selected);
    EXPECT_TRUE(user.find("Timing")->selected);
}

TEST(LabeledSliderInWindow, TheNumberFieldTypesToTheNearestBoundAndDragsAcrossTheRange) {
    ui::HeadlessWindow window({900, 400});
    ControlRects rects;
    set_control_rects(&rects);
    double value = 0.25;
    std::vector<SliderResult> results;
    // Draws the slider for the range 0 to 1 with two decimals and writes a changed value back, as
    // its caller must.
    auto frame = [&] {
        window.frame([&](ui::Frame&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(312, 200));
            ImGui::Begin("slider", nullptr, ImGuiWindowFlags_NoDecoration);
            const SliderResult r = labeled_slider("Amount", std::nullopt, value, {0.0, 1.0}, 2, "");
            if (r.changed) value = r.value;
            results.push_back(r);
            ImGui::End();
        });
    };
    frame();
    frame();
    const ImVec2 field = rects.at("Amount field").GetCenter();
    window.key_down(SDLK_LCTRL, KMOD_LCTRL);
    window.click(field.x, field.y);
    frame();
    frame();
    window.key_up(SDLK_LCTRL, KMOD_NONE);
    frame();
    // Cleared after the Ctrl-click that opened the field, so that only the typing and Enter are
    // judged.
    results.clear();
    window.text("5");
    frame();
    window.key(SDLK_RETURN);
    frame();
    frame();
    // 5 is above the range and is held to the nearest end instead of being refused, which would
    // have left 0.25.
    EXPECT_EQ(value, 1.0);
    bool together = false;
    for (const SliderResult& r : results) together |= r.started && r.changed;
    EXPECT_TRUE(together);
    // 400 points of drag from the low end reach the high end.
    value = 0.0;
    frame();
    for (int i = 0; i < 60; ++i) frame();  // not a double-click with the click above
    results.clear();
    window.move_pointer(field.x, field.y);
    frame();
    window.press();
    frame();
    // Eight steps of 50 points make 400, and 400 points cover the whole range, so a point is worth
    // 0.0025. The tolerance of 0.0251 allows for about 10 points lost before the drag begins.
    for (int step = 1; step <= 8; ++step) {
        window.move_pointer(field.x + 50.0f * static_cast<float>(step), field.y);
        frame();
    }
    window.release();
    frame();
    EXPECT_NEAR(value, 1.0, 0.0251);  // the drag threshold eats a few points
    int starts = 0;
    for (const SliderResult& r : results) starts += r.started;
    // The value changes over many frames, but `started` comes once for the whole drag, which is
    // what keeps a gesture to a single undo step.
    EXPECT_EQ(starts, 1);
    set_control_rects(nullptr);
}

}  // namespace
