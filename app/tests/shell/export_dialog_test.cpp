// The export window over a whole App in headless frames: what it says for
// each destination and tick set, its number texts, the folder checks through
// the path-status cache (also while the file system does not answer), the
// folder picker, and how it stays open while its export runs and closes
// itself at the end.
#include "dialogs/export_dialog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "export_dialog_fixture.h"

namespace {

using export_test::DialogHarness;
using ui::AccessRole;
namespace fs = std::filesystem;

TEST(ExportDialogTexts, NumbersAndCounts) {
    struct Mix {
        double db, pan;
        const char* text;
    };
    const Mix mixes[] = {
        {0.0, 0.0, "+0.0 dB  pan +0"},     {-6.5, -0.35, "-6.5 dB  pan -35"},
        {12.0, 1.0, "+12.0 dB  pan +100"}, {-0.04, -0.004, "+0.0 dB  pan +0"},  // rounds to zero: no "-0"
        {-0.0, -0.0, "+0.0 dB  pan +0"},   {-24.0, 0.5, "-24.0 dB  pan +50"},
    };
    for (const Mix& m : mixes) EXPECT_EQ(export_track_mix_text(m.db, m.pan), m.text);
    EXPECT_EQ(export_sample_rate_text(44100), "44.1 kHz");
    EXPECT_EQ(export_sample_rate_text(48000), "48 kHz");
    EXPECT_EQ(export_sample_rate_text(96000), "96 kHz");
    EXPECT_EQ(export_file_count_text(0), "Tick at least one track.");
    EXPECT_EQ(export_file_count_text(1), "Writes 1 file:");
    EXPECT_EQ(export_file_count_text(2), "Writes 2 files:");
}

// What the window says for each destination and tick set: the count line,
// the rows in order (mix first, stems in track order) and the Export button.
TEST(ExportDialog, ListsExactlyTheFilesOfEachChoice) {
    struct Case {
        ExportDestination destination;
        std::vector<bool> ticks;
        const char* count;
        std::vector<const char*> files;
        bool apply_enabled;
    };
    const std::vector<Case> cases = {
        {ExportDestination::Stems, {true, false, true}, "Writes 2 files:", {"song_Lead.wav", "song_Pad.wav"}, true},
        {ExportDestination::MixAndStems,
         {false, true, true},
         "Writes 3 files:",
         {"song.wav", "song_Mid.wav", "song_Pad.wav"},
         true},
        {ExportDestination::OneMix, {true, true, false}, "Writes 1 file:", {"song.wav"}, false},
        {ExportDestination::Stems, {false, true, false}, "Writes 1 file:", {"song_Mid.wav"}, true},
        {ExportDestination::MixAndStems, {false, false, false}, "Tick at least one track.", {}, true},
        {ExportDestination::OneMix, {false, false, false}, "Tick at least one track.", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count + std::string(" ") + std::to_string(int(c.destination)));
        DialogHarness h;
        h.three_tracks();
        h.open();
        h.app.export_dialog.destination = c.destination;
        h.app.export_dialog.ticks = c.ticks;
        h.settle();
        EXPECT_EQ(h.count_text(), c.count);
        std::vector<std::string> want;
        for (const char* f : c.files) want.push_back(h.path_text(f));
        EXPECT_EQ(h.file_rows(), want);
        EXPECT_EQ(h.enabled("Export"), !c.files.empty());
        EXPECT_FALSE(h.says("That folder does not exist."));
        auto apply = h.node(AccessRole::CheckBox, "Apply each track's volume and pan to its stem");
        ASSERT_TRUE(apply);
        EXPECT_EQ(apply->enabled, c.apply_enabled);
        EXPECT_TRUE(apply->selected);  // the value stays under One mix
    }
}

TEST(ExportDialog, TrackRowsAndFormatFaces) {
    DialogHarness h;
    h.three_tracks();
    h.app.project.tracks[2].audio = "/clips/pad.wav";
    h.app.project.tracks[2].mute = true;
    h.open();
    h.settle();
    // The ticks: the audible tracks.
    EXPECT_TRUE(h.node(AccessRole::CheckBox, "Lead")->selected);
    EXPECT_TRUE(h.node(AccessRole::CheckBox, "Mid")->selected);
    EXPECT_FALSE(h.node(AccessRole::CheckBox, "Pad")->selected);
    // Each row: name, kind, mix, in this order.
    std::vector<std::string> texts;
    for (const ui::AccessNode& n : h.nodes) texts.push_back(n.name);
    auto after = [&](const std::string& name, size_t k) {
        auto it = std::find(texts.begin(), texts.end(), name);
        return it == texts.end() || it + k >= texts.end() ? std::string() : *(it + k);
    };
    EXPECT_EQ(after("Lead", 1), "vocal");
    EXPECT_EQ(after("Lead", 2), "+0.0 dB  pan +0");
    EXPECT_EQ(after("Mid", 2), "-6.5 dB  pan -35");
    EXPECT_EQ(after("Pad", 1), "audio");
    // The combos' faces follow the fields.
    EXPECT_TRUE(h.node(AccessRole::Other, "Stereo"));
    EXPECT_TRUE(h.node(AccessRole::Other, "16-bit"));
    EXPECT_TRUE(h.node(AccessRole::Other, "48 kHz"));
    h.app.export_dialog.mono = true;
    h.app.export_dialog.bit_depth = ExportBitDepth::Float32;
    h.app.export_dialog.sample_rate = 44100;
    h.frame();
    EXPECT_TRUE(h.node(AccessRole::Other, "Mono"));
    EXPECT_TRUE(h.node(AccessRole::Other, "32-bit float"));
    EXPECT_TRUE(h.node(AccessRole::Other, "44.1 kHz"));
    EXPECT_FALSE(h.node(AccessRole::Other, "48 kHz"));
}

// Clicks: a destination, a tick, None and All, a rate from its popup, and the
// apply box that does nothing under One mix.
TEST(ExportDialog, ClicksChangeTheChoices) {
    DialogHarness h;
    h.three_tracks();
    h.open();
    h.settle();
    ExportDialog& d = h.app.export_dialog;
    ASSERT_EQ(d.destination, ExportDestination::OneMix);
    h.click("export apply");
    EXPECT_TRUE(d.apply_track_mix);  // disabled under One mix
    h.click("export Stems");
    EXPECT_EQ(d.destination, ExportDestination::Stems);
    h.click("export tick 1");
    EXPECT_EQ(d.ticks, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(h.count_text(), "Writes 2 files:");
    h.click("export apply");
    EXPECT_FALSE(d.apply_track_mix);
    h.click("export None");
    EXPECT_EQ(d.ticks, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(h.count_text(), "Tick at least one track.");
    EXPECT_FALSE(h.enabled("Export"));
    h.click("export All");
    EXPECT_EQ(d.ticks, (std::vector<bool>{true, true, true}));
    h.click("export Mix and stems");
    EXPECT_EQ(h.count_text(), "Writes 4 files:");
    h.click("export ex_rate");
    h.click("export choice 44.1 kHz");
    EXPECT_EQ(d.sample_rate, 44100u);
    h.click("export ex_bits");
    h.click("export choice 24-bit");
    EXPECT_EQ(d.bit_depth, ExportBitDepth::Int24);
    EXPECT_TRUE(h.shown());
}

TEST(ExportDialog, FolderChecks) {
    struct Case {
        std::string name;
        std::function<std::string(const fs::path&)> folder;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"the folder", [](const fs::path& p) { return p.string(); }, true},
        {"blanks around it", [](const fs::path& p) { return "  \t" + p.string() + "  "; }, true},
        {"missing", [](const fs::path& p) { return (p / "nowhere").string(); }, false},
        {"a file", [](const fs::path& p) { return (p / "file.txt").string(); }, false},
        {"empty", [](const fs::path&) { return std::string(); }, false},
        {"only blanks", [](const fs::path&) { return std::string("   "); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogHarness h;
        h.three_tracks();
        std::ofstream(h.folder.path / "file.txt") << "x";
        h.open();
        h.app.export_dialog.folder = c.folder(h.folder.path);
        h.settle();
        EXPECT_EQ(h.says("That folder does not exist."), !c.ok);
        EXPECT_EQ(h.enabled("Export"), c.ok);
    }
}

TEST(ExportDialog, MarksTheFilesThatWouldBeReplaced) {
    DialogHarness h;
    h.three_tracks();
    std::ofstream(h.folder.path / "song_Mid.wav") << "old";
    fs::create_directory(h.folder.path / "song_Pad.wav");  // a folder there counts too
    h.open();
    h.app.export_dialog.destination = ExportDestination::MixAndStems;
    h.settle();
    const std::string mark = "   (replaces the existing file)";
    EXPECT_EQ(h.file_rows(),
              (std::vector<std::string>{h.path_text("song.wav"), h.path_text("song_Lead.wav"),
                                        h.path_text("song_Mid.wav") + mark, h.path_text("song_Pad.wav") + mark}));
    // A new file shows at the next look, within a second.
    std::ofstream(h.folder.path / "song.wav") << "new";
    for (int i = 0; i < 70; ++i) h.frame();  // 16 ms each: past a second
    h.settle();
    EXPECT_EQ(h.file_rows().at(0), h.path_text("song.wav") + mark);
}

// Opening the window looks again at once, not only after the second is up.
TEST(ExportDialog, OpeningLooksAgainAtOnce) {
    DialogHarness h;
    h.three_tracks();
    h.open();
    h.settle();
    ASSERT_EQ(h.file_rows(), (std::vector<std::string>{h.path_text("song.wav")}));
    h.click("export Close");
    ASSERT_FALSE(h.app.export_dialog.open);
    std::ofstream(h.folder.path / "song.wav") << "written meanwhile";
    const int64_t closed_at = h.window.now_ms;
    h.open();
    h.settle();
    ASSERT_LT(h.window.now_ms - closed_at, 1000);
    EXPECT_EQ(h.file_rows(), (std::vector<std::string>{h.path_text("song.wav") + "   (replaces the existing file)"}));
}

TEST(ExportDialog, TwoTracksOfOneNameListThreeDistinctFiles) {
    DialogHarness h;
    const TrackData like = h.app.project.tracks.at(0);
    h.app.project.tracks = {export_test::vocal_track(like, "Lead"), export_test::vocal_track(like, "Lead")};
    h.open();
    h.app.export_dialog.destination = ExportDestination::MixAndStems;
    h.settle();
    EXPECT_EQ(h.count_text(), "Writes 3 files:");
    const std::vector<std::string> rows = h.file_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 3u);
    EXPECT_EQ(rows[1], h.path_text("song_Lead.wav"));
    EXPECT_EQ(rows[2], h.path_text("song_Lead (2).wav"));
}

// The file system does not answer: frames go on, the folder is unknown
// (Export disabled, no warning) and the files count as there until it does.
TEST(ExportDialog, FramesGoOnWhileTheFileSystemHangs) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> looks_started{0};
    DialogHarness h;
    const std::string folder = h.folder.path.string();
    h.app.path_status = PathStatusCache([&](const fs::path& p) {
        ++looks_started;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return released; });
        return p.string() == folder ? PathKind::Folder : PathKind::Missing;
    });
    auto release = [&] {
        {
            std::lock_guard hold(m);
            released = true;
        }
        cv.notify_all();
    };
    struct ReleaseAtEnd {
        std::function<void()> f;
        ~ReleaseAtEnd() { f(); }
    } at_end{release};
    h.three_tracks();
    h.open();
    h.frame();
    // The worker may start its look a while after the window asked for it
    // on a busy machine; the frames below must go on while it hangs.
    const auto asked = std::chrono::steady_clock::now();
    while (looks_started == 0 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(looks_started, 1);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) h.frame();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(h.enabled("Export"));
    EXPECT_FALSE(h.says("That folder does not exist."));
    EXPECT_EQ(h.file_rows(), (std::vector<std::string>{h.path_text("song.wav") + "   (replaces the existing file)"}));
    release();
    h.settle();
    EXPECT_TRUE(h.enabled("Export"));
    EXPECT_EQ(h.file_rows(), (std::vector<std::string>{h.path_text("song.wav")}));
}

TEST(ExportDialog, BrowsePicksAFolderAndACancelKeepsTheText) {
    DialogHarness h;
    h.three_tracks();
    h.open();
    h.app.export_dialog.folder = "  /start/here ";
    h.frame();
    h.dialogs.answers.push_back(h.folder.path);
    h.click("export Browse...");
    ASSERT_EQ(h.dialogs.requests.size(), 1u);
    EXPECT_EQ(h.dialogs.requests[0].kind, "folder");
    EXPECT_EQ(h.dialogs.requests[0].start, fs::path("/start/here"));
    EXPECT_EQ(h.app.export_dialog.folder, h.folder.path.string());
    h.dialogs.answers.push_back(std::nullopt);
    h.click("export Browse...");
    EXPECT_EQ(h.app.export_dialog.folder, h.folder.path.string());
    h.app.export_dialog.folder = "";
    h.frame();
    h.click("export Browse...");
    ASSERT_EQ(h.dialogs.requests.size(), 3u);
    EXPECT_EQ(h.dialogs.requests[2].start, std::nullopt);
}

// Close, Escape and a click on the backdrop each close an idle window.
TEST(ExportDialog, DismissalsCloseItWhileIdle) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        DialogHarness h;
        h.three_tracks();
        h.open();
        h.frames(2);
        ASSERT_TRUE(h.app.export_dialog.open);
        if (way == 0) h.click("export Close");
        if (way == 1) {
            h.window.key(SDLK_ESCAPE);
            h.frames(2);
        }
        if (way == 2) h.click_at(ImVec2(8, 890));
        EXPECT_FALSE(h.app.export_dialog.open);
        h.frame();
        EXPECT_FALSE(h.shown());
    }
}

// While its export runs the window ignores Close, Escape and the backdrop,
// shows the progress line, and closes itself at the end with the final text
// in the status line.
TEST(ExportDialog, StaysWhileTheExportRunsAndClosesAtTheEnd) {
    DialogHarness h;
    h.three_tracks();
    h.open();
    h.settle();
    auto [sender, receiver] = make_export_channel();
    h.app.export_dialog.progress_rx.emplace(std::move(receiver));
    h.app.export_dialog.progress_text = "Starting...";
    h.frames(2);
    EXPECT_TRUE(h.says("Starting..."));
    EXPECT_FALSE(h.enabled("Close"));
    EXPECT_FALSE(h.node(AccessRole::Button, "Export"));  // the spinner row instead
    EXPECT_FALSE(h.node(AccessRole::CheckBox, "Lead")->enabled);
    sender.send({true, "Rendering 2/3: song_Mid.wav"});
    h.frame();
    EXPECT_TRUE(h.says("Rendering 2/3: song_Mid.wav"));
    h.click("export Close");
    h.window.key(SDLK_ESCAPE);
    h.frames(2);
    h.click_at(ImVec2(8, 890));
    EXPECT_TRUE(h.app.export_dialog.open);
    EXPECT_TRUE(h.shown());
    sender.send({true, "done:Exported 3 files to /x"});
    h.frame();
    EXPECT_FALSE(h.app.export_dialog.open);
    EXPECT_FALSE(h.app.export_dialog.exporting());
    EXPECT_EQ(h.app.status_text, "Exported 3 files to /x");
    h.frame();
    EXPECT_FALSE(h.shown());
}

// A job's last message is read even when something closed the window under it.
TEST(ExportDialog, AFailureIsReadWhenTheWindowWasClosedUnderTheJob) {
    DialogHarness h;
    h.three_tracks();
    h.open();
    auto [sender, receiver] = make_export_channel();
    h.app.export_dialog.progress_rx.emplace(std::move(receiver));
    h.app.export_dialog.open = false;
    h.frame();
    EXPECT_TRUE(h.shown());
    sender.send({false, "song.wav: disk full"});
    h.frame();
    EXPECT_EQ(h.app.status_text, "Export failed: song.wav: disk full");
    EXPECT_FALSE(h.app.export_dialog.exporting());
    h.frame();
    EXPECT_FALSE(h.shown());
}

}  // namespace

namespace {

// The App's path-status worker goes with the App: its destruction waits for
// the look in progress instead of leaving a thread behind.
TEST(ExportDialog, TheAppJoinsThePathWorkerWhenItGoes) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> started{false}, returned{false};
    std::thread releaser;
    {
        App app = shell_test::quiet_app();
        app.path_status = PathStatusCache([&](const fs::path&) {
            started = true;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return released; });
            returned = true;
            return PathKind::Missing;
        });
        const std::vector<fs::path> p = {"/slow/share"};
        app.path_status.ask(p, 0);
        while (!started) std::this_thread::yield();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            {
                std::lock_guard hold(m);
                released = true;
            }
            cv.notify_all();
        });
    }
    EXPECT_TRUE(returned);
    releaser.join();
}

}  // namespace
