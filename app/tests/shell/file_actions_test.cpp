/*
 * Runs the App's save, open, drop, new and unsaved-changes actions on real files in a temporary
 * folder, then checks the status text, the project, the clip cache and the disk. Nothing here
 * draws a frame: each test calls the action directly, with the fixture standing in for the dialogs
 * and the settings path. A dialog's answer has to be queued before the action that asks for it,
 * because an empty queue counts as a cancel. Clips are decoded on a worker thread, so the tests
 * about loading hold the decoder at a gate, look at the state meanwhile, then open the gate and
 * collect the result.
 */
#include "shell/file_actions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app_for_tests.h"
#include "audio/wav.h"
#include "fake_file_dialogs.h"
#include "gate.h"
#include "model/project_file.h"

namespace fs = std::filesystem;
using shell_test::AppWithHost;
using shell_test::FakeFileDialogs;

namespace {

// Samples are interleaved stereo, hence two values a frame: the default 480 frames make 960
// floats, as many as write_clip puts on disk.
audio::DecodedAudioHandle clip(float value, size_t frames = 480) {
    return std::make_shared<const audio::DecodedAudio>(
        audio::DecodedAudio::from_samples(std::vector<float>(frames * 2, value)));
}

// Float32 keeps the value unrounded, so a test can decode the file later and tell by its first
// sample which clip it holds. The ASSERT leaves only this helper when it fails; the calling test
// is marked failed but runs on.
void write_clip(const fs::path& path, float value) {
    fs::create_directories(path.parent_path());
    const std::vector<float> samples(960, value);
    ASSERT_TRUE(audio::write_wav_file(path, samples, 48000, audio::WavBits::Float32, false));
}

// GoogleTest builds a new fixture object for each test, so the app, the dialog queue and the
// recorded requests start fresh every time.
class FileActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tessaryn-files-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        setenv("APPDATA", (root_ / "appdata").c_str(), 1);
        // Settings go into the test's own folder, so an open that records a recent project leaves
        // the user's settings file alone.
        app().services.settings_path = [this] { return std::optional<fs::path>(root_ / "settings.json"); };
        app().services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs_; };
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, so
        // leftovers cannot turn a passing test into a failing one.
        fs::remove_all(root_, ec);
    }
    App& app() { return fixture_.app; }
    // An audio track whose clip is in the cache under `source`.
    void add_audio_track(const fs::path& source, float value) {
        // The same string is the track's audio path and its cache key; the two have to match for
        // the app to find the clip. A new project already has one vocal track, so the first clip
        // added is tracks[1].
        app().project.tracks.push_back(TrackData::new_named("clip", source.string()));
        app().audio_cache[source.string()] = clip(value);
    }
    // Waits for the clip worker by polling as the frame would.
    void finish_loading() {
        // The loop has to poll, because it is the poll on this thread that takes the worker's
        // results and ends the loading. With a 1 ms sleep between polls it gives up after 2000
        // rounds, a little over two seconds at the least, so a stuck worker fails the test instead
        // of hanging it.
        for (int i = 0; i < 2000 && app().clip_loading; ++i) {
            app().poll_clip_loading();
            if (app().clip_loading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app().clip_loading);
    }

    fs::path root_;
    AppWithHost fixture_;
    FakeFileDialogs dialogs_;
};

TEST_F(FileActionsTest, SaveAsksWithTheProjectFilterAndProposedName) {
    app().project_name = "my song";
    dialogs_.answers.push_back(std::nullopt);
    app().changed = true;
    app().save_project(false);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].kind, "save");
    EXPECT_EQ(dialogs_.requests[0].filter, (platform::FileFilter{"Tessaryn project", {"tessaryn"}}));
    // The proposed name is the project name plus the extension, so "my song" becomes "my
    // song.tessaryn".
    EXPECT_EQ(dialogs_.requests[0].proposed_name, "my song.tessaryn");
    // Cancelled: nothing changes.
    EXPECT_TRUE(app().changed);
    EXPECT_FALSE(app().project_path);
}

// x.wav and X.wav would be one file on a file system that ignores case, so the second must get a
// number although this disk may tell them apart. It keeps its own capital: "X (2).wav".
TEST_F(FileActionsTest, ClipNamesCollideIgnoringCaseAndASecondSaveWritesNoClip) {
    write_clip(root_ / "a" / "x.wav", 0.1f);
    write_clip(root_ / "b" / "X.wav", 0.2f);
    add_audio_track(root_ / "a" / "x.wav", 0.1f);
    add_audio_track(root_ / "b" / "X.wav", 0.2f);
    const fs::path target = root_ / "out" / "song.tessaryn";
    fs::create_directories(target.parent_path());
    // One answer for two saves: the first has no project path and asks, the second must reuse the
    // path. The request count further down is still 1.
    dialogs_.answers.push_back(target);
    app().changed = true;
    app().save_project(false);
    EXPECT_EQ(app().status_text, "Saved " + target.string());
    EXPECT_FALSE(app().changed);
    EXPECT_EQ(app().project_path, target);
    EXPECT_EQ(app().project_name, "song");
    const auto& tracks = app().project.tracks;
    EXPECT_EQ(tracks[1].audio, "song audio/x.wav");
    EXPECT_EQ(tracks[2].audio, "song audio/X (2).wav");
    auto written = audio::decode_audio_file(root_ / "out" / "song audio" / "X (2).wav");
    ASSERT_TRUE(written);
    // 0.2 is the second clip's value; 0.1 here would mean that the first clip's samples were
    // written under both names.
    EXPECT_FLOAT_EQ((*written)->samples[0], 0.2f);
    // The cache holds each clip under its new place.
    EXPECT_TRUE(app().audio_cache.contains((root_ / "out" / "song audio" / "x.wav").string()));
    // Both tracks now hold relative paths, and both must still lead to a cached clip. A cache left
    // under the old source paths would give fewer than two.
    EXPECT_EQ(app().collect_track_audio().size(), 2u);
    // The file on disk names the new clips.
    auto loaded = load_project_file(target);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->tracks[2].audio, "song audio/X (2).wav");

    // Second save: each clip's source is its file in the audio folder.
    const fs::path first = root_ / "out" / "song audio" / "x.wav";
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // The file is dated a day back so that any rewrite shows: writing it again would move the time
    // to now, even with identical samples.
    fs::last_write_time(first, old_time);
    app().changed = true;
    app().save_project(false);
    EXPECT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_FALSE(app().changed);
    EXPECT_EQ(fs::last_write_time(first), old_time);
    EXPECT_EQ(app().project.tracks[1].audio, "song audio/x.wav");
    // Taking the clip's own file for a name collision would have produced this numbered copy.
    EXPECT_FALSE(fs::exists(root_ / "out" / "song audio" / "x (2).wav"));
}

// The save must treat a file already in the audio folder as taken even though no track of this
// project uses it. The new clip steps aside to "voice (2).wav" and the old one keeps its samples.
TEST_F(FileActionsTest, AClipNeverOverwritesAnotherFileInTheAudioFolder) {
    write_clip(root_ / "src" / "voice.wav", 0.3f);
    add_audio_track(root_ / "src" / "voice.wav", 0.3f);
    // Another clip (another track's, or one an undo step names) is there.
    write_clip(root_ / "p audio" / "voice.wav", 0.9f);
    dialogs_.answers.push_back(root_ / "p.tessaryn");
    // Passing true asks for a place every time, even when the project has a path; false asks only
    // when there is none.
    app().save_project(true);
    EXPECT_EQ(app().project.tracks[1].audio, "p audio/voice (2).wav");
    auto kept = audio::decode_audio_file(root_ / "p audio" / "voice.wav");
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ((*kept)->samples[0], 0.9f);
}

// Relative clip paths are relative to the project file, so moving the project from one/ to two/
// changes what they mean. Clips that can be written are copied into the new audio folder; the
// other paths are rewritten to reach back into the old one.
TEST_F(FileActionsTest, SaveAsToAnotherFolderWritesAnewAndLeavesTheOldFolder) {
    write_clip(root_ / "src" / "a.wav", 0.1f);
    add_audio_track(root_ / "src" / "a.wav", 0.1f);
    dialogs_.answers.push_back(root_ / "one" / "p.tessaryn");
    fs::create_directories(root_ / "one");
    fs::create_directories(root_ / "two");
    app().save_project(true);
    ASSERT_EQ(app().project_path, root_ / "one" / "p.tessaryn");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(root_ / "one" / "p audio" / "a.wav", old_time);

    // A clip whose file is missing is skipped; its relative path is rebased,
    // as are the undo step's.
    app().project.tracks.push_back(TrackData::new_named("gone", "elsewhere/gone.wav"));
    // This undo step holds "p audio/a.wav" and "elsewhere/gone.wav", both relative to one/. It is
    // pushed before the second save so that the save has to rebase it.
    app().undo_history.push(app().project);
    dialogs_.answers.push_back(root_ / "two" / "q.tessaryn");
    app().save_project(true);
    EXPECT_EQ(app().status_text, "Saved " + (root_ / "two" / "q.tessaryn").string());
    EXPECT_TRUE(fs::exists(root_ / "two" / "q audio" / "a.wav"));
    // An unchanged time shows that the old clip was only read, neither moved nor written again.
    EXPECT_EQ(fs::last_write_time(root_ / "one" / "p audio" / "a.wav"), old_time);
    EXPECT_TRUE(fs::exists(root_ / "one" / "p.tessaryn"));
    EXPECT_EQ(app().project.tracks[1].audio, "q audio/a.wav");
    // Seen from two/, the file that was "elsewhere/gone.wav" beside the old project is
    // "../one/elsewhere/gone.wav".
    EXPECT_EQ(app().project.tracks[2].audio, "../one/elsewhere/gone.wav");
    const Project step = app().undo_history.undo.back().project();
    // The undo step keeps pointing at the old copy while the live track uses the new one, so
    // undoing past the save still finds a clip.
    EXPECT_EQ(step.tracks[1].audio, "../one/p audio/a.wav");
    // Resolving joins the path to the project's folder, giving two/../one/p audio/a.wav;
    // lexically_normal folds away "two/.." so that it can be compared.
    EXPECT_EQ(resolve_audio_path(*step.tracks[1].audio, app().project_path).lexically_normal(),
              root_ / "one" / "p audio" / "a.wav");
}

// A missing extension is added and a foreign one replaced, while the project's own is recognised
// in any case and kept as typed.
TEST_F(FileActionsTest, ExtensionRules) {
    struct Case {
        std::string typed;
        std::string saved;
    };
    for (const Case& c : std::vector<Case>{{"a", "a.tessaryn"},
                                           {"b.txt", "b.tessaryn"},
                                           {"c.TESSARYN", "c.TESSARYN"},
                                           {"d.tessaryn", "d.tessaryn"}}) {
        dialogs_.answers.push_back(root_ / c.typed);
        app().save_project(true);
        EXPECT_EQ(app().project_path, root_ / c.saved) << c.typed;
        EXPECT_TRUE(fs::exists(root_ / c.saved)) << c.typed;
    }
    // A changed extension that lands on an existing file writes nothing.
    std::ofstream(root_ / "e.tessaryn") << "keep";
    // The answer names e.wav, so the dialog was never asked about e.tessaryn, the file that the
    // replaced extension would hit. The save has to refuse by itself.
    dialogs_.answers.push_back(root_ / "e.wav");
    app().changed = true;
    app().save_project(true);
    EXPECT_EQ(app().status_text, "Could not save: " + (root_ / "e.tessaryn").string() + " already exists");
    EXPECT_TRUE(app().changed);
    std::ifstream in(root_ / "e.tessaryn");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep");
}

// The audio folder is named after the project file's stem, with ':' and '?' turned into '_'. CON
// is a device name on Windows and cannot be a file's stem there, so it gets a trailing underscore.
TEST_F(FileActionsTest, AudioFolderAndClipStemsAreSafeFileNames) {
    write_clip(root_ / "src" / "CON.wav", 0.1f);
    add_audio_track(root_ / "src" / "CON.wav", 0.1f);
    dialogs_.answers.push_back(root_ / "a:b?.tessaryn");
    app().save_project(true);
    EXPECT_EQ(app().project.tracks[1].audio, "a_b_ audio/CON_.wav");
    EXPECT_TRUE(fs::exists(root_ / "a_b_ audio" / "CON_.wav"));
}

// Track paths, cache keys, the project path and the changed mark must move together or not at all,
// whether it is the project file or the audio folder that fails.
TEST_F(FileActionsTest, AFailedSaveChangesNoTrack) {
    write_clip(root_ / "src" / "a.wav", 0.1f);
    add_audio_track(root_ / "src" / "a.wav", 0.1f);
    fs::create_directories(root_ / "p.tessaryn");  // a folder where the file would go
    dialogs_.answers.push_back(root_ / "p.tessaryn");
    app().changed = true;
    app().save_project(true);
    EXPECT_TRUE(app().status_text.starts_with("Could not save: ")) << app().status_text;
    // The track still names its source by full path, and the cache still has just its one entry,
    // so the clip goes on playing from where it was.
    EXPECT_EQ(app().project.tracks[1].audio, (root_ / "src" / "a.wav").string());
    EXPECT_EQ(app().audio_cache.size(), 1u);
    EXPECT_TRUE(app().changed);
    EXPECT_FALSE(app().project_path);

    // The audio folder cannot be made: a file holds its name.
    std::ofstream(root_ / "q audio") << "x";
    dialogs_.answers.push_back(root_ / "q.tessaryn");
    app().save_project(true);
    EXPECT_TRUE(app().status_text.starts_with("Could not save the audio: " + (root_ / "q audio").string()))
        << app().status_text;
    EXPECT_EQ(app().project.tracks[1].audio, (root_ / "src" / "a.wav").string());
    // A failed audio step must not leave a project file behind that names clips which were never
    // written.
    EXPECT_FALSE(fs::exists(root_ / "q.tessaryn"));
}

TEST_F(FileActionsTest, OpenShowsTheProjectAtOnceAndReportsMissingClipsWhenDecoded) {
    // An all-audio project: one clip present, one missing.
    write_clip(root_ / "p audio" / "here.wav", 0.25f);
    Project p = Project::new_default();
    // With no vocal track in the file, opening has to put one in front: two tracks are saved,
    // three are expected, and the first is "Track 1" without audio.
    p.tracks.clear();
    p.tracks.push_back(TrackData::new_named("here", "p audio/here.wav"));
    p.tracks.push_back(TrackData::new_named("gone", "p audio/gone.wav"));
    ASSERT_TRUE(save_project_file(p, root_ / "p.tessaryn"));

    shell_test::Gate gate;
    // The worker stops in here until the gate opens, so everything checked before gate.open() is
    // the state while no clip has been decoded.
    app().services.decode_audio = [&](const fs::path& path) {
        gate.wait();
        return audio::decode_audio_file(path);
    };
    app().changed = true;
    app().open_path(root_ / "p.tessaryn");
    // The missing clip is not mentioned yet; that part is appended once the worker is done.
    EXPECT_EQ(app().status_text, "Opened p.tessaryn (3 tracks, 0 notes)");
    ASSERT_EQ(app().project.tracks.size(), 3u);
    EXPECT_EQ(app().project.tracks[0].name, "Track 1");
    EXPECT_FALSE(app().project.tracks[0].audio);
    EXPECT_EQ(app().current_track, 0u);
    EXPECT_FALSE(app().changed);
    EXPECT_EQ(app().project_path, root_ / "p.tessaryn");
    EXPECT_TRUE(app().clip_is_loading((root_ / "p audio" / "here.wav").string()));
    EXPECT_EQ(app().settings.recent.front(), (root_ / "p.tessaryn").string());
    gate.open();
    finish_loading();
    EXPECT_EQ(app().status_text, "Opened p.tessaryn (3 tracks, 0 notes). 1 audio file(s) could not be found");
    EXPECT_TRUE(app().audio_cache.contains((root_ / "p audio" / "here.wav").string()));
    // Three tracks give one clip: the vocal track has no audio, and the missing file never reached
    // the cache.
    EXPECT_EQ(app().collect_track_audio().size(), 1u);
    EXPECT_FALSE(app().clip_is_loading((root_ / "p audio" / "here.wav").string()));
}

TEST_F(FileActionsTest, LateClipsOfAClosedProjectAreDropped) {
    write_clip(root_ / "p audio" / "a.wav", 0.25f);
    Project p = Project::new_default();
    p.tracks.push_back(TrackData::new_named("a", "p audio/a.wav"));
    ASSERT_TRUE(save_project_file(p, root_ / "p.tessaryn"));
    shell_test::Gate gate;
    app().services.decode_audio = [&](const fs::path& path) {
        gate.wait();
        return audio::decode_audio_file(path);
    };
    app().open_path(root_ / "p.tessaryn");
    // The project is replaced while the worker still waits at the gate. Its thread is set aside in
    // retired_clip_threads, so New does not have to wait for it.
    app().run_action(PendingAction::New, nullptr);
    EXPECT_EQ(app().status_text, "New project");
    // The gate has to open before the join, or the worker would never end and the join would wait
    // forever.
    gate.open();
    for (auto& t : app().retired_clip_threads) t.join();
    // After the join the decode is surely over, so an empty poll means that the result was dropped
    // and not merely late.
    EXPECT_FALSE(app().poll_clip_loading());
    EXPECT_TRUE(app().audio_cache.empty());
}

TEST_F(FileActionsTest, OpenFailureChangesNothing) {
    app().project.tracks[0].name = "mine";
    app().changed = true;
    app().open_path(root_ / "none.tessaryn");
    EXPECT_TRUE(app().status_text.starts_with("Could not open " + (root_ / "none.tessaryn").string() + ": "));
    EXPECT_EQ(app().project.tracks[0].name, "mine");
    EXPECT_TRUE(app().changed);
}

TEST_F(FileActionsTest, OpenDialogFilterAndCancel) {
    // No answer is queued, so the dialog cancels and the status line must still show the greeting
    // from the start.
    app().run_action(PendingAction::Open, nullptr);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].filter,
              (platform::FileFilter{"Songs and projects", {"tessaryn", "ustx", "ust", "svp", "vsqx"}}));
    EXPECT_EQ(app().status_text, "New project. Draw notes with the pencil, or File > Open a song.");
}

// A song of every format goes to the open, whatever the extension's case.
TEST_F(FileActionsTest, DropsOfEverySongFormatGoToTheOpen) {
    // None of these files exists. A "No such file" error therefore proves that the drop reached
    // the open, since an unknown extension is turned away with a different message.
    for (const char* name : {"a.ustx", "b.UST", "c.Svp", "d.vsqx"}) {
        app().open_dropped_file(root_ / name);
        EXPECT_EQ(app().status_text, "Could not open " + (root_ / name).string() + ": " + (root_ / name).string() +
                                         ": No such file or directory")
            << name;
    }
}

TEST_F(FileActionsTest, DropsChooseByExtension) {
    Project p = Project::new_default();
    ASSERT_TRUE(save_project_file(p, root_ / "song.TESSARYN"));
    // With unsaved changes a drop may not open at once: it is parked as a pending action together
    // with its path until the user answers.
    app().changed = true;
    app().open_dropped_file(root_ / "song.TESSARYN");
    EXPECT_EQ(app().pending_action, PendingAction::OpenPath);
    EXPECT_EQ(app().pending_open_path, root_ / "song.TESSARYN");
    app().changed = false;
    // Only the action is cleared; pending_open_path stays set, so the check below shows that a
    // direct open clears it.
    app().pending_action.reset();
    app().open_dropped_file(root_ / "song.TESSARYN");
    EXPECT_EQ(app().status_text, "Opened song.TESSARYN (1 tracks, 0 notes)");
    EXPECT_FALSE(app().pending_open_path);
    EXPECT_FALSE(app().start_window_open);

    app().open_dropped_file(root_ / "notes.txt");
    EXPECT_EQ(app().status_text, "Tessaryn cannot open " + (root_ / "notes.txt").string() +
                                     ": drop a project, a song or a .tessarynvoice voice");
    // This file does not exist either, but the message shows that the mixed-case extension was
    // taken as a voice and sent to the installer.
    app().open_dropped_file(root_ / "broken.TessarynVoice");
    EXPECT_TRUE(app().status_text.starts_with("Could not install the voice " +
                                              (root_ / "broken.TessarynVoice").string() + ": "))
        << app().status_text;
}

// Everything New must reset is first given another value, or a reset that did nothing would pass.
// The language is the exception: it comes from the settings and must reach the new track.
TEST_F(FileActionsTest, NewResetsTheProject) {
    app().settings.new_language = Language::Japanese;
    app().project_path = root_ / "x.tessaryn";
    app().project_name = "x";
    app().audio_cache["k"] = clip(0.1f);
    app().undo_history.push(app().project);
    app().cursor_time = 3.0;
    app().run_action(PendingAction::New, nullptr);
    EXPECT_FALSE(app().project_path);
    EXPECT_EQ(app().project_name, "untitled");
    EXPECT_TRUE(app().audio_cache.empty());
    EXPECT_TRUE(app().undo_history.undo.empty());
    EXPECT_EQ(app().cursor_time, 0.0);
    EXPECT_EQ(app().project.tracks.at(0).language, Language::Japanese);
}

TEST(PathText, InvalidPartsBecomeReplacementCharacters) {
    // The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD, whose three UTF-8 bytes are EF BF
    // BD; the valid parts around it stay.
    EXPECT_EQ(path_to_string(fs::path("/a/b\xff.wav")), "/a/b\xEF\xBF\xBD.wav");
    EXPECT_EQ(lower_extension(fs::path("x.TesSaryn")), "tessaryn");
    EXPECT_EQ(lower_extension(fs::path("x")), "");
}

}  // namespace

namespace {

// The parts run on one app in sequence, and each sets pending_action anew because every answer
// uses it up.
TEST_F(FileActionsTest, UnsavedChangesAnswers) {
    // Save, then a cancelled dialog: the action is dropped, the changes stay.
    app().changed = true;
    app().pending_action = PendingAction::New;
    app().project.tracks[0].name = "mine";
    // The dialog queue is empty, so this save is cancelled; going on with New would have lost the
    // changes.
    app().answer_unsaved_changes(UnsavedChoice::Save, nullptr);
    EXPECT_FALSE(app().pending_action);
    EXPECT_TRUE(app().changed);
    EXPECT_EQ(app().project.tracks[0].name, "mine");
    // Save that succeeds: the action runs.
    app().pending_action = PendingAction::New;
    dialogs_.answers.push_back(root_ / "s.tessaryn");
    app().answer_unsaved_changes(UnsavedChoice::Save, nullptr);
    EXPECT_TRUE(fs::exists(root_ / "s.tessaryn"));
    // New ran after the save, since its message has replaced the "Saved" one.
    EXPECT_EQ(app().status_text, "New project");
    // Don't save: the action runs without saving.
    app().changed = true;
    app().project.tracks[0].name = "other";
    app().pending_action = PendingAction::New;
    app().answer_unsaved_changes(UnsavedChoice::DontSave, nullptr);
    EXPECT_FALSE(app().changed);
    EXPECT_NE(app().project.tracks[0].name, "other");
    // Cancel forgets a waiting installer.
    app().update_state.emplace();
    // The installer path must be gone after Cancel, or a later step could still start an update
    // that the user declined.
    app().update_state->installer_path = root_ / "setup.exe";
    app().changed = true;
    app().pending_action = PendingAction::InstallUpdate;
    app().answer_unsaved_changes(UnsavedChoice::Cancel, nullptr);
    EXPECT_FALSE(app().pending_action);
    EXPECT_FALSE(app().update_state->installer_path);
    EXPECT_TRUE(app().changed);
}

}  // namespace
