// The voice windows and Insert lyrics in headless frames and through their
// answers: what the inspector's voice requests open, Save as my voice (the
// stored voice is what the track sang, blend included), the lyric count and
// the insert's undo step, and every request of My voices with its texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app_for_tests.h"
#include "dialogs/insert_lyrics.h"
#include "fake_file_dialogs.h"
#include "inspector/blocks.h"
#include "model/track_voice.h"
#include "roll/note_command.h"
#include "roll/noteops.h"
#include "shell/transport.h"
#include "ui/headless.h"
#include "voices/voice_library.h"

namespace fs = std::filesystem;
using shell_test::FakeFileDialogs;
using shell_test::note_at;
using Kind = VoicesRequest::Kind;

namespace {

// Binary mode keeps the bytes as stored, so copies can be compared exactly. A file that cannot be
// opened reads as an empty string, which then fails the comparison instead of stopping the test.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary folder and an App that runs in a headless window. Controls
// record their rectangles by name, so a test finds a button by name, clicks its centre and then
// checks the App's state, the status text or the files in the library.
class VoiceDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tessaryn-voicedlg-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        // Set before quiet_app() runs, so that the App starts with the voice library inside the
        // temporary folder. The 1 replaces a value left by an earlier test, such as the one that
        // points APPDATA at a plain file.
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
        app = shell_test::quiet_app();
        // File dialogs go to the fixture's fake, which takes its answers from a queue and keeps
        // the requests for checking.
        app.services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs; };
        set_control_rects(&rects);
    }
    void TearDown() override {
        // The UI holds a plain pointer to this fixture's map, so it has to be taken back before
        // the fixture is destroyed.
        set_control_rects(nullptr);
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The result is dereferenced unchecked, so APPDATA has to be set first. The folder itself need
    // not exist yet: some tests check that it was not created.
    fs::path library() { return *voice_library::voices_folder(); }
    // A voice written into the library, then the App's list read again.
    fs::path add_voice(const std::string& name, const std::string& description = "",
                       std::optional<std::string> base = std::nullopt) {
        // A base has to be the name of an existing preset, because the lookup is dereferenced
        // without a check. The voice then also takes that preset's values.
        VoiceProfile p = base ? *preset_profile(*base) : VoiceProfile::default_profile();
        VoiceFile file = VoiceFile::create(p, std::nullopt, "", description).with_base(base);
        auto written = voice_library::save_new_voice(file, name);
        // The failure is recorded but does not stop the test; the caller then gets an empty path
        // from value_or.
        EXPECT_TRUE(written) << written.error();
        app.library_voices = voice_library::scan_voice_library(library());
        return written.value_or(fs::path());
    }
    // Counts every entry in the folder, so a leftover temporary file would show up here too. A
    // folder that does not exist sets the error code and counts as 0.
    size_t library_files() {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(library(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    // Looked up at each call. Call it again after a save or an undo instead of keeping a reference
    // from before.
    TrackData& track() { return app.project.tracks[app.current_track]; }

    void frame() {
        window.frame([&](ui::Frame& f) { app.update(f); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The controls of one fresh frame only.
    void fresh_frame() {
        // Rectangles pile up from frame to frame, so a control that is gone keeps its old entry
        // until the map is cleared. A check that something is not shown needs this call first.
        rects.clear();
        frame();
    }
    // Reads the map as it stands; the answer is about the current screen only after fresh_frame().
    bool shown(const std::string& name) const { return rects.contains(name); }
    // Two frames first: a window that fits its content settles its size and
    // place a frame after the content changed.
    void click(const std::string& name) {
        frames(2);
        auto it = rects.find(name);
        // An ASSERT leaves only this helper. The calling test goes on after the failure, so later
        // failures in the same test may just follow from this one.
        ASSERT_NE(it, rects.end()) << "no control " << name;
        const ImVec2 c = it->second.GetCenter();
        // Move, press and release each get their own frame: the UI has to see the pointer over the
        // control before the button goes down, and the release in a later frame. The last two
        // frames let the answer take effect and the window settle.
        window.move_pointer(c.x, c.y);
        frame();
        window.press();
        frame();
        window.release();
        frames(2);
    }
    void click_backdrop() {
        // A point near the top left corner of the 1440 by 900 window. It works only as long as no
        // dialog reaches that far.
        window.move_pointer(4, 4);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }

    fs::path root_;
    App app;
    FakeFileDialogs dialogs;
    // Filled by the UI while frames are drawn, through the pointer that SetUp registers.
    ControlRects rects;
    ui::HeadlessWindow window{{1440, 900}};
};

// ---------------------------------------------------------------- Insert lyrics

TEST(InsertLyricsCount, FollowsTheSyllableSplit) {
    struct Case {
        const char* text;
        const char* label;
    };
    // Only a count of 1 takes the singular; 0 is "0 lyrics". Runs of blanks and line breaks
    // separate once and give no empty lyric at the ends, so " twin  kle\nlit " is twin, kle and
    // lit. The Japanese texts are spelled as UTF-8 bytes, so they do not depend on the source
    // file's encoding.
    const Case cases[] = {
        {"", "0 lyrics"},
        {" \n  ", "0 lyrics"},
        {"la", "1 lyric"},
        {" twin  kle\nlit ", "3 lyrics"},
        {"\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", "3 lyrics"},              // さくら
        {"\xE3\x81\x8D\xE3\x82\x83\xE3\x82\x8A\xE3\x83\xBC", "3 lyrics"},  // きゃりー: small ゃ joins き, ー is its own
        {"\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\xA1\xE3\x83\xB3", "4 lyrics"},  // ラーメン
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "1 lyric"},                           // 東京: not kana, one word
        {"sakura\xE3\x81\x95", "1 lyric"},                                 // a mixed word is one lyric
    };
    for (const Case& c : cases)
        EXPECT_EQ(lyric_count_label(noteops::split_lyric_syllables(c.text).size()), c.label) << c.text;
}

// Goes the whole way a user does: the command opens the window, typing fills it and the button
// inserts. The third note is not selected and has to keep its "la".
TEST_F(VoiceDialogsTest, InsertLyricsTypedAndInsertedIsOneUndoStep) {
    track().notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480)};
    app.selected_notes = {0, 1};
    app.run_note_command(NoteCommand{NoteCommandTag::InsertLyrics});
    // The optional is the open state: an empty string means open with no text, no value means
    // closed.
    ASSERT_EQ(app.insert_lyrics_dialog, std::string());
    frames(3);
    // The field holds the keyboard: typing goes into it without a click.
    window.text("twin kle");
    frames(2);
    EXPECT_EQ(app.insert_lyrics_dialog, "twin kle");
    click("lyrics Insert");
    EXPECT_FALSE(app.insert_lyrics_dialog);
    EXPECT_EQ(track().notes[0].lyric, "twin");
    EXPECT_EQ(track().notes[1].lyric, "kle");
    EXPECT_EQ(track().notes[2].lyric, "la");
    // Two notes changed, yet there is one step, so a single undo brings both lyrics back.
    EXPECT_EQ(app.undo_history.undo.size(), 1u);
    EXPECT_TRUE(app.changed);
    EXPECT_EQ(app.status_text, "Filled 2 notes");
    app.undo();
    EXPECT_EQ(track().notes[0].lyric, "la");
    // Reopened, it starts empty.
    app.selected_notes = {0};
    app.run_note_command(NoteCommand{NoteCommandTag::InsertLyrics});
    EXPECT_EQ(app.insert_lyrics_dialog, std::string());
}

TEST_F(VoiceDialogsTest, InsertLyricsAnswers) {
    struct Case {
        const char* text;
        // Indices of the selected notes. A set keeps them in ascending order without duplicates.
        std::set<size_t> selection;
        const char* status;
        bool undo_step;
        std::vector<std::string> lyrics;
    };
    // With several notes selected, only those are filled, in order: "a b c" on notes 0 and 1 fills
    // 2 and leaves 1 lyric over. With one selected, filling runs on to the end of the track: "do
    // re mi fa" from note 1 fills notes 1 and 2 and leaves 2 over. Notes beyond the last lyric
    // keep theirs.
    const Case cases[] = {
        {"a b c", {0, 1}, "Filled 2 notes; 1 lyrics had no note left", true, {"a", "b", "la"}},
        // One selected note: it and the notes after it.
        {"do re mi fa", {1}, "Filled 2 notes; 2 lyrics had no note left", true, {"la", "do", "re"}},
        {"x", {0, 1, 2}, "Filled 1 notes", true, {"x", "la", "la"}},
        // Lyrics the notes already have: reported, but nothing to undo.
        {"la la", {0, 2}, "Filled 2 notes", false, {"la", "la", "la"}},
        {"", {0}, "Filled 0 notes", false, {"la", "la", "la"}},
    };
    for (const Case& c : cases) {
        track().notes = {note_at(0, 480), note_at(480, 480), note_at(960, 480)};
        // The cases share one App, so the history and the changed flag are reset to make each
        // count belong to its own case.
        app.undo_history.clear();
        app.changed = false;
        app.selected_notes = c.selection;
        // Gives the answer directly, without a window, so the table tests only the filling.
        app.answer_insert_lyrics(c.text);
        EXPECT_EQ(app.status_text, c.status) << c.text;
        EXPECT_EQ(app.undo_history.undo.size(), c.undo_step ? 1u : 0u) << c.text;
        EXPECT_EQ(app.changed, c.undo_step) << c.text;
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(track().notes[i].lyric, c.lyrics[i]) << c.text << " note " << i;
    }
}

TEST_F(VoiceDialogsTest, InsertLyricsCancelEscapeAndBackdropCloseItAndBlankCannotInsert) {
    track().notes = {note_at(0, 480)};
    app.selected_notes = {0};
    const Project before = app.project;
    // Opens the window by setting the state itself, with no note command involved. The three
    // frames let the field appear and take the keyboard.
    auto open = [&] {
        app.insert_lyrics_dialog = std::string();
        frames(3);
    };
    open();
    window.text("  ");
    window.key(SDLK_RETURN);  // a line break, not an answer
    frames(2);
    EXPECT_EQ(app.insert_lyrics_dialog, "  \n");
    // A disabled button still records its rectangle, so click() finds it and the press simply has
    // no effect.
    click("lyrics Insert");  // disabled without a lyric
    EXPECT_EQ(app.insert_lyrics_dialog, "  \n");
    // Now there is a lyric and Insert would work, so Cancel really has something to drop.
    window.text("la");
    frames(2);
    click("lyrics Cancel");
    EXPECT_FALSE(app.insert_lyrics_dialog);

    open();
    window.key(SDLK_ESCAPE);
    frames(2);
    EXPECT_FALSE(app.insert_lyrics_dialog);

    open();
    click_backdrop();
    EXPECT_FALSE(app.insert_lyrics_dialog);
    // Compared with a copy taken before the first window, so this covers all three ways of
    // closing.
    EXPECT_TRUE(same_song(app.project, before));
    EXPECT_TRUE(app.undo_history.undo.empty());
}

// ---------------------------------------------------------------- Unsaved changes

TEST_F(VoiceDialogsTest, UnsavedChangesIgnoresDismissalAndItsCancelForgetsTheInstaller) {
    // A downloaded installer with unsaved changes: the frame asks first.
    app.update_state.emplace();
    app.update_state->installer_path = root_ / "setup.exe";
    app.changed = true;
    frames(3);
    // The frame set this on its own, from the installer path together with the unsaved changes.
    ASSERT_EQ(app.pending_action, PendingAction::InstallUpdate);
    // Neither Escape nor a click beside the window counts as an answer; the question stays until a
    // choice is made.
    window.key(SDLK_ESCAPE);
    frames(2);
    click_backdrop();
    EXPECT_EQ(app.pending_action, PendingAction::InstallUpdate);
    // The answer takes the current frame, so it has to be given from inside one.
    window.frame([&](ui::Frame& f) { app.answer_unsaved_changes(UnsavedChoice::Cancel, &f); });
    frames(3);
    EXPECT_FALSE(app.pending_action);  // not asked again
    // The changes are still unsaved, so it is the forgotten path that keeps the following frames
    // from asking again.
    EXPECT_FALSE(app.update_state->installer_path);
    EXPECT_TRUE(app.changed);
}

// ---------------------------------------------------------------- inspector requests

TEST_F(VoiceDialogsTest, InspectorRequests) {
    const fs::path mika = add_voice("Mika", "soft and low");
    // Save as: the dialog starts with the library voice of exactly the track's voice name.
    track().voice.name = "Mika";
    // Old texts are put in first, to show that the request replaces them instead of keeping what
    // was typed.
    app.save_voice_dialog = SaveVoiceDialog{"typed", "before"};
    app.run_inspector_request(InspectorRequest{InspectorRequest::Kind::SaveAsMyVoice, {}});
    EXPECT_EQ(app.save_voice_dialog, (SaveVoiceDialog{"Mika", "soft and low"}));
    // This lookup is exact: "mika" does not find "Mika", so the dialog starts empty. The check for
    // a taken name, in contrast, ignores case.
    track().voice.name = "mika";
    app.run_inspector_request(InspectorRequest{InspectorRequest::Kind::SaveAsMyVoice, {}});
    EXPECT_EQ(app.save_voice_dialog, SaveVoiceDialog{});
    app.save_voice_dialog.reset();

    // Refresh: the library read again, the window opened with no row state.
    add_voice("Alto");
    // Emptied so that the count of 2 below can only come from reading the folder again.
    app.library_voices.clear();
    app.voice_rename = VoiceRename{mika, "x"};
    app.voice_delete_confirm = mika;
    app.run_inspector_request(InspectorRequest{InspectorRequest::Kind::RefreshMyVoices, {}});
    EXPECT_TRUE(app.my_voices_open);
    EXPECT_EQ(app.library_voices.size(), 2u);
    EXPECT_FALSE(app.voice_rename);
    EXPECT_FALSE(app.voice_delete_confirm);

    // Use: the voice goes on the track.
    app.run_inspector_request(InspectorRequest{InspectorRequest::Kind::UseVoice, mika});
    EXPECT_EQ(track().voice.name, "Mika");
    EXPECT_EQ(app.status_text, "Voice: Mika");
    // No request, as in a frame where no button was pressed: nothing changes, not even the status
    // text.
    app.run_inspector_request(std::nullopt);
    EXPECT_EQ(app.status_text, "Voice: Mika");
}

// The same windows as above, but reached through the inspector's own buttons, which shows that the
// buttons are wired to the requests.
TEST_F(VoiceDialogsTest, TheVoicePageButtonsOpenTheWindows) {
    add_voice("Mika");
    frames(3);
    click("Save as...");
    ASSERT_TRUE(app.save_voice_dialog);
    // One more frame before typing, so that the name field has the keyboard.
    frame();
    window.text("Kept");
    frames(2);
    click("save voice Save");
    EXPECT_EQ(app.status_text, "Saved \"Kept\" to My voices");
    EXPECT_EQ(track().voice.name, "Kept");
    click("My voices");
    EXPECT_TRUE(app.my_voices_open);
    // "Mika" from the setup and "Kept", saved just above.
    EXPECT_EQ(app.library_voices.size(), 2u);
    click("voices Close");
    EXPECT_FALSE(app.my_voices_open);
}

// ---------------------------------------------------------------- Save as my voice

TEST_F(VoiceDialogsTest, SavingKeepsWhatTheTrackSingsAndUndoRestoresVoiceSlidersAndBlend) {
    struct Case {
        const char* what;
        std::optional<Blend> blend;
    };
    // A blend at 0 changes nothing in the sound but is still set, so saving has to clear it too.
    // The one at 1.7 goes beyond its target; the expected values come from synthesis_voice(), so
    // they follow however that treats such an amount.
    const Case cases[] = {
        {"no blend", std::nullopt},
        {"a blend at 0", Blend{"Deep male", *preset_profile("Deep male"), 0.0}},
        {"a blend at 0.4", Blend{"Deep male", *preset_profile("Deep male"), 0.4}},
        {"a custom blend beyond 1", Blend{"Giant (custom)", *preset_profile("Giant (custom)"), 1.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts without a library, so "Mika" is a new voice every time and the list
        // holds exactly one.
        fs::remove_all(library(), ec);
        app.undo_history.clear();
        app.changed = false;
        TrackData& t = track();
        t.voice = *preset_profile("Warm male");
        t.voice.name = "Warm male";
        t.voice.set_param("jitter", 7.5);  // a hand edit the preset does not have
        t.voice_base = "Warm male";
        t.sliders = preset_sliders("Warm male");
        // Moved away from the preset's sliders, so that storing the preset's own values instead of
        // the track's would be noticed.
        t.sliders->gender = 0.2;
        t.blend = c.blend;
        t.voice_modes = {{std::string(voice_modes_table()[0].name), 0.6}};
        // Copies taken before the save: one to check the undo against, the other holding the voice
        // as it is sung with blend and modes applied.
        const TrackData original = t;
        const VoiceProfile sung = t.synthesis_voice();

        // Blanks and line breaks around both texts are dropped before storing.
        app.save_voice_as(SaveVoiceDialog{"  Mika ", "  warm, for ballads \n"});
        EXPECT_EQ(app.status_text, "Saved \"Mika\" to My voices");
        const VoiceProfile now = track().synthesis_voice();
        // Compared exactly, for every parameter: on the track the values have not been through a
        // file.
        for (size_t i = 0; i < VOICE_PARAM_COUNT; ++i)
            EXPECT_EQ(now.param_at(i), sung.param_at(i)) << VOICE_PARAMS[i].key;
        EXPECT_EQ(now.mode, sung.mode);
        EXPECT_FALSE(track().blend);
        EXPECT_EQ(track().voice.name, "Mika");
        // The track's voice is now called "Mika", but the base still names the preset it came
        // from.
        EXPECT_EQ(track().voice_base, "Warm male");
        EXPECT_EQ(track().sliders, original.sliders);
        EXPECT_TRUE(app.changed);
        ASSERT_EQ(app.library_voices.size(), 1u);
        const LibraryVoice& stored = app.library_voices[0];
        EXPECT_EQ(stored.name, "Mika");
        EXPECT_EQ(stored.file.description, "warm, for ballads");
        EXPECT_EQ(stored.file.base, "Warm male");
        EXPECT_EQ(stored.file.sliders, original.sliders);
        // The stored voice is the blended one: put on a fresh track it sings the same.
        TrackData other = TrackData::new_default("other");
        other.voice = stored.file.profile;
        // The modes stay with the track and are not worked into the stored profile. The other
        // track needs the same ones to sing alike; stored in the profile as well, they would count
        // twice.
        other.voice_modes = original.voice_modes;
        const VoiceProfile again = other.synthesis_voice();
        // These values were written to a file and read back, so this comparison allows a few units
        // in the last place.
        for (size_t i = 0; i < VOICE_PARAM_COUNT; ++i)
            EXPECT_DOUBLE_EQ(again.param_at(i), sung.param_at(i)) << VOICE_PARAMS[i].key;

        // Voice, sliders, blend and base all come back with this one step.
        ASSERT_EQ(app.undo_history.undo.size(), 1u);
        app.undo();
        EXPECT_EQ(track().voice, original.voice);
        EXPECT_EQ(track().sliders, original.sliders);
        EXPECT_EQ(track().blend, original.blend);
        EXPECT_EQ(track().voice_base, original.voice_base);
    }
}

TEST_F(VoiceDialogsTest, TheStoredBaseIsAPresetOrNothing) {
    struct Case {
        const char* voice_name;
        std::optional<std::string> voice_base;
        std::optional<std::string> stored_base;
    };
    // If a base is set, it alone decides, and the name is not tried after it: with the base "not a
    // preset" nothing is stored, even though "Warm male" is a preset. The name counts only when
    // there is no base.
    const Case cases[] = {
        {"Warm male", std::nullopt, "Warm male"},  // a preset's own name
        {"My thing", std::nullopt, std::nullopt},
        {"My thing", "Deep male", "Deep male"},  // the base wins over the name
        {"Warm male", "not a preset", std::nullopt},
    };
    // Each save renames the track's voice to "Kept", so name and base are set again for every
    // case. Later saves overwrite the same library voice.
    for (const Case& c : cases) {
        track().voice.name = c.voice_name;
        track().voice_base = c.voice_base;
        app.save_voice_as(SaveVoiceDialog{"Kept", ""});
        // Points into the App's list, so it is good only until the list is read again.
        const LibraryVoice* stored = voice_library::find_voice_by_name(app.library_voices, "Kept");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->file.base, c.stored_base) << c.voice_name;
        EXPECT_EQ(track().voice_base, c.stored_base) << c.voice_name;
        EXPECT_EQ(stored->file.description, "");
    }
}

TEST_F(VoiceDialogsTest, AReservedDeviceNameIsStoredUnderASafeFileName) {
    // These are device names on Windows, where a file cannot simply be called that. "nul" shows
    // that case does not matter, and "COM1 " that the blank is dropped before the check.
    for (const char* name : {"CON", "nul", "COM1 "}) app.save_voice_as(SaveVoiceDialog{name, ""});
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(library())) files.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"COM1_.tessarynvoice", "CON_.tessarynvoice", "nul_.tessarynvoice"}));
    // Only the file name gets the underscore; the voice keeps the name that was typed.
    EXPECT_EQ(track().voice.name, "COM1");
}

TEST_F(VoiceDialogsTest, AFailedSaveLeavesTheTrackAndPushesNothing) {
    // The application-data "folder" is a file: the library cannot be made.
    std::ofstream(root_ / "blocked") << "x";
    // No folder can be made below a plain file, whatever rights the user running the test has.
    setenv("APPDATA", (root_ / "blocked").c_str(), 1);
    // A save that works would clear the blend, so a blend left in place shows that the track was
    // not touched.
    track().blend = Blend{"Deep male", *preset_profile("Deep male"), 0.5};
    const TrackData original = track();
    app.save_voice_as(SaveVoiceDialog{"Mika", ""});
    // Only the start is compared, because the reason after it comes from the failed operation.
    EXPECT_TRUE(app.status_text.starts_with("Could not save the voice: ")) << app.status_text;
    EXPECT_EQ(track(), original);
    EXPECT_TRUE(app.undo_history.undo.empty());
    EXPECT_FALSE(app.changed);
}

TEST_F(VoiceDialogsTest, ReplaceWarningIgnoresCaseAndSavingOverwritesThatVoice) {
    const fs::path mika = add_voice("Mika", "old");
    app.open_save_voice_dialog();
    frames(2);
    window.text("  mIKA ");
    // The first frame takes in the typed text; the second draws the dialog with the name already
    // known, so the warning can appear.
    fresh_frame();
    frame();
    // The field keeps the blanks as typed. They are dropped for the comparison and on saving, not
    // while editing.
    EXPECT_EQ(app.save_voice_dialog->name, "  mIKA ");
    EXPECT_TRUE(shown("save voice warning"));
    click("save voice Save");
    EXPECT_FALSE(app.save_voice_dialog);
    EXPECT_EQ(app.status_text, "Saved \"mIKA\" to My voices");
    EXPECT_EQ(library_files(), 1u);
    // Read from the path of the old voice: its file is overwritten in place, and only the name
    // stored inside changes.
    auto reread = load_voice_file(mika);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->profile.name, "mIKA");
    EXPECT_EQ(track().voice.name, "mIKA");
}

TEST_F(VoiceDialogsTest, NameTakenTable) {
    add_voice("Mika");
    struct Case {
        const char* name;
        bool taken;
    };
    // Blanks at the ends and case are ignored, but a blank inside the name counts: "Mi ka" is not
    // "Mika". An empty name is never taken.
    const Case cases[] = {{"Mika", true},    {"mika", true}, {" MIKA\t", true},
                          {"Mika 2", false}, {"", false},    {"Mi ka", false}};
    for (const Case& c : cases)
        EXPECT_EQ(voice_library::voice_name_taken(app.library_voices, c.name), c.taken) << c.name;
    // Without a taken name there is no warning.
    app.save_voice_dialog = SaveVoiceDialog{"Mika 2", ""};
    frames(2);
    fresh_frame();
    EXPECT_TRUE(shown("save voice Save"));
    EXPECT_FALSE(shown("save voice warning"));
}

TEST_F(VoiceDialogsTest, EnterInTheNameSavesOnlyWithANameThatIsNotBlank) {
    app.open_save_voice_dialog();
    frames(2);
    window.text("   ");
    frame();
    window.key(SDLK_RETURN);
    frames(2);
    ASSERT_TRUE(app.save_voice_dialog);  // a blank name: nothing happens
    // The folder is made by the first save, so its absence proves that nothing was stored.
    EXPECT_FALSE(fs::exists(library()));
    // The field lost the keyboard with that Enter; a click gives it back.
    click("save voice name");
    window.text("Mika");
    frame();
    window.key(SDLK_RETURN);
    frames(2);
    EXPECT_FALSE(app.save_voice_dialog);
    EXPECT_EQ(app.status_text, "Saved \"Mika\" to My voices");
    EXPECT_EQ(library_files(), 1u);
}

TEST_F(VoiceDialogsTest, EscapeBackdropAndCancelDropTheTexts) {
    const TrackData original = track();
    // Each way closes a dialog with a typed name in it. The checks after the loop cover all three,
    // since a single save would leave the folder, a changed track or an undo step.
    for (int way = 0; way < 3; ++way) {
        app.open_save_voice_dialog();
        frames(2);
        window.text("Mika");
        frames(2);
        if (way == 0) window.key(SDLK_ESCAPE), frames(2);
        if (way == 1) click_backdrop();
        if (way == 2) click("save voice Cancel");
        EXPECT_FALSE(app.save_voice_dialog) << way;
    }
    EXPECT_FALSE(fs::exists(library()));
    EXPECT_EQ(track(), original);
    EXPECT_TRUE(app.undo_history.undo.empty());
}

// ---------------------------------------------------------------- My voices

class MyVoicesTest : public VoiceDialogsTest {
protected:
    void SetUp() override {
        VoiceDialogsTest::SetUp();
        alto = add_voice("Alto", "A warm low voice", "Warm male");
        bright = add_voice("Bright");
        mika = add_voice("Mika");
        // Reads the library again, opens the window and clears any rename or delete question.
        app.rescan_voices();
    }
    fs::path alto, bright, mika;
};

TEST_F(MyVoicesTest, RenameByTypingAndEnter) {
    frames(3);
    click("voices Rename 1");
    EXPECT_EQ(app.voice_rename, (VoiceRename{bright, "Bright"}));
    // The field has the keyboard with the name selected: typing replaces it.
    frame();  // the field takes the keyboard in the frame after it appears
    window.text("Brite");
    frame();
    ASSERT_TRUE(app.voice_rename);
    EXPECT_EQ(app.voice_rename->text, "Brite");
    window.key(SDLK_RETURN);
    frames(2);
    EXPECT_FALSE(app.voice_rename);
    EXPECT_EQ(app.status_text, "Renamed \"Bright\" to \"Brite\"");
    ASSERT_EQ(app.library_voices.size(), 3u);
    // "Brite" still sorts between "Alto" and "Mika", so the row stays 1.
    EXPECT_EQ(app.library_voices[1].name, "Brite");
    // Renaming moves the voice to a file with the new name and does not leave the old one behind.
    EXPECT_FALSE(fs::exists(bright));
}

TEST_F(MyVoicesTest, RenameButtonAndCancel) {
    frames(3);
    click("voices Rename 0");
    frame();
    // Typed over the selected old name; the blanks go when the rename is committed.
    window.text("  Altos ");
    frames(2);
    click("voices Commit 0");
    EXPECT_EQ(app.status_text, "Renamed \"Alto\" to \"Altos\"");
    click("voices Rename 2");
    click("voices Cancel 2");
    EXPECT_FALSE(app.voice_rename);
    EXPECT_EQ(app.library_voices[2].name, "Mika");
}

TEST_F(MyVoicesTest, AFailedRenameKeepsItsFieldAndText) {
    struct Case {
        const char* typed;
        const char* status;
    };
    // Bright cannot take Mika's name, even in other letters and with blanks around it; the message
    // shows the name without the blanks. A name of blanks only counts as no name.
    const Case cases[] = {
        {" mIKA ", "Could not rename: a voice called \"mIKA\" already exists"},
        {"   ", "Could not rename: give the voice a name"},
    };
    for (const Case& c : cases) {
        const VoiceRename editing{bright, c.typed};
        app.voice_rename = editing;
        // The row in the request is not used here: 0 would be Alto, while the voice being renamed
        // is the one in voice_rename.
        app.run_voices_request(VoicesRequest{Kind::CommitRename, {}, {}, 0});
        EXPECT_EQ(app.status_text, c.status);
        // The text stays exactly as typed, blanks included, so that it can be corrected instead of
        // typed again.
        EXPECT_EQ(app.voice_rename, editing);
        fresh_frame();
        EXPECT_TRUE(shown("voices field 1")) << c.typed;
        EXPECT_FALSE(shown("voices name 1")) << c.typed;
    }
    EXPECT_TRUE(fs::exists(bright));
    // A voice that vanished: the rename is dropped without a word.
    app.status_text = "before";
    app.voice_rename = VoiceRename{root_ / "gone.tessarynvoice", "x"};
    app.run_voices_request(VoicesRequest{Kind::CommitRename, {}, {}, 0});
    EXPECT_FALSE(app.voice_rename);
    EXPECT_EQ(app.status_text, "before");
    // Nothing being renamed: nothing happens.
    app.run_voices_request(VoicesRequest{Kind::CommitRename, {}, {}, 0});
    EXPECT_EQ(app.status_text, "before");
}

// Escape and a click beside the window must not throw away a name being typed. Once the rename is
// cancelled, both close the window again.
TEST_F(MyVoicesTest, DismissalIsIgnoredWhileRenaming) {
    frames(3);
    click("voices Rename 0");
    window.key(SDLK_ESCAPE);
    frames(2);
    click_backdrop();
    EXPECT_TRUE(app.my_voices_open);
    EXPECT_EQ(app.voice_rename, (VoiceRename{alto, "Alto"}));
    click("voices Cancel 0");
    window.key(SDLK_ESCAPE);
    frames(2);
    EXPECT_FALSE(app.my_voices_open);
    app.rescan_voices();
    frames(3);
    click_backdrop();
    EXPECT_FALSE(app.my_voices_open);
}

TEST_F(MyVoicesTest, DeleteQuestionMovesAndDeleteRemovesTheFileButNotTheTracksCopy) {
    // The track takes Bright before its file is deleted, to show that it sings from its own copy.
    app.use_voice_file(bright);
    frames(3);
    // The first click on a row's Delete only asks; while the question is open, the button with the
    // same name does the deleting.
    click("voices Delete 0");
    EXPECT_EQ(app.voice_delete_confirm, alto);
    fresh_frame();
    EXPECT_TRUE(shown("voices Keep 0"));
    // There is one question for the whole list, so asking about row 1 ends the one on row 0. In
    // the asking row, Keep stands in for Use.
    click("voices Delete 1");
    EXPECT_EQ(app.voice_delete_confirm, bright);
    fresh_frame();
    EXPECT_TRUE(shown("voices Use 0"));
    EXPECT_FALSE(shown("voices Keep 0"));
    EXPECT_TRUE(shown("voices Keep 1"));
    EXPECT_FALSE(shown("voices Use 1"));
    click("voices Delete 1");  // now the question's own Delete
    EXPECT_FALSE(app.voice_delete_confirm);
    EXPECT_FALSE(fs::exists(bright));
    EXPECT_EQ(app.status_text, "Deleted \"Bright\" from My voices. Tracks that use it keep their copy.");
    ASSERT_EQ(app.library_voices.size(), 2u);
    // The rows below the deleted voice move up, so Mika is now row 1.
    EXPECT_EQ(app.library_voices[1].name, "Mika");
    EXPECT_EQ(track().voice.name, "Bright");
    // Keep ends the question.
    fresh_frame();
    click("voices Delete 0");
    click("voices Keep 0");
    EXPECT_FALSE(app.voice_delete_confirm);
    EXPECT_TRUE(fs::exists(alto));
}

TEST_F(MyVoicesTest, RenamingOneAndAskingAboutAnotherShowBoth) {
    // Rename and delete question are two separate states, so both can be set at once on different
    // rows.
    app.voice_rename = VoiceRename{alto, "Alto"};
    app.voice_delete_confirm = bright;
    frames(2);
    fresh_frame();
    EXPECT_TRUE(shown("voices field 0"));
    EXPECT_TRUE(shown("voices Use 0"));
    EXPECT_TRUE(shown("voices name 1"));
    EXPECT_TRUE(shown("voices Keep 1"));
    EXPECT_FALSE(shown("voices name 0"));  // the field replaces the name and its "from" label
    EXPECT_FALSE(shown("voices base 0"));
    EXPECT_TRUE(shown("voices description 0"));
}

TEST_F(MyVoicesTest, DuplicateAndIndicesThatNoLongerExist) {
    // Row 2 is Mika. The copy is a file of its own, so the list grows to 4.
    app.run_voices_request(VoicesRequest{Kind::Duplicate, {}, {}, 2});
    EXPECT_EQ(app.status_text, "Copied as \"Mika copy\"");
    EXPECT_EQ(app.library_voices.size(), 4u);
    app.status_text = "before";
    app.voice_delete_confirm = mika;
    // Row 9 is beyond the four voices, as when a request comes from a list that has since shrunk.
    // Export has to stop before it asks for a file name.
    for (Kind kind : {Kind::Duplicate, Kind::Export, Kind::Delete})
        app.run_voices_request(VoicesRequest{kind, {}, {}, 9});
    EXPECT_EQ(app.status_text, "before");
    EXPECT_EQ(library_files(), 4u);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(app.voice_delete_confirm);  // cleared even for a missing row
    // A file that vanished under the list: the failure is reported, the list read again.
    fs::remove(mika);
    app.run_voices_request(VoicesRequest{Kind::Delete, {}, {}, 2});
    EXPECT_TRUE(app.status_text.starts_with("Could not delete the voice: ")) << app.status_text;
    // Four voices before, three now: the list was read again although the delete failed.
    EXPECT_EQ(app.library_voices.size(), 3u);
}

TEST_F(MyVoicesTest, ExportAddsTheExtensionAndRefusesToLandOnAnotherFile) {
    const std::string bytes = read_bytes(mika);
    struct Case {
        const char* chosen;
        const char* written;
    };
    // A missing extension is added and a different one is replaced. The right one is kept as
    // typed, whatever its case.
    const Case cases[] = {
        {"out", "out.tessarynvoice"},
        {"out2.json", "out2.tessarynvoice"},
        {"out3.TessarynVoice", "out3.TessarynVoice"},
    };
    for (const Case& c : cases) {
        // The fake dialog hands out one queued answer per request.
        dialogs.answers.push_back(root_ / c.chosen);
        app.run_voices_request(VoicesRequest{Kind::Export, {}, {}, 2});
        EXPECT_EQ(read_bytes(root_ / c.written), bytes) << c.chosen;
        EXPECT_EQ(app.status_text, fmt::format("Exported \"Mika\" to {}", (root_ / c.written).string()));
    }
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[0].kind, "save");
    EXPECT_EQ(dialogs.requests[0].filter, (platform::FileFilter{"Tessaryn voice", {"tessarynvoice"}}));
    EXPECT_EQ(dialogs.requests[0].proposed_name, mika.filename().string());

    // A name whose extension was changed onto a file that exists: nothing written.
    std::ofstream(root_ / "taken.tessarynvoice") << "mine";
    // The name becomes "taken.tessarynvoice" only after the dialog has closed, so the user was
    // never asked about overwriting that file.
    dialogs.answers.push_back(root_ / "taken.txt");
    app.run_voices_request(VoicesRequest{Kind::Export, {}, {}, 2});
    EXPECT_EQ(app.status_text,
              fmt::format("Could not export the voice: {} already exists", (root_ / "taken.tessarynvoice").string()));
    EXPECT_EQ(read_bytes(root_ / "taken.tessarynvoice"), "mine");
    // The name typed as it is overwrites, as the dialog asked.
    dialogs.answers.push_back(root_ / "taken.tessarynvoice");
    app.run_voices_request(VoicesRequest{Kind::Export, {}, {}, 2});
    EXPECT_EQ(read_bytes(root_ / "taken.tessarynvoice"), bytes);
    // Onto the library file itself: nothing copied, success.
    dialogs.answers.push_back(mika);
    // Source and target are one file here. Opening it for writing would empty it before it was
    // read, so the bytes are checked once more.
    app.run_voices_request(VoicesRequest{Kind::Export, {}, {}, 2});
    EXPECT_EQ(read_bytes(mika), bytes);
    EXPECT_EQ(app.status_text, fmt::format("Exported \"Mika\" to {}", mika.string()));
    // Cancelled: no text.
    app.status_text = "before";
    // No answer is queued, which the fake treats as a cancelled dialog.
    app.run_voices_request(VoicesRequest{Kind::Export, {}, {}, 2});
    EXPECT_EQ(app.status_text, "before");
    // No file left behind beside the copies (they went through temporary files).
    size_t others = 0;
    for (const auto& e : fs::directory_iterator(root_))
        others += e.path().filename().string().find("tmp") != std::string::npos;
    EXPECT_EQ(others, 0u);
}

TEST_F(MyVoicesTest, InstallFromFileAndUseAndClose) {
    VoiceProfile shared = *preset_profile("Child");
    shared.name = "Shared";
    // Saved outside the library, like a file received from someone else, so it is listed only
    // after installing.
    ASSERT_TRUE(VoiceFile::create(shared, std::nullopt, "", "").save(root_ / "shared.tessarynvoice"));
    frames(3);
    // The first dialog is cancelled and the list has to stay at three voices; the second one picks
    // the file.
    dialogs.answers.push_back(std::nullopt);
    click("voices Install");
    EXPECT_EQ(app.library_voices.size(), 3u);
    dialogs.answers.push_back(root_ / "shared.tessarynvoice");
    click("voices Install");
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].kind, "open");
    EXPECT_EQ(dialogs.requests[1].filter, (platform::FileFilter{"Tessaryn voice", {"tessarynvoice"}}));
    EXPECT_EQ(app.status_text, "Installed the voice \"Shared\". Pick it in the Voice tab: Start from > My voices.");
    ASSERT_EQ(app.library_voices.size(), 4u);
    fresh_frame();
    // "Shared" sorts after "Mika", so it is row 3. Use puts it on the track and leaves the window
    // open.
    click("voices Use 3");
    EXPECT_EQ(track().voice.name, "Shared");
    EXPECT_EQ(app.status_text, "Voice: Shared");
    EXPECT_TRUE(app.my_voices_open);
    // Close keeps the row states; opening again clears them.
    app.voice_delete_confirm = mika;
    click("voices Close");
    EXPECT_FALSE(app.my_voices_open);
    EXPECT_EQ(app.voice_delete_confirm, mika);
    app.rescan_voices();
    EXPECT_FALSE(app.voice_delete_confirm);
}

TEST_F(MyVoicesTest, AnEmptyLibraryShowsItsHint) {
    // Only the files go; the folder stays, so this is an empty library and not a missing one.
    for (const fs::path& p : {alto, bright, mika}) fs::remove(p);
    app.rescan_voices();
    frames(2);
    fresh_frame();
    EXPECT_TRUE(shown("voices empty"));
    EXPECT_FALSE(shown("voices Use 0"));
    click("voices Close");
    EXPECT_FALSE(app.my_voices_open);
}

TEST_F(VoiceDialogsTest, ALongLibraryScrollsInsideTheWindow) {
    // Two digits keep name order and number order the same, so "Voice 00" is row 0 and "Voice 19"
    // is row 19.
    for (int i = 0; i < 20; ++i) add_voice(fmt::format("Voice {:02}", i));
    app.rescan_voices();
    frames(4);
    fresh_frame();
    // Taken as copies, since fresh_frame() clears the map. Rows scrolled out of sight record their
    // rectangles too, which is why row 19 can be found here.
    const ImRect first = rects.at("voices Use 0");
    const ImRect last = rects.at("voices Use 19");
    const ImRect close = rects.at("voices Close");
    EXPECT_GT(last.Min.y - first.Min.y, 420.0f);  // more rows than the area shows
    // The wheel scrolls what lies under the pointer, so it has to be over the list first.
    window.move_pointer(first.GetCenter().x, first.GetCenter().y);
    window.wheel(-3.0f);
    frames(2);
    fresh_frame();
    EXPECT_LT(rects.at("voices Use 0").Min.y, first.Min.y);  // the list moved, the header did not
    // Close lies outside the scrolling area, so it must not have moved at all.
    EXPECT_EQ(rects.at("voices Close").Min.y, close.Min.y);
    EXPECT_TRUE(app.my_voices_open);
}

TEST(VoiceRecords, SortedByLowerCaseBytesStably) {
    // The file part serves only as a label that shows where each record ended up.
    auto voice = [](std::string name, std::string file) {
        return LibraryVoice{VoiceFile{}, std::move(name), fs::path(std::move(file))};
    };
    std::vector<LibraryVoice> voices = {
        voice("b", "1"),   voice("\xC3\x89mile", "2"), voice("A", "3"), voice("ab", "4"), voice("a", "5"),
        voice("zed", "6"), voice("\xC3\xA9mile", "7"),
    };
    // The order comes from the names, not the paths; sorted by path the result would be 1 to 7.
    // Bytes have to compare as unsigned: the first byte of "É" is 0xC3, above "z" at 0x7A, but as
    // a signed char it would be negative and sort first.
    voice_library::sort_voice_records_by_path(voices);
    std::vector<std::string> order;
    for (const LibraryVoice& v : voices) order.push_back(v.path.string());
    // "A" and "a" are one key and keep their order; "ab" after its prefix;
    // "Émile" lower-cased past every ASCII letter, its twin after it.
    EXPECT_EQ(order, (std::vector<std::string>{"3", "5", "4", "1", "6", "2", "7"}));
}

}  // namespace
