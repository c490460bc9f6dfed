// The update and engine notices: when each is due, their buttons through real
// clicks in the App's frame, the download forms, and one run through a
// loopback server from "Update" to the started installer.
#include "shell/notices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app_for_tests.h"
#include "dialogs/notice_buttons.h"
#include "digest.h"
#include "inspector/blocks.h"
#include "model/settings.h"
#include "shell/product.h"
#include "ui/headless.h"
#include "updates/loopback_server.h"
#include "updates/test_support.h"

namespace fs = std::filesystem;
using shell_test::AppWithHost;

namespace {

// The address is on the loopback with nothing listening, so a download started from this release
// fails without reaching the network.
feed::Release release_of(std::string version) {
    feed::Release r;
    r.version = std::move(version);
    r.url = "http://127.0.0.1:1/Tessaryn-setup.exe";
    r.size = 100;
    r.sha256 = std::string(64, '0');
    return r;
}

// A catalogue engine that this machine does not have (the suite's test
// libraries are 21; the built-in engine is 20).
feed::Engine engine_of(uint32_t version) {
    feed::Engine e;
    e.version = version;
    e.abi = 1;
    e.url = "http://127.0.0.1:1/tessaryn-engine-v" + std::to_string(version) + "-abi1.dll";
    e.size = 100;
    e.sha256 = std::string(64, '0');
    return e;
}

// Puts the feed in as already held, so the notices can be judged without a fetch. Without a
// release the state still holds a feed, which differs from a default UpdateState that holds none.
updates::UpdateState state_with(std::optional<feed::Release> release, std::vector<feed::Engine> engines = {}) {
    updates::UpdateState s;
    feed::Feed f;
    f.free = std::move(release);
    f.engines = std::move(engines);
    s.held_feed = f;
    return s;
}

TEST(NoticeDue, UpdateNoticeFollowsTheVersionOrderAndTheSkip) {
    struct Case {
        const char* release;
        const char* running;
        const char* skipped;
        bool shown;
    };
    // Version parts compare as numbers, so 2.3.10-beta is newer than 2.3.2-beta. The last two rows
    // pin the app's own version between 0.7.2-alpha and 0.7.2; they need new values once
    // kAppVersion reaches 0.7.2.
    const Case cases[] = {
        {"2.3.2", "2.3.2-beta", "", true},                                                 // the release after its beta
        {"2.3.10-beta", "2.3.2-beta", "", true}, {"2.3.2-beta", "2.3.2-beta", "", false},  // equal
        {"2.3.1", "2.3.2-beta", "", false},                                                // older
        {"2.3", "2.3.2-beta", "", false},                                                  // not a semantic version
        {"v9.0.0", "2.3.2-beta", "", false},     {"0.8.0", "0.7.2-beta", "0.8.0", false},  // skipped
        {"0.8.1", "0.7.2-beta", "0.8.0", true},                                            // a newer one after the skip
        {"0.7.2", kAppVersion.data(), "", true}, {"0.7.2-alpha", kAppVersion.data(), "", false},
    };
    for (const Case& c : cases) {
        const updates::UpdateState s = state_with(release_of(c.release));
        const std::optional<feed::Release> due = update_release_due(s, c.skipped, c.running);
        EXPECT_EQ(due.has_value(), c.shown) << c.release << " over " << c.running << " skipping " << c.skipped;
        if (due) {
            EXPECT_EQ(due->version, c.release);
        }
    }
    EXPECT_FALSE(update_release_due(state_with(std::nullopt), "", "0.0.1"));  // the feed names no release
    EXPECT_FALSE(update_release_due(updates::UpdateState{}, "", "0.0.1"));    // no feed held
}

TEST(NoticeDue, ANeededEngineShowsThoughSkippedAndADownloadKeepsItsOffer) {
    std::vector<TrackData> tracks{TrackData::new_default("Lead")};
    const updates::UpdateState s = state_with(std::nullopt, {engine_of(30), engine_of(31)});

    // Not needed: the highest, unless skipped.
    auto offer = engine_offer_due(s, tracks, 0);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->engine.version, 31u);
    EXPECT_FALSE(offer->needed);
    // Skipping 31 does not fall back to offering 30; the offer disappears altogether.
    EXPECT_FALSE(engine_offer_due(s, tracks, 31));

    // A vocal track asks for 30: offered first, needed, even when skipped.
    tracks[0].engine_version = 30;
    // The needed 30 wins over the newer 31, and passing 30 as the skipped version does not hide
    // it.
    offer = engine_offer_due(s, tracks, 30);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->engine.version, 30u);
    EXPECT_TRUE(offer->needed);
    // An audio track's version does not count.
    std::vector<TrackData> audio_only{TrackData::new_named("clip", "a.wav")};
    audio_only[0].engine_version = 30;
    ASSERT_TRUE(engine_offer_due(s, audio_only, 0));
    EXPECT_FALSE(engine_offer_due(s, audio_only, 0)->needed);

    // While an engine downloads, the notice offers that engine, whatever the feed says now.
    updates::UpdateState downloading = state_with(std::nullopt, {});
    auto [sender, receiver] = updates::make_channel<updates::DownloadResult>();
    // The feed lists no engines and 44 is passed as skipped, yet the running download still
    // decides the offer. It is not marked as needed because the track asks for 30. The progress
    // count and cancel flag are null here, so working out the offer must not read them.
    downloading.engine_download = updates::EngineDownload{engine_of(44), std::move(receiver), nullptr, nullptr, 0};
    offer = engine_offer_due(downloading, tracks, 44);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->engine.version, 44u);
    EXPECT_FALSE(offer->needed);

    updates::UpdateState later = state_with(std::nullopt, {engine_of(30)});
    later.engine_later = true;
    // The vocal track still asks for 30 at this point, so "Later" puts off even a needed engine.
    EXPECT_FALSE(engine_offer_due(later, tracks, 0));
}

TEST(NoticeButtons, ProgressTextAndShare) {
    // A megabyte is 1048576 bytes here: 13107200 / 1048576 = 12.5, and 104857600 bytes make 100.0.
    // The share is 13107200 / 104857600 = 0.125.
    EXPECT_EQ(download_progress_text(13107200, 104857600), "12.5 of 100.0 MB");
    EXPECT_FLOAT_EQ(download_fraction(13107200, 104857600), 0.125f);
    EXPECT_EQ(download_progress_text(0, 0), "0.0 of 0.0 MB");
    EXPECT_FLOAT_EQ(download_fraction(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(download_fraction(5, 0), 1.0f);  // a total of 0 counts as 1
    // The share is capped at 1, so a count that runs past the announced size cannot overfill the
    // bar.
    EXPECT_FLOAT_EQ(download_fraction(200, 100), 1.0f);
    EXPECT_EQ(download_progress_text(1572864, 1048576 * 3 / 2), "1.5 of 1.5 MB");
}

// The App's frames with the notices' widgets noted by name.
class NoticeFrames : public ::testing::Test {
protected:
    // Settings are sent to the temporary folder, so a click on "Skip this version" is written
    // there and the tests can read the file back.
    void SetUp() override {
        set_control_rects(&rects);
        app().services.settings_path = [this] { return std::optional<fs::path>(folder.path / "settings.json"); };
    }
    // The noting holds a pointer to rects, which dies with the fixture, so it has to be cleared
    // before the members are destroyed.
    void TearDown() override { set_control_rects(nullptr); }
    App& app() { return fixture.app; }
    // The rects are emptied before each frame, so shown() tells what the latest frame drew, not
    // what was ever drawn.
    void frame() {
        rects.clear();
        window.frame([&](ui::Frame& f) { app().update(f); });
    }
    bool shown(const std::string& name) const { return rects.contains(name); }
    // A missing widget is recorded as a failure and gives the origin, so the test goes on instead
    // of throwing from at().
    ImVec2 centre(const std::string& name) {
        EXPECT_TRUE(shown(name)) << name;
        return shown(name) ? rects.at(name).GetCenter() : ImVec2(0, 0);
    }
    // The panels settle in the frames after a change, so the place is taken
    // from fresh frames.
    void click(const std::string& name) {
        frame();
        frame();
        const ImVec2 at = centre(name);
        // Move, press and release each get a frame of their own, as the widgets compare the
        // pointer state from one frame to the next. The button acts within these frames; callers
        // run one more before looking at what is drawn.
        window.move_pointer(at.x, at.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    // The order of these members matters. The folder must exist before APPDATA is pointed at it,
    // and APPDATA must be set before the App in the fixture is built. Destruction runs in reverse,
    // so the App is gone before its folder.
    updates_test::TempFolder folder;
    updates_test::EnvGuard appdata{"APPDATA", folder.path.string()};
    AppWithHost fixture;
    ui::HeadlessWindow window;
    ControlRects rects;
};

// The names are the notice's prefix and the button's label. Tests use each list as a whole: all of
// its buttons are drawn while the notice is idle and none during its download.
const std::vector<std::string> kUpdateIdle = {"update: Skip this version", "update: Later", "update: Update"};
const std::vector<std::string> kEngineIdle = {"engine: Skip this version", "engine: Later", "engine: Get it"};

TEST_F(NoticeFrames, LaterPutsOffOnlyItsOwnNotice) {
    for (const char* first : {"update: Later", "engine: Later"}) {
        // A fresh state for each pass clears the "later" mark of the pass before, so both notices
        // start out visible.
        app().update_state = state_with(release_of("9.0.0"), {engine_of(31)});
        frame();
        for (const auto& name : kUpdateIdle) EXPECT_TRUE(shown(name)) << name;
        for (const auto& name : kEngineIdle) EXPECT_TRUE(shown(name)) << name;
        // From the right: Skip, then Later, then the main action.
        EXPECT_GT(centre("update: Skip this version").x, centre("update: Later").x);
        EXPECT_GT(centre("update: Later").x, centre("update: Update").x);
        EXPECT_GT(centre("engine: Later").x, centre("engine: Get it").x);

        click(first);
        frame();
        const bool update_put_off = std::string(first).starts_with("update");
        EXPECT_EQ(shown("update: Later"), !update_put_off) << first;
        EXPECT_EQ(shown("engine: Later"), update_put_off) << first;
        EXPECT_EQ(app().update_state->update_later, update_put_off);
        EXPECT_EQ(app().update_state->engine_later, !update_put_off);
    }
}

TEST_F(NoticeFrames, SkipIsSavedAndANewerReleaseShowsAgain) {
    app().update_state = state_with(release_of("0.8.0"), {engine_of(31)});
    frame();
    click("update: Skip this version");
    frame();
    EXPECT_FALSE(shown("update: Later"));
    // The skip has to be in the running settings, which hide the notice now, and in the file,
    // which carries it to the next start.
    EXPECT_EQ(app().settings.skip_version, "0.8.0");
    EXPECT_EQ(read_settings_file(folder.path / "settings.json").skip_version, "0.8.0");

    click("engine: Skip this version");
    frame();
    EXPECT_FALSE(shown("engine: Later"));
    EXPECT_EQ(read_settings_file(folder.path / "settings.json").skip_engine, 31u);

    // The next start reads the skip and a feed with 0.8.1 arrives.
    app().update_state = state_with(release_of("0.8.1"), {engine_of(31)});
    frame();
    EXPECT_TRUE(shown("update: Update"));
    EXPECT_FALSE(shown("engine: Get it"));
}

TEST_F(NoticeFrames, ANeededEngineHasNoSkip) {
    app().project.tracks[0].engine_version = 31;
    // The song's need overrides the stored skip, so the notice appears. It then leaves out the
    // skip button, which would have no effect.
    app().settings.skip_engine = 31;
    app().update_state = state_with(std::nullopt, {engine_of(31)});
    frame();
    EXPECT_TRUE(shown("engine: Later"));
    EXPECT_TRUE(shown("engine: Get it"));
    EXPECT_FALSE(shown("engine: Skip this version"));
}

TEST_F(NoticeFrames, DownloadFormsAndCancelBringBackTheIdleButtons) {
    app().update_state = state_with(release_of("9.0.0"));
    // The test keeps the sending end and plays the download thread itself, so nothing arrives
    // until it sends something.
    auto [thread_end, receiver] = updates::make_channel<updates::DownloadResult>();
    app().update_state->app_download =
        updates::AppDownload{std::move(receiver), std::make_shared<std::atomic<uint64_t>>(13107200),
                             std::make_shared<std::atomic<bool>>(false), 104857600, release_of("9.0.0")};
    // Cancelling discards app_download, so the shared flag is copied first; otherwise it could not
    // be read after the click.
    const auto cancel_flag = app().update_state->app_download->cancel_flag;
    frame();
    for (const auto& name : kUpdateIdle) EXPECT_FALSE(shown(name)) << name;
    ASSERT_TRUE(shown("update: 12.5 of 100.0 MB"));
    EXPECT_FLOAT_EQ(rects.at("update: 12.5 of 100.0 MB").GetWidth(), 220.0f);
    // From the right: Cancel, then the bar, then the word "Downloading".
    EXPECT_GT(centre("update: Cancel").x, centre("update: 12.5 of 100.0 MB").x);
    EXPECT_GT(centre("update: 12.5 of 100.0 MB").x, centre("update: Downloading").x);

    click("update: Cancel");
    // Cancel raises the flag for the thread and drops the download, with its receiver, at once. It
    // does not wait for the thread to answer.
    EXPECT_TRUE(cancel_flag->load());
    EXPECT_FALSE(app().update_state->app_download);
    // The thread's late "cancelled" finds nobody listening.
    thread_end.send(fail("cancelled"));
    frame();
    for (const auto& name : kUpdateIdle) EXPECT_TRUE(shown(name)) << name;
    // A cancelled download is not a failed one, so the late result must not turn into an error
    // line under the idle buttons.
    EXPECT_FALSE(app().update_state->app_download_error);
}

TEST_F(NoticeFrames, AnEngineDownloadShowsDownloadingAndCanBeCancelled) {
    app().update_state = state_with(std::nullopt, {engine_of(31)});
    auto [sender, receiver] = updates::make_channel<updates::DownloadResult>();
    // The download is for engine 45 while the feed offers 31. The notice follows the download
    // first, and after the cancel it goes back to the feed's offer with the idle buttons.
    app().update_state->engine_download =
        updates::EngineDownload{engine_of(45), std::move(receiver), std::make_shared<std::atomic<uint64_t>>(0),
                                std::make_shared<std::atomic<bool>>(false), 100};
    const auto cancel_flag = app().update_state->engine_download->cancel_flag;
    frame();
    EXPECT_TRUE(shown("engine: Downloading"));
    EXPECT_GT(centre("engine: Cancel").x, centre("engine: Downloading").x);
    for (const auto& name : kEngineIdle) EXPECT_FALSE(shown(name)) << name;
    click("engine: Cancel");
    EXPECT_TRUE(cancel_flag->load());
    frame();
    for (const auto& name : kEngineIdle) EXPECT_TRUE(shown(name)) << name;
    EXPECT_FALSE(app().update_state->engine_download_error);
}

// "Update" and "Get it" start their downloads; one that fails (nothing
// listens at the address) brings the idle buttons back with the error line.
TEST_F(NoticeFrames, AFailedDownloadReturnsToTheIdleButtonsWithItsError) {
    // Downloads are stored below LOCALAPPDATA, so it is pointed into the temporary folder before
    // one starts.
    updates_test::EnvGuard localappdata{"LOCALAPPDATA", (folder.path / "local").string()};
    for (const char* start : {"update: Update", "engine: Get it"}) {
        const bool update = std::string(start).starts_with("update");
        app().update_state = state_with(release_of("9.0.0"), {engine_of(31)});
        // Bounds the wait for a connection, so that the failure arrives soon enough for
        // wait_until.
        app().update_state->options.connect_timeout = std::chrono::seconds(2);
        click(start);
        EXPECT_TRUE(update ? app().update_state->app_download.has_value()
                           : app().update_state->engine_download.has_value())
            << start;
        // Both branches name members of the same type, so this is a reference to the live field
        // and not a copy. It has to be: the error is filled in while the frames below run. It
        // stays valid because update_state is replaced only at the start of the next pass.
        const auto& error = update ? app().update_state->app_download_error : app().update_state->engine_download_error;
        // The frames are what collect the thread's result, so waiting without drawing would never
        // see the error.
        ASSERT_TRUE(updates_test::wait_until([&] { return error.has_value(); }, [&] { frame(); })) << start;
        frame();
        for (const auto& name : update ? kUpdateIdle : kEngineIdle) EXPECT_TRUE(shown(name)) << name;
        EXPECT_FALSE(error->empty());
    }
}

TEST_F(NoticeFrames, ArrivedEnginesAndEngineErrorsReachTheStatusLine) {
    app().update_state = updates::UpdateState{};
    app().project.tracks[0].engine_version = 33;
    // One long note of 9600 ticks, 20 beats at 480 ticks each, so that playback does not reach the
    // end of the song by itself during the check.
    app().project.tracks[0].notes = {shell_test::note_at(0, 9600)};
    struct Case {
        uint32_t version;
        std::string text;
        bool still_playing;  // the song's playback stops only for an engine it uses
    };
    for (const Case& c :
         {Case{33, "Engine v33 is here and sings this song.", false},
          Case{34, "Engine v34 is here. New tracks use it; for this song, pick it in the Voice tab.", true}}) {
        app().toggle_play();
        ASSERT_TRUE(app().playback) << app().status_text;
        // Stands in for a finished installation: the flag and the version are what the next frame
        // picks up. The track asks for 33, so version 33 stops the playback and 34 leaves it
        // running.
        app().update_state->engine_installed = true;
        app().update_state->engine_installed_version = c.version;
        frame();
        EXPECT_EQ(app().status_text, c.text);
        EXPECT_EQ(app().playback.has_value(), c.still_playing) << c.version;
        EXPECT_FALSE(app().update_state->engine_installed);  // taken once
        // toggle_play would stop a playback that is still running, so each pass has to end in the
        // stopped state.
        app().stop_playback();
    }
    // The stored engine error goes into the status line with the next frame and is taken out of
    // the store by it. That is why "other" survives the frame after.
    engines::store_last_engine_error("Engine v40 could not be used: broken.");
    frame();
    EXPECT_EQ(app().status_text, "Engine v40 could not be used: broken.");
    app().status_text = "other";
    frame();
    EXPECT_EQ(app().status_text, "other");
}

// From "Update" through the progress to InstallUpdate, against a loopback
// server and a feed signed with the suite's key; the installer is started
// through a recording spawner.
TEST_F(NoticeFrames, UpdateDownloadsShowsProgressAndStartsTheInstaller) {
    std::string installer(6 * 65536 + 5, '\0');
    // The bytes must differ from piece to piece. i * 7 alone repeats every 256 bytes; i >> 11 adds
    // one per 2048 bytes, so each 65536-byte piece starts 32 higher than the one before. Pieces
    // that were swapped or repeated would then change the digest.
    for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7 + (i >> 11));
    updates_test::TempFolder local;
    updates_test::EnvGuard localappdata{"LOCALAPPDATA", local.path.string()};
    updates_test::LoopbackServer server;
    // The pause between pieces leaves room for frames to be drawn while the download is under way.
    server.route("/dl/Tessaryn-9.0.0-setup.exe",
                 updates_test::in_pieces(installer, 65536, std::chrono::milliseconds(40)));
    // Size and digest are taken from the very bytes the server sends, so the finished file passes
    // the check before the installer is started.
    const std::string payload =
        "{\"serial\": 1, \"free\": {\"version\": \"9.0.0\", \"notes\": [\"Faster\"], \"url\": \"" +
        server.url("/dl/Tessaryn-9.0.0-setup.exe") + "\", \"size\": " + std::to_string(installer.size()) +
        ", \"sha256\": \"" + feed::sha256_hex(installer) + "\"}}";
    server.route("/test/feed.json", updates_test::ok(updates_test::signed_feed(payload)));
    // The feed address has to be in the environment before the fetch below starts.
    updates_test::EnvGuard feed_url{"TESSARYN_FEED", server.url("/test/feed.json")};

    std::vector<fs::path> started;
    // Records the path instead of starting a process, and reports success so that the App goes on
    // to close its window.
    app().services.spawn = [&](const fs::path& p, const std::vector<std::string>& args) -> Result<void> {
        EXPECT_TRUE(args.empty());
        started.push_back(p);
        return {};
    };
    updates::UpdateOptions options;
    // The feed is signed with the suite's own key pair, so the state must be given the matching
    // public key or it would refuse the feed.
    options.feed_key = updates_test::feed_keys().public_hex();
    options.connect_timeout = std::chrono::seconds(5);
    app().update_state = updates::UpdateState::create(options);
    app().update_state->start_feed_fetch([] {});
    ASSERT_TRUE(updates_test::wait_until([&] { return shown("update: Update"); }, [&] { frame(); }));

    click("update: Update");
    ASSERT_TRUE(app().update_state->app_download);
    // Frames while the pieces arrive: the bar's text follows the count.
    std::vector<std::string> texts;
    const bool finished =
        updates_test::wait_until([&] { return !started.empty(); },
                                 [&] {
                                     frame();
                                     for (const auto& [name, rect] : rects) {
                                         // Collects each new text of the bar once. The bar is
                                         // noted under its own text, so a name ending in " MB" is
                                         // the progress.
                                         if (name.ends_with(" MB") && (texts.empty() || texts.back() != name))
                                             texts.push_back(name);
                                     }
                                 });
    ASSERT_TRUE(finished);
    // At least two different texts show that the count moved while frames were drawn, and did not
    // just jump to the end.
    ASSERT_GE(texts.size(), 2u);
    // 6 * 65536 + 5 = 393221 bytes, or 0.375 MB, which is rounded to 0.4.
    EXPECT_EQ(texts.back().substr(texts.back().find(" of ")), " of 0.4 MB");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], local.path / "Tessaryn" / "updates" / "Tessaryn-9.0.0-setup.exe");
    // The path is taken when the installer starts, so a later frame cannot start it a second time.
    EXPECT_FALSE(app().update_state->installer_path);
    // No unsaved changes: the installer starts and the window closes.
    EXPECT_TRUE(app().close_allowed);
    EXPECT_TRUE(std::any_of(window.commands.begin(), window.commands.end(),
                            [](const ui::WindowCommand& c) { return std::holds_alternative<ui::Close>(c); }));
}

TEST_F(NoticeFrames, AnInstallerThatDoesNotStartLeavesTheWindowWithTheErrorInTheNotice) {
    app().update_state = state_with(release_of("9.0.0"));
    // With no release to compare the file with, the check fails before the spawner is reached, so
    // the count stays at 0 and the window stays open.
    app().update_state->installer_path = folder.path / "setup.exe";  // no release entry to check it against
    int spawned = 0;
    app().services.spawn = [&](const fs::path&, const std::vector<std::string>&) -> Result<void> {
        ++spawned;
        return {};
    };
    frame();
    EXPECT_EQ(spawned, 0);
    EXPECT_FALSE(shown("update: Update"));  // the frame that ran the installer draws no notice
    EXPECT_EQ(app().status_text, "the download is damaged, try again: " + (folder.path / "setup.exe").string());
    EXPECT_FALSE(app().close_allowed);
    frame();
    EXPECT_TRUE(shown("update: Update"));
    // The notice gets the short message, while the status line also names the file.
    EXPECT_EQ(app().update_state->app_download_error, "the download is damaged, try again");
}

TEST_F(NoticeFrames, AReadyInstallerWaitsForTheUnsavedChangesQuestion) {
    app().update_state = state_with(release_of("9.0.0"));
    app().update_state->installer_path = folder.path / "setup.exe";
    app().changed = true;
    frame();
    // With unsaved changes the frame only raises the question. The path stays in the state until
    // it is answered, as it is still needed if the user goes on.
    EXPECT_EQ(app().pending_action, PendingAction::InstallUpdate);
    EXPECT_TRUE(app().update_state->installer_path);
    app().answer_unsaved_changes(UnsavedChoice::Cancel, nullptr);
    // Cancel has to drop the path too; if it stayed, the next frame would find a ready installer
    // and ask again.
    EXPECT_FALSE(app().update_state->installer_path);
    frame();
    EXPECT_FALSE(app().pending_action);
}

}  // namespace
