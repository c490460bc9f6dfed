// The start window through real frames of the App: the posts of the held
// feed (four of seven, "Read more" only for https addresses, opened through a
// recording spawner), no News column without posts, the empty recent list, a
// missing recent file (disabled, its "not found" texts, removed from
// settings.json at once), the check box saved at once, the actions with and
// without unsaved changes, and the closes. Presence comes from the App's
// path-status cache with a fake stat.
#include "dialogs/start_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_for_tests.h"
#include "fake_file_dialogs.h"
#include "fake_opener.h"
#include "inspector/blocks.h"
#include "model/settings.h"
#include "shell/app.h"
#include "shell/window_steps.h"
#include "sound_test_support.h"
#include "ui/headless.h"
#include "widgets/path_status.h"

namespace {

namespace fs = std::filesystem;
using sound_test::EnvGuard;
using sound_test::TempFolder;

// One call of the spawn service, kept instead of starting a program.
struct Spawned {
    fs::path program;
    std::vector<std::string> args;
};

// Builds a post whose title and text show its number. Keep n between 1 and 9, because the date
// puts a fixed 0 before it. The link is the caller's, since it decides whether "Read more"
// appears.
feed::Post post(int n, std::string link) {
    feed::Post p;
    p.id = "p" + std::to_string(n);
    p.title = "Post " + std::to_string(n);
    p.date = "2026-12-0" + std::to_string(n);
    p.text = {"First paragraph of post " + std::to_string(n) + ".", "Second paragraph."};
    p.link = std::move(link);
    return p;
}

// Runs an App in a headless window with its settings in a temporary folder. The services and the
// fake stat hold this object's address, so it must stay where it was built. The members they use
// are declared before app, and so are destroyed after it. Only one harness should live at a time:
// the rectangle recorder is a single shared pointer, which the destructor clears.
struct StartHarness {
    TempFolder dir;
    fs::path settings_file = dir.path / "settings.json";
    std::vector<Spawned> spawned;
    // Guards missing, which the test fills while the path-status worker reads it.
    std::mutex missing_mutex;
    std::set<std::string> missing;  // what the fake stat reports as gone
    shell_test::FakeFileDialogs dialogs;
    App app;
    ui::HeadlessWindow window;
    // Rectangles of the controls drawn in the latest frame, by control name.
    ControlRects rects;

    explicit StartHarness(const Settings& settings = {}) {
        // The file has to exist before make_app, which reads its settings from there. A
        // constructor cannot use ASSERT, so a failed save is reported and the set-up goes on.
        EXPECT_TRUE(save_settings_file(settings, settings_file));
        AppServices services = shell_test::quiet_services();
        services.settings_path = [this] { return std::optional(settings_file); };
        // The spelled-out reference return type hands the App this very object; a deduced type
        // would be a copy, and its recorded requests would not reach the test.
        services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs; };
        services.spawn = [this](const fs::path& program, const std::vector<std::string>& args) -> Result<void> {
            spawned.push_back({program, args});
            return {};
        };
        app = make_app(std::move(services));
        // Replaces the cache after make_app, so no real disk is asked. Any path not listed in
        // missing counts as a file, even if it was never created.
        app.path_status = PathStatusCache([this](const fs::path& p) {
            std::lock_guard lock(missing_mutex);
            return missing.contains(p.string()) ? PathKind::Missing : PathKind::File;
        });
        // Opened by hand, so the window shows whatever show_start says in the given settings.
        app.start_window_open = true;
        // Gives set_posts a state to write to. Until it is called no feed is held, which differs
        // from holding an empty one.
        app.update_state.emplace();
        set_control_rects(&rects);
    }
    ~StartHarness() { set_control_rects(nullptr); }

    void set_posts(std::vector<feed::Post> posts) {
        feed::Feed f;
        f.news = std::move(posts);
        app.update_state->held_feed = std::move(f);
    }
    // Frames until the path-status worker has answered every recent path.
    void frame() {
        // Emptied first, so has() speaks of this frame only and a control that is gone does not
        // linger.
        rects.clear();
        window.frame([&](ui::Frame& f) {
            app.update(f);
            // Copied out because the Frame is handed over for this call only, while the tests read
            // the log afterwards.
            last_access = f.access;
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Three frames let the window ask about its paths, then the test thread sleeps in 2 ms steps
    // until the worker has made as many looks as there are recent entries. Two more frames show
    // the answers. After 200 steps it goes on without failing, so a stuck worker shows up in the
    // checks that follow.
    void settle() {
        frames(3);
        const size_t wanted = app.settings.recent.size();
        for (int i = 0; i < 200 && app.path_status.looks_done() < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frames(2);
    }
    bool has(const std::string& control) const { return rects.contains(control); }
    // Needs a frame that has already drawn the control. Hover, press and release each get their
    // own frame, so the window sees them one after another. If the control is missing, ASSERT
    // leaves only this function and the test carries on.
    void click(const std::string& control) {
        ASSERT_TRUE(has(control)) << "no control " << control;
        const ImVec2 c = rects.at(control).GetCenter();
        window.move_pointer(c.x, c.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    // Keeps the order in which the labels were recorded; the feed-order test depends on it.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ui::AccessNode& n : last_access.nodes)
            if (n.role == ui::AccessRole::Label) out.push_back(n.name);
        return out;
    }
    bool shows_label(const std::string& text) const {
        const auto l = labels();
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    // Reads the file again, so a check on it proves that a change was saved and not just held in
    // the App.
    Settings stored() const { return read_settings_file(settings_file); }

    // Call it before settle(), so the first look at the path already finds it gone.
    void report_missing(const std::string& path) {
        std::lock_guard lock(missing_mutex);
        missing.insert(path);
    }
    ui::AccessLog last_access;
};

using shell_test::FakeOpener;

TEST(StartWindow, RecentEntryTexts) {
    struct Case {
        std::string path;
        bool present;
        RecentEntryView view;
    };
    // Each view holds the name, the folder line, the hover text and whether the entry is enabled.
    // A missing file changes the last three: the folder line gains "not found: " and the hover
    // text "Not found: ".
    const std::vector<Case> cases = {
        {"/songs/demo/lead.tessaryn", true, {"lead.tessaryn", "/songs/demo", "/songs/demo/lead.tessaryn", true}},
        {"/songs/demo/gone.ustx",
         false,
         {"gone.ustx", "not found: /songs/demo", "Not found: /songs/demo/gone.ustx", false}},
        // No parent: the folder text is empty, also in the "not found" line.
        {"loose.tessaryn", false, {"loose.tessaryn", "not found: ", "Not found: loose.tessaryn", false}},
        // No last component: the whole path is the name.
        {"/songs/", true, {"/songs/", "/songs", "/songs/", true}},
        {"/top.svp", true, {"top.svp", "/", "/top.svp", true}},
    };
    for (const Case& c : cases) EXPECT_EQ(recent_entry_view(c.path, c.present), c.view) << c.path;
}

TEST(StartWindow, OpenHoverNamesEveryTypeItOpens) {
    EXPECT_EQ(open_hover_text(), "A Tessaryn project or a song from OpenUtau, UTAU, Synthesizer V or VOCALOID");
}

TEST(StartWindow, ReadMoreOnlyForHttps) {
    struct Case {
        std::string link;
        bool read_more;
    };
    for (const Case& c : std::vector<Case>{{"https://tessaryn.example/news/1", true},
                                           {"https://", true},
                                           {"http://tessaryn.example/news/1", false},
                                           {"HTTPS://tessaryn.example/", false},
                                           {" https://tessaryn.example/", false},
                                           {"file:///etc/passwd", false},
                                           {"", false}}) {
        EXPECT_EQ(post_has_read_more(post(1, c.link)), c.read_more) << c.link;
    }
}

TEST(StartWindow, FourOfSevenPostsInFeedOrder) {
    StartHarness h;
    std::vector<feed::Post> posts;
    const std::vector<std::string> links = {"https://a.example/1", "http://a.example/2",  "",
                                            "https://a.example/4", "https://a.example/5", "https://a.example/6",
                                            "https://a.example/7"};
    // Post 2 has a plain http link and post 3 has none, so two of the four visible posts lack the
    // button. Posts 5 to 7 have https links but lie past the limit.
    for (int i = 0; i < 7; ++i) posts.push_back(post(i + 1, links[i]));
    h.set_posts(posts);
    h.settle();
    ASSERT_TRUE(h.app.start_window_open);
    EXPECT_TRUE(h.has("news"));
    EXPECT_TRUE(h.shows_label("News"));
    std::vector<std::string> titles;
    // Only titles begin with "Post "; the paragraphs begin with "First" or "Second" and are left
    // out.
    for (const std::string& l : h.labels())
        if (l.starts_with("Post ")) titles.push_back(l);
    EXPECT_EQ(titles, (std::vector<std::string>{"Post 1", "Post 2", "Post 3", "Post 4"}));
    // "Read more" under the https posts only.
    EXPECT_TRUE(h.has("Read more 0"));
    // The number counts posts from 0 and includes those without a button, so "Read more 3" belongs
    // to post 4.
    EXPECT_FALSE(h.has("Read more 1"));
    EXPECT_FALSE(h.has("Read more 2"));
    EXPECT_TRUE(h.has("Read more 3"));
    EXPECT_FALSE(h.has("Read more 4"));

    // A click opens the address through the opener, as its one argument;
    // the window stays open.
    FakeOpener opener;
    // The opener has to be in place before the click, because the spawned program is compared with
    // the one it provides.
    h.click("Read more 3");
    ASSERT_EQ(h.spawned.size(), 1u);
    EXPECT_EQ(h.spawned[0].program, opener.program());
    EXPECT_EQ(h.spawned[0].args, std::vector<std::string>{"https://a.example/4"});
    EXPECT_TRUE(h.app.start_window_open);
}

TEST(StartWindow, ReadMoreFailureIsReported) {
    StartHarness h;
    h.set_posts({post(1, "https://a.example/1")});
    FakeOpener opener;
    // Replaced after the harness is built, which works because the App looks up the service at the
    // time of the click.
    h.app.services.spawn = [](const fs::path& program, const std::vector<std::string>&) -> Result<void> {
        return fail(program.string() + ": Permission denied");
    };
    h.settle();
    h.click("Read more 0");
    // The status names the address first and then passes on the spawn error as it came.
    EXPECT_EQ(h.app.status_text,
              "Could not open https://a.example/1: " + opener.program().string() + ": Permission denied");
}

TEST(StartWindow, NoPostsNoNewsColumn) {
    // No feed yet and a feed with no posts must look the same.
    for (bool feed_held : {false, true}) {
        StartHarness h;
        if (feed_held) h.set_posts({});
        h.settle();
        ASSERT_TRUE(h.has("start_window"));
        EXPECT_FALSE(h.has("news")) << feed_held;
        EXPECT_FALSE(h.shows_label("News")) << feed_held;
        // Only the main column: no gap for a column that is not there.
        EXPECT_NEAR(h.rects.at("start_window").GetWidth(), 460.0f, 0.5f) << feed_held;
    }
    StartHarness with_posts;
    // A post without a link is enough for the column, which adds a 22 gap and 316 of width: 798 in
    // all.
    with_posts.set_posts({post(1, "")});
    with_posts.settle();
    EXPECT_NEAR(with_posts.rects.at("start_window").GetWidth(), 460.0f + 22.0f + 316.0f, 0.5f);
}

TEST(StartWindow, EmptyRecentList) {
    StartHarness h;
    h.settle();
    EXPECT_TRUE(h.shows_label("Projects you open or save show up here."));
    EXPECT_FALSE(h.has("recent 0"));
}

TEST(StartWindow, MissingFileIsDisabledAndRemovedAtOnce) {
    TempFolder songs;
    Settings settings;
    const std::string here = (songs.path / "here.tessaryn").string();
    const std::string gone = (songs.path / "gone.tessaryn").string();
    // The missing file comes first, so it is entry 0 and the present one is entry 1.
    settings.recent = {gone, here};
    StartHarness h(settings);
    h.report_missing(gone);
    h.settle();
    ASSERT_TRUE(h.has("recent 0"));
    EXPECT_TRUE(h.shows_label("not found: " + songs.path.string()));
    EXPECT_TRUE(h.shows_label(songs.path.string()));
    EXPECT_TRUE(h.has("remove 0"));
    EXPECT_FALSE(h.has("remove 1"));
    // Starts as false, so the check also fails if the entry is not in the log at all.
    bool disabled_seen = false;
    for (const ui::AccessNode& n : h.last_access.nodes)
        if (n.name == "gone.tessaryn") disabled_seen = !n.enabled;
    EXPECT_TRUE(disabled_seen);

    // A click on the missing entry does nothing.
    h.click("recent 0");
    EXPECT_TRUE(h.app.start_window_open);
    EXPECT_FALSE(h.app.pending_open_path);
    EXPECT_EQ(h.dialogs.requests.size(), 0u);

    // Removing it writes settings.json at once; the window stays open.
    h.click("remove 0");
    EXPECT_EQ(h.app.settings.recent, std::vector<std::string>{here});
    EXPECT_EQ(h.stored().recent, std::vector<std::string>{here});
    EXPECT_TRUE(h.app.start_window_open);
    // The remaining file moves up to place 0, where it must have no remove button.
    h.settle();
    EXPECT_FALSE(h.has("remove 0"));
}

TEST(StartWindow, UntilTheCacheAnswersEntriesCountAsPresent) {
    Settings settings;
    settings.recent = {"/nowhere/slow.tessaryn"};
    // Declared before the harness, so it outlives the cache whose worker locks it.
    std::mutex gate;
    StartHarness h(settings);
    // A stat that does not come back until released: the frames go on.
    gate.lock();
    // The worker blocks inside this stat for as long as the test holds the gate. Up to the unlock
    // there are only EXPECTs, so a failed check cannot leave the test with the gate still locked.
    h.app.path_status = PathStatusCache([&](const fs::path&) {
        std::lock_guard wait(gate);
        return PathKind::Missing;
    });
    // Plain frames and not settle(), which would wait for an answer that cannot come yet.
    h.frames(5);
    EXPECT_TRUE(h.has("recent 0"));
    EXPECT_FALSE(h.has("remove 0"));
    EXPECT_TRUE(h.shows_label("/nowhere"));
    gate.unlock();
    h.settle();
    EXPECT_TRUE(h.has("remove 0"));
    EXPECT_TRUE(h.shows_label("not found: /nowhere"));
}

TEST(StartWindow, CheckBoxSavedAtOnce) {
    StartHarness h;
    h.settle();
    // The file must start with the box on, or the click would turn it on and the checks below
    // would mean nothing.
    ASSERT_TRUE(h.stored().show_start);
    h.click("show_start");
    EXPECT_FALSE(h.app.settings.show_start);
    EXPECT_FALSE(h.stored().show_start);
    EXPECT_TRUE(h.app.start_window_open);
    // The next start opens without it.
    AppServices services;
    // The second App shares nothing with the first but the settings file, so a closed start window
    // must come from what was saved there.
    services.settings_path = [&] { return std::optional(h.settings_file); };
    EXPECT_FALSE(make_app(std::move(services)).start_window_open);
}

TEST(StartWindow, ActionsWithoutChangesRunAtOnce) {
    {
        StartHarness h;
        // A marked track name shows whether the project was really replaced.
        h.app.project.tracks[0].name = "Before";
        h.settle();
        h.click("New project");
        EXPECT_FALSE(h.app.start_window_open);
        EXPECT_FALSE(h.app.pending_action);
        EXPECT_EQ(h.app.status_text, "New project");
        EXPECT_NE(h.app.project.tracks[0].name, "Before");
    }
    {
        StartHarness h;
        h.settle();
        h.click("Open...");
        EXPECT_FALSE(h.app.start_window_open);
        ASSERT_EQ(h.dialogs.requests.size(), 1u);
        EXPECT_EQ(h.dialogs.requests[0].kind, "open");
    }
    {
        TempFolder songs;
        // The song is never written to disk. The fake stat still calls it a file, so the entry is
        // enabled and the open itself fails. The start window closes all the same, and the status
        // tells why.
        const fs::path song = songs.path / "song.tessaryn";
        Settings settings;
        settings.recent = {song.string()};
        StartHarness h(settings);
        h.settle();
        h.click("recent 0");
        EXPECT_FALSE(h.app.start_window_open);
        EXPECT_FALSE(h.app.pending_open_path);  // taken by the open
        EXPECT_TRUE(h.app.status_text.starts_with("Could not open " + song.string() + ": ")) << h.app.status_text;
    }
}

TEST(StartWindow, ActionsWhileChangedAskFirst) {
    TempFolder songs;
    const std::string song = (songs.path / "song.tessaryn").string();
    struct Case {
        std::string control;
        PendingAction action;
    };
    // With unsaved changes each control only notes what is wanted and closes the window. The
    // project stays as it was and no file dialog opens before the question is answered.
    for (const Case& c : std::vector<Case>{{"New project", PendingAction::New},
                                           {"Open...", PendingAction::Open},
                                           {"recent 0", PendingAction::OpenPath}}) {
        Settings settings;
        settings.recent = {song};
        StartHarness h(settings);
        h.app.changed = true;
        h.app.project.tracks[0].name = "Unsaved";
        h.settle();
        h.click(c.control);
        EXPECT_FALSE(h.app.start_window_open) << c.control;
        EXPECT_EQ(h.app.pending_action, c.action) << c.control;
        EXPECT_EQ(h.app.project.tracks[0].name, "Unsaved") << c.control;
        EXPECT_TRUE(h.dialogs.requests.empty()) << c.control;
        // Opening a recent entry also has to keep its path, since the answer comes in a later
        // frame.
        if (c.action == PendingAction::OpenPath) {
            EXPECT_EQ(h.app.pending_open_path, fs::path(song));
        }
    }
    // The question then asks; "Don't save" lets the new project follow.
    StartHarness h;
    h.app.changed = true;
    h.app.project.tracks[0].name = "Unsaved";
    h.settle();
    h.click("New project");
    // Gives the App frames in which to put up the question that the modal stack is then asked
    // about.
    h.frames(3);
    EXPECT_TRUE(h.app.pending_action.has_value());
    EXPECT_EQ(h.window.driver().modal_stack().last_frame(), std::vector<std::string>{"unsaved_changes"});
    // The answer needs a live Frame, so it is given inside one. This bypasses frame(), so the
    // rectangles and the access log stay those of the frame before.
    h.window.frame([&](ui::Frame& f) { h.app.answer_unsaved_changes(UnsavedChoice::DontSave, &f); });
    EXPECT_FALSE(h.app.pending_action);
    EXPECT_EQ(h.app.status_text, "New project");
    EXPECT_NE(h.app.project.tracks[0].name, "Unsaved");
}

TEST(StartWindow, CloseEscapeAndOutsideCloseIt) {
    for (const std::string how : {"Close", "Escape", "outside"}) {
        StartHarness h;
        // Marked as changed so that an action started by mistake would show up as a pending one.
        h.app.changed = true;
        h.settle();
        if (how == "Close") {
            h.click("Close");
        } else if (how == "Escape") {
            h.window.key(SDLK_ESCAPE);
            h.frame();
        } else {
            // The point 5, 5 lies outside the start window, near the corner of the screen.
            h.window.move_pointer(5, 5);
            h.frame();
            h.window.press();
            h.frame();
            h.window.release();
            h.frame();
        }
        EXPECT_FALSE(h.app.start_window_open) << how;
        // With no other effect.
        EXPECT_FALSE(h.app.pending_action) << how;
        EXPECT_TRUE(h.app.changed) << how;
        EXPECT_TRUE(h.stored().show_start) << how;
    }
}

}  // namespace
