// The App in headless frames: fresh-start values, the title, the close guard,
// adding a track, the Settings page's controls and their save, the tab strip's
// device list, the top bar's tools, layers and tempo field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <variant>

#include "audio/fake_host.h"
#include "audio/host.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/product.h"
#include "shell/settings_store.h"
#include "shell/start.h"
#include "ui/headless.h"

namespace {

// Runs a whole App against a settings file in a folder of its own and a window without a screen.
// The services capture this harness and read devices and processors when called, so a test may
// change both after construction, but the harness must stay where it is. Tests act through the
// pointer and keys and then read the App's fields, the commands sent to the window, or the file on
// disk.
struct TestApp {
    std::filesystem::path folder;
    std::filesystem::path settings_file;
    int device_lists = 0;
    // An empty list is a host without devices; no list at all is a host that could not be asked.
    std::optional<std::vector<OutputDeviceEntry>> devices = std::vector<OutputDeviceEntry>{};
    std::optional<size_t> processors = 16;
    App app;
    bool opened_with_start_window = false;
    // Tall enough for the whole Settings page without scrolling.
    ui::HeadlessWindow window{{1440, 1600}};
    ControlRects rects;

    // With empty text no settings file is written and the App starts from its defaults. Otherwise
    // the file has to exist before make_app, since the settings in it decide how the App starts,
    // for example whether the start window opens.
    explicit TestApp(const std::string& settings_text = "")
        : folder(std::filesystem::temp_directory_path() /
                 ("tessaryn_shell_" + std::to_string(::getpid()) + "_" + std::to_string(counter++))),
          settings_file(folder / "Tessaryn" / "settings.json") {
        // A process id can come round again, so a folder left by an earlier run may bear this
        // name; its settings must not leak in.
        std::filesystem::remove_all(folder);
        if (!settings_text.empty()) {
            std::filesystem::create_directories(settings_file.parent_path());
            std::ofstream(settings_file, std::ios::binary) << settings_text;
        }
        AppServices services;
        services.settings_path = [this] { return std::optional(settings_file); };
        services.list_output_devices = [this] {
            ++device_lists;
            return devices;
        };
        services.processors = [this] { return processors; };
        app = make_app(std::move(services));
        // These tests drive the main window, which the start window would cover.
        opened_with_start_window = app.start_window_open;
        app.start_window_open = false;
        set_control_rects(&rects);
    }
    // The map of control places is a member, so it is unregistered before it is destroyed.
    ~TestApp() {
        set_control_rects(nullptr);
        std::filesystem::remove_all(folder);
    }

    void frame() {
        window.frame([&](ui::Frame& f) { app.update(f); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    ImVec2 centre(const std::string& name) {
        // A missing control is reported with EXPECT, since ASSERT cannot be used in a function
        // that returns a value. The point returned then lies outside the window, so the click that
        // follows hits nothing.
        auto it = rects.find(name);
        EXPECT_NE(it, rects.end()) << "no control " << name;
        if (it == rects.end()) return ImVec2(-100, -100);
        return it->second.GetCenter();
    }
    // A click on a control drawn in the last frame, then a frame more: a
    // popup that the click opened is placed in the frame after it appears.
    void click(const std::string& name) {
        const ImVec2 c = centre(name);
        window.move_pointer(c.x, c.y);
        frame();
        window.press();
        frame();
        window.release();
        frames(2);
    }
    // The first frames settle the content-sized panels' heights.
    void settle() { frames(3); }
    // The panels must have their final heights before the click, or the tab could move away from
    // the place it was recorded at.
    void open_settings() {
        settle();
        click("tab Settings");
        frame();
    }
    // Counts over all commands kept since the window was made or the list was last cleared, so
    // tests compare totals: 1 after the first frame, 2 after the first change.
    size_t titles_sent() const {
        size_t n = 0;
        for (const ui::WindowCommand& c : window.commands) n += std::holds_alternative<ui::SetTitle>(c);
        return n;
    }

    // Shared by all harnesses of the process: two can be alive in one test, and the number keeps
    // their folders apart where the process id alone would not.
    static inline int counter = 0;
};

TEST(ShellApp, FreshStart) {
    TestApp t;
    const App& a = t.app;
    EXPECT_EQ(a.project_name, "untitled");
    EXPECT_EQ(a.tool, Tool::Pencil);
    EXPECT_EQ(a.edit_layer, EditLayer::Notes);
    EXPECT_EQ(SNAP_GRIDS[a.snap_index].label, "1/16");
    EXPECT_EQ(a.inspector_state.inspector_tab, InspectorTab::Voice);
    EXPECT_EQ(a.status_text, "New project. Draw notes with the pencil, or File > Open a song.");
    EXPECT_TRUE(t.opened_with_start_window);
    EXPECT_FALSE(a.changed);
    EXPECT_EQ(a.project.tracks.size(), 1u);
    EXPECT_EQ(a.roll_edit.roll_view.top_pitch, 79.0);
    EXPECT_EQ(a.roll_edit.roll_view.px_per_beat, 72.0);
    EXPECT_EQ(a.roll_edit.default_lyric, "a");
    EXPECT_EQ(a.song_view.px_per_bar, 80.0);
    // No frame has run yet, and the title is first set in one.
    EXPECT_TRUE(a.window_title.empty());
    TestApp hidden(R"({"show_start":false})");
    EXPECT_FALSE(hidden.opened_with_start_window);
}

// Goes through create_app rather than make_app, to check what it does with stored settings: the
// language reaches the first track, the scale becomes the zoom of the creation context (1.0 to
// 1.5), and switched-off updates leave a state without a fetch.
TEST(ShellApp, CreateAppWithUpdatesOff) {
    TestApp t(R"({"check_updates":false,"new_language":"Japanese","ui_scale":1.5})");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string old_appdata = std::getenv("APPDATA") ? std::getenv("APPDATA") : "";
    setenv("APPDATA", t.folder.c_str(), 1);
    ui::FontDefinitions fonts;
    ui::CreateContext context{ui::RepaintHandle(), fonts, 1.0f};
    std::unique_ptr<App> app = create_app(context, t.app.services);
    ASSERT_TRUE(app->update_state.has_value());
    EXPECT_FALSE(app->update_state->feed_fetch.has_value());  // no request made
    EXPECT_EQ(app->project.tracks[0].language, Language::Japanese);
    EXPECT_EQ(context.zoom, 1.5f);
    EXPECT_EQ(app->export_dialog.file_name, "untitled");
    EXPECT_FALSE(fonts.fonts.empty());
    if (old_appdata.empty())
        unsetenv("APPDATA");
    else
        setenv("APPDATA", old_appdata.c_str(), 1);
}

// The App's destructor must raise the stop flag of both buffers. The test holds its own shared
// pointers, so the flags can still be read once the App is gone.
TEST(ShellApp, DroppingTheAppStopsItsPlaybacks) {
    auto main_buffer = std::make_shared<RenderBuffer>();
    auto preview_buffer = std::make_shared<RenderBuffer>();
    {
        App app;
        app.playback = Playback{nullptr, main_buffer, 0.0, std::nullopt, nullptr};
        app.preview_playback = Playback{nullptr, preview_buffer, 0.0, std::nullopt, nullptr};
    }
    EXPECT_TRUE(main_buffer->stop.load());
    EXPECT_TRUE(preview_buffer->stop.load());
}

TEST(ShellApp, TitleSentOnlyWhenItChanges) {
    TestApp t;
    t.frame();
    // The remembered title starts empty and so differs from the first one, which is why the very
    // first frame sends it.
    ASSERT_EQ(t.titles_sent(), 1u);
    EXPECT_EQ(std::get<ui::SetTitle>(t.window.commands.back()).title, "untitled - Tessaryn Free (beta)");
    t.frames(3);
    // Three more frames with the same title send nothing, so the total stays at 1.
    EXPECT_EQ(t.titles_sent(), 1u);
    t.app.changed = true;
    t.frame();
    EXPECT_EQ(t.titles_sent(), 2u);
    EXPECT_EQ(t.app.window_title, "* untitled - Tessaryn Free (beta)");
    t.app.changed = false;
    t.frame();
    EXPECT_EQ(t.titles_sent(), 3u);
    EXPECT_EQ(t.app.window_title, "untitled - Tessaryn Free (beta)");
}

TEST(ShellApp, CloseGuard) {
    {
        TestApp t;
        t.frame();
        // Drops the title command of the first frame, so that what remains is the answer to the
        // close request alone.
        t.window.commands.clear();
        t.window.request_close();
        t.frame();
        ASSERT_EQ(t.window.commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<ui::Close>(t.window.commands[0]));
    }
    {
        // With unsaved changes the close is cancelled and becomes Exit, also
        // over an action already waiting; the question then asks, and
        // "Don't save" closes.
        TestApp t;
        t.frame();
        t.app.changed = true;
        t.app.pending_action = PendingAction::New;
        t.window.commands.clear();
        t.window.request_close();
        t.frame();
        // At least one rather than exactly one: the changed flag also alters the title, whose
        // command may follow in the same frame. The cancel has to be the first.
        ASSERT_GE(t.window.commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<ui::CancelClose>(t.window.commands.front()));
        EXPECT_EQ(t.app.pending_action, PendingAction::Exit);
        // The answer is given inside a frame because the close command is sent through the frame
        // passed in.
        t.window.frame([&](ui::Frame& f) { t.app.answer_unsaved_changes(UnsavedChoice::DontSave, &f); });
        EXPECT_TRUE(std::holds_alternative<ui::Close>(t.window.commands.back()));
        // Without this flag the close that was just sent would meet the guard again, as the
        // project still counts as changed.
        EXPECT_TRUE(t.app.close_allowed);
        EXPECT_FALSE(t.app.pending_action.has_value());
    }
}

TEST(ShellApp, AddVocalTrack) {
    TestApp t;
    t.app.project.tracks[0].language = Language::Japanese;
    // These are indices into the notes of the track that was current, so they would mean nothing
    // in the new one and must be dropped.
    t.app.selected_notes = {0, 3};
    t.app.add_vocal_track();
    ASSERT_EQ(t.app.project.tracks.size(), 2u);
    EXPECT_EQ(t.app.project.tracks[1].name, "Track 2");
    EXPECT_EQ(t.app.project.tracks[1].language, Language::Japanese);
    EXPECT_EQ(t.app.current_track, 1u);
    EXPECT_TRUE(t.app.selected_notes.empty());
    EXPECT_TRUE(t.app.changed);
    ASSERT_EQ(t.app.undo_history.undo.size(), 1u);
    // The entry holds the project from before the step, hence one track and not two.
    EXPECT_EQ(t.app.undo_history.undo[0].tracks.size(), 1u);
    // Undo takes it away again and leaves a vocal track current.
    t.app.undo();
    EXPECT_EQ(t.app.project.tracks.size(), 1u);
    // The new track had index 1, which is past the end once only one track is left.
    EXPECT_EQ(t.app.current_track, 0u);
    t.app.redo();
    EXPECT_EQ(t.app.project.tracks.size(), 2u);
}

TEST(ShellApp, UndoWithNothingStoredChangesNothing) {
    TestApp t;
    t.app.undo();
    t.app.redo();
    // An undo or redo that finds its stack empty must not mark the project as changed, or closing
    // an untouched project would ask about saving.
    EXPECT_FALSE(t.app.changed);
}

TEST(ShellSettings, TabEnumeratesDevicesOnce) {
    TestApp t;
    t.devices = std::vector<OutputDeviceEntry>{{"sdl:Desk", "Desk"}};
    t.open_settings();
    // Opening the tab asks the host once. The frames drawn while it stays open reuse that list, as
    // asking in each of them would repeat the work for nothing.
    EXPECT_EQ(t.device_lists, 1);
    EXPECT_EQ(t.app.output_devices.size(), 1u);
    t.frames(3);
    EXPECT_EQ(t.device_lists, 1);
    // Leaving the tab and coming back is what asks again, so a device plugged in meanwhile can
    // show up.
    t.click("tab Voice");
    t.click("tab Settings");
    EXPECT_EQ(t.device_lists, 2);
    // A host that cannot list its devices leaves the list empty.
    t.devices.reset();
    t.click("tab Note");
    t.click("tab Settings");
    EXPECT_TRUE(t.app.output_devices.empty());
}

TEST(ShellSettings, RefreshOutputDevicesOpensThePage) {
    TestApp t;
    t.devices = std::vector<OutputDeviceEntry>{{"sdl:A", "A"}, {"sdl:B", "B"}};
    t.app.refresh_output_devices();
    EXPECT_EQ(t.app.inspector_state.inspector_tab, InspectorTab::Settings);
    EXPECT_EQ(t.app.output_devices.size(), 2u);
    // The strip does not list again in that frame: the tab was already Settings.
    t.frame();
    // The one listing is that of the direct call above.
    EXPECT_EQ(t.device_lists, 1);
}

TEST(ShellSettings, DevicesFromAHost) {
    audio::FakeAudioHost host;
    host.devices.push_back({audio::AudioDevice{"Desk", "Desk speakers"}});
    // A device without an id could not be found again from the settings, so it is left out: three
    // devices give two entries.
    host.devices.push_back({audio::AudioDevice{std::nullopt, "No endpoint"}});
    host.devices.push_back({audio::AudioDevice{"usb", "USB"}});
    const std::vector<OutputDeviceEntry> entries = collect_output_device_names(host, host.output_devices());
    ASSERT_EQ(entries.size(), 2u);
    // The stored id is the host's name, a colon and the device's id, so equal device ids from two
    // hosts stay distinct.
    EXPECT_EQ(entries[0].id, "fake:Desk");
    EXPECT_EQ(entries[0].name, "Desk speakers");
    EXPECT_EQ(entries[1].id, "fake:usb");
}

// Each control of the page, driven by the pointer: the flag rises and the
// file is written once the button is up.
TEST(ShellSettings, EveryControlMarksTheSettings) {
    struct Case {
        const char* name;
        const char* popup_entry;  // after opening a drop-down
        std::function<bool(const Settings&)> changed;
    };
    // Each check tells the new value from the one the App started with, so a click that missed its
    // control fails it.
    const Case cases[] = {
        {"Follow the playhead", nullptr, [](const Settings& s) { return !s.follow_playhead; }},
        {"Mouse wheel scrolls time", nullptr, [](const Settings& s) { return s.wheel_scrolls_time; }},
        {"Show the start window", nullptr, [](const Settings& s) { return !s.show_start; }},
        {"Look for updates and news", nullptr, [](const Settings& s) { return !s.check_updates; }},
        {"Where copied", nullptr, [](const Settings& s) { return !s.paste_at_cursor; }},
        {"##new_lang", "Japanese", [](const Settings& s) { return s.new_language == Language::Japanese; }},
        {"##ui_scale", "110 %", [](const Settings& s) { return s.ui_scale == 1.1f; }},
        {"##threads", "threads 3", [](const Settings& s) { return s.render_threads == 3; }},
        {"##out_dev", "Desk", [](const Settings& s) { return s.output_device == "sdl:Desk"; }},
        {"Stop skipping engine", nullptr, [](const Settings& s) { return s.skip_engine == 0; }},
        {"Stop skipping version", nullptr, [](const Settings& s) { return s.skip_version.empty(); }},
        {"Clear the list", nullptr, [](const Settings& s) { return s.recent.empty(); }},
    };
    for (const Case& c : cases) {
        // The skipped engine, the skipped version and the recent file give the last three cases
        // something to clear. A fresh App for each case keeps one change from hiding another.
        TestApp t(R"({"skip_engine":25,"skip_version":"1.2.0","recent":["/a.tessaryn"]})");
        // Set before the page opens, because opening it is when the list is taken; the drop-down
        // could not offer "Desk" otherwise.
        t.devices = std::vector<OutputDeviceEntry>{{"sdl:Desk", "Desk"}};
        t.open_settings();
        ASSERT_FALSE(std::filesystem::exists(t.settings_file.parent_path() / "x"));
        const Settings before = t.app.settings;
        t.click(c.name);
        if (c.popup_entry) t.click(c.popup_entry);
        EXPECT_TRUE(c.changed(t.app.settings)) << c.name;
        // The flag has gone up and come down again within the click's frames, so the comparison
        // with the file below is what shows that the save took place.
        EXPECT_FALSE(t.app.settings_changed) << c.name;  // saved once the button was up
        EXPECT_EQ(read_settings_file(t.settings_file), t.app.settings) << c.name;
        EXPECT_NE(t.app.settings, before) << c.name;
    }
}

// The harness starts without a settings file, so the file's mere existence would betray a save.
TEST(ShellSettings, AClickOnTheSelectedChoiceSavesNothing) {
    TestApp t;
    t.open_settings();
    t.click("At the cursor");  // already selected
    t.click("##ui_scale");
    t.click("100 %");  // already selected
    EXPECT_FALSE(std::filesystem::exists(t.settings_file));
}

TEST(ShellSettings, TypedLyricCountsEveryEdit) {
    TestApp t;
    t.open_settings();
    t.click("##default_lyric");
    t.window.text("o");
    t.frame();
    t.frame();
    // The field held the default "a" and the click put the caret in it without selecting the text,
    // so typing "o" appends.
    EXPECT_EQ(t.app.settings.default_lyric, "ao");
    EXPECT_EQ(t.app.roll_edit.default_lyric, "ao");  // applied at once
}

TEST(ShellSettings, AutomaticRenderThreadsWithSixteenProcessors) {
    TestApp t;
    t.processors = 16;
    t.open_settings();
    t.click("##threads");
    // Sixteen processors give 8 for the automatic choice and a list that ends at 16. When the
    // count is unknown, the automatic choice is 1 and the list ends at 2.
    EXPECT_TRUE(t.rects.count("Automatic (8)"));
    EXPECT_TRUE(t.rects.count("threads 16"));
    EXPECT_FALSE(t.rects.count("threads 17"));
    // Making this harness registers its own map of control places in place of the first one, so t
    // must not be driven from here on.
    TestApp unknown;
    unknown.processors.reset();
    unknown.open_settings();
    unknown.click("##threads");
    EXPECT_TRUE(unknown.rects.count("Automatic (1)"));
    EXPECT_TRUE(unknown.rects.count("threads 2"));
    EXPECT_FALSE(unknown.rects.count("threads 3"));
}

TEST(ShellSettings, HeldSliderDragSavesOnceAtRelease) {
    TestApp t;
    t.open_settings();
    const ImRect track = t.rects.at("Listening volume track");
    t.window.move_pointer(track.Min.x + 10, track.GetCenter().y);
    t.frame();
    t.window.press();
    t.frame();
    const double first = t.app.settings.master_db;
    EXPECT_LT(first, -20.0);  // near the left end
    // The gain follows the slider at once, by 10^(dB/20): -20 dB would give 0.1.
    EXPECT_NEAR(audio::listening_gain(), std::pow(10.0, first / 20.0), 1e-6);
    // The pointer goes from 30 to 110 pixels right of the track's left end in steps of 20, each
    // step a change that must not reach the disk while the button is down.
    for (int i = 1; i <= 5; ++i) {
        t.window.move_pointer(track.Min.x + 10 + 20.0f * i, track.GetCenter().y);
        t.frame();
        EXPECT_FALSE(std::filesystem::exists(t.settings_file)) << "saved while held";
    }
    EXPECT_GT(t.app.settings.master_db, first);
    EXPECT_NEAR(audio::listening_gain(), std::pow(10.0, t.app.settings.master_db / 20.0), 1e-6);
    t.window.release();
    t.frame();
    ASSERT_TRUE(std::filesystem::exists(t.settings_file));
    EXPECT_EQ(read_settings_file(t.settings_file).master_db, t.app.settings.master_db);
    // With the file removed, any further save would bring it back, so its absence after three
    // frames shows that the release saved only once.
    std::filesystem::remove(t.settings_file);
    t.frames(3);
    EXPECT_FALSE(std::filesystem::exists(t.settings_file)) << "saved again without a change";
}

// Hands values in and beyond the usual range to the parts that use them. A scale of 3.0 is held to
// a zoom of 2.0, while -24 dB passes unchanged as 10^(-24/20), about 0.0631.
TEST(ShellSettings, ApplySettings) {
    TestApp t;
    t.app.settings.master_db = -24.0;
    t.app.settings.ui_scale = 3.0f;
    t.app.settings.follow_playhead = false;
    t.app.settings.default_lyric = "la";
    t.app.settings.render_threads = 123;
    // The frame is opened by hand because the zoom is requested through it, and the request is
    // read before the frame ends.
    ui::Frame& f = t.window.begin_frame();
    t.app.apply_settings(&f);
    EXPECT_EQ(f.requested_zoom(), 2.0f);
    t.window.end_frame();
    EXPECT_NEAR(audio::listening_gain(), 0.0631, 0.00005);
    EXPECT_FALSE(t.app.roll_edit.roll_view.follow_playhead);
    EXPECT_EQ(t.app.roll_edit.default_lyric, "la");
    EXPECT_EQ(RENDER_THREADS.load(), 123u);  // handed on as stored
    t.app.settings.master_db = 1e300;
    t.app.apply_settings(nullptr);
    // The huge level is held to a gain of 100, which is 40 dB, instead of overflowing to infinity.
    EXPECT_FLOAT_EQ(audio::listening_gain(), 100.0f);
    // The gain and the thread count live outside the App and outlast it, so they are set back for
    // the tests that follow in this process.
    t.app.settings.master_db = 0.0;
    t.app.settings.render_threads = 0;
    t.app.apply_settings(nullptr);
}

TEST(ShellSettings, SaveFailureGoesToTheStatusLine) {
    TestApp t;
    std::filesystem::create_directories(t.folder);
    // A file with the folder's name makes creating the folder fail, without any need to change
    // permissions.
    std::ofstream(t.folder / "Tessaryn") << "a file where the folder should be";
    t.app.save_settings();
    // rfind from position 0 tests only the beginning, since the reason after the path comes from
    // the system and its wording may differ.
    EXPECT_EQ(t.app.status_text.rfind("Could not save the settings: " + (t.folder / "Tessaryn").string() + ": ", 0), 0u)
        << t.app.status_text;
    t.app.services.settings_path = [] { return std::optional<std::filesystem::path>(); };
    t.app.save_settings();
    EXPECT_EQ(t.app.status_text, "Could not save the settings: no APPDATA folder");
}

// A tool that the Pitch layer does not offer is replaced when that layer is chosen: Select becomes
// Pencil. Eraser works in both layers and survives the way through Notes and back.
TEST(ShellTopBar, ToolAndLayerRules) {
    TestApp t;
    t.settle();
    t.click("Select");
    EXPECT_EQ(t.app.tool, Tool::Select);
    t.click("Pitch");
    EXPECT_EQ(t.app.edit_layer, EditLayer::Pitch);
    EXPECT_EQ(t.app.tool, Tool::Pencil);
    t.click("Eraser");
    t.click("Notes");
    t.click("Pitch");
    EXPECT_EQ(t.app.tool, Tool::Eraser);
    // A click on the chosen layer still abandons the roll's drag.
    t.app.roll_edit.drag = RollDrag{};
    t.click("Pitch");
    EXPECT_FALSE(t.app.roll_edit.drag.has_value());
    t.click("Split");
    EXPECT_EQ(t.app.tool, Tool::Split);
    // Go to start moves the cursor and marks it moved; with nothing playing
    // the frame forgets the mark.
    t.app.cursor_time = 3.0;
    t.click("Go to start");
    EXPECT_EQ(t.app.cursor_time, 0.0);
}

TEST(ShellTopBar, SnapGrid) {
    TestApp t;
    t.settle();
    t.click("snap");
    t.click("snap Off");
    // Choosing Off stores its position in the grid list, 4, rather than a grid length.
    EXPECT_EQ(t.app.snap_index, 4u);
}

TEST(ShellTopBar, TempoDragGivesOneUndoEntry) {
    TestApp t;
    t.settle();
    const ImVec2 c = t.centre("tempo");
    t.window.move_pointer(c.x, c.y);
    t.frame();
    t.window.press();
    t.frame();
    t.window.move_pointer(c.x + 10.0f, c.y);
    t.frame();
    t.window.release();
    t.frame();
    // Ten pixels to the right add 2 bpm to the 120 at the start, so a pixel is worth 0.2.
    EXPECT_DOUBLE_EQ(t.app.project.tempos[0].bpm, 122.0);
    // However many frames the drag lasts, it is one step to undo, and the stored entry holds the
    // tempo from before the press.
    EXPECT_EQ(t.app.undo_history.undo.size(), 1u);
    EXPECT_DOUBLE_EQ(t.app.undo_history.undo[0].project().tempos[0].bpm, 120.0);
    EXPECT_TRUE(t.app.changed);
}

// What the frames derive from the notes (the note indices of the roll and the
// track rows, the pitch line's key) is kept through frames that bring no
// input, and an edit made through input is seen in the frame after it.
TEST(ShellApp, IdleFramesKeepWhatTheyDeriveAndAnEditRenewsIt) {
    TestApp t;
    for (int i = 0; i < 4; ++i)
        t.app.project.tracks[0].notes.push_back(NoteData::from_lyric("la", i * 480.0, 480.0, 60.0));
    t.settle();
    // The revision is read after the first frames, as the notes were put in directly and those
    // frames derive their first values from them.
    const uint64_t idle = t.app.project_revision;
    ASSERT_EQ(t.app.roll_edit.note_indices.size(), 1u);
    EXPECT_EQ(t.app.roll_edit.note_indices[0].revision, idle);
    t.frames(3);
    t.window.move_pointer(700, 500);  // a pointer that only moves edits nothing
    t.frames(2);
    EXPECT_EQ(t.app.project_revision, idle);
    EXPECT_EQ(t.app.roll_edit.note_indices[0].revision, idle);
    // All four notes are at pitch 60, so the highest pitch can only change if one of them is
    // moved.
    EXPECT_EQ(t.app.roll_edit.note_indices[0].highest_pitch, 60.0);

    // Shift+Up moves the selected note an octave up, in place.
    t.app.selected_notes = {2};
    t.window.key(SDLK_UP, KMOD_SHIFT);
    t.frame();
    ASSERT_EQ(t.app.project.tracks[0].notes[2].pitch, 72.0);
    // The edit happens while its frame is under way; the frames after it renew the index and the
    // pitch line.
    t.frames(2);
    EXPECT_GT(t.app.project_revision, idle);
    EXPECT_EQ(t.app.roll_edit.note_indices[0].highest_pitch, 72.0);
    ASSERT_TRUE(t.app.roll_edit.pitch_line.source);
    // The pitch line carries its own data, so it is checked apart from the index: a stale copy
    // would still say 60.
    EXPECT_EQ(t.app.roll_edit.pitch_line.source->data.notes[2].pitch, 72.0);
    // And idle again after it.
    const uint64_t after = t.app.project_revision;
    t.frames(3);
    EXPECT_EQ(t.app.project_revision, after);
}

TEST(ShellTopBar, TypedTempo) {
    struct Case {
        const char* text;
        double tempo;
        size_t undo_entries;
    };
    // A typed number is taken (one undo entry); text that is not a finite
    // number is refused: no undo entry, no change.
    const Case cases[] = {{"130", 130.0, 1}, {"nan", 120.0, 0}, {"inf", 120.0, 0}, {"-inf", 120.0, 0}};
    for (const Case& c : cases) {
        TestApp t;
        t.settle();
        t.click("tempo");  // a click turns the field into a text field, its text selected
        // The typed text replaces the selected one; appended to it, 130 would become a different
        // number.
        t.window.text(c.text);
        t.frame();
        t.window.key(SDLK_RETURN);
        // Return ends the typing, and the value is read only after the field has had two frames to
        // hand it on.
        t.frames(2);
        EXPECT_EQ(t.app.project.tempos[0].bpm, c.tempo) << c.text;
        EXPECT_EQ(t.app.undo_history.undo.size(), c.undo_entries) << c.text;
        EXPECT_EQ(t.app.changed, c.undo_entries > 0) << c.text;
    }
}

}  // namespace
