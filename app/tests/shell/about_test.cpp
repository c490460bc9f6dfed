// The About window through real frames of the App: its header texts (the
// engine line following the registered engine libraries from one frame to
// the next), what closes it and what does not, and the two texts of the
// licences button: the folder opened through a recording spawner, or why it
// cannot be.
#include "dialogs/about.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app_for_tests.h"
#include "fake_opener.h"
#include "inspector/blocks.h"
#include "shell/app.h"
#include "shell/product.h"
#include "shell/window_steps.h"
#include "sound_test_support.h"
#include "ui/headless.h"

#ifdef TESSARYN_TEST_ENGINE
#include "test_engine_files.h"
#endif

namespace {

namespace fs = std::filesystem;
using sound_test::EnvGuard;
using sound_test::TempFolder;

// Runs an App with the About window open and records what it starts and draws. The service
// callbacks hold this harness's address and read its fields at each call, so a test may set
// executable or spawn_error after construction, but the harness must not be copied or moved.
struct AboutHarness {
    std::vector<std::pair<fs::path, std::vector<std::string>>> spawned;
    std::optional<std::string> spawn_error;
    std::optional<fs::path> executable;
    App app;
    ui::HeadlessWindow window;
    ControlRects rects;
    ui::AccessLog last_access;

    AboutHarness() {
        AppServices services = shell_test::quiet_services();
        // The call is recorded before a failure is returned, so spawned also holds the attempts
        // that failed.
        services.spawn = [this](const fs::path& program, const std::vector<std::string>& args) -> Result<void> {
            spawned.emplace_back(program, args);
            if (spawn_error) return fail(*spawn_error);
            return {};
        };
        services.executable_path = [this] { return executable; };
        app = make_app(std::move(services));
        app.start_window_open = false;
        app.about_open = true;
        set_control_rects(&rects);
    }
    // The registered map is a member, so the pointer has to be withdrawn before the harness goes.
    ~AboutHarness() { set_control_rects(nullptr); }

    void frame() {
        // Emptied first, so that click finds a control only if this frame drew it.
        rects.clear();
        window.frame([&](ui::Frame& f) {
            app.update(f);
            // Kept because shows() looks at it after the frame has ended.
            last_access = f.access;
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Move, press and release each get a frame of their own, so the App sees the pointer over the
    // control before the button goes down, and sees it held before it comes up.
    void press_at(ImVec2 p) {
        window.move_pointer(p.x, p.y);
        frame();
        window.press();
        frame();
        window.release();
        frame();
    }
    void click(const std::string& control) {
        ASSERT_TRUE(rects.contains(control)) << "no control " << control;
        press_at(rects.at(control).GetCenter());
    }
    // Compares whole names: "Engine v2" would not be found in "Engine v20".
    bool shows(const std::string& text) const {
        return std::any_of(last_access.nodes.begin(), last_access.nodes.end(),
                           [&](const ui::AccessNode& n) { return n.name == text; });
    }
};

using shell_test::FakeOpener;

TEST(About, HeaderTexts) {
    AboutHarness h;
    h.frames(3);
    EXPECT_TRUE(h.shows("TESSARYN"));
    EXPECT_TRUE(h.shows("Version " + std::string(kAppVersion)));
    EXPECT_TRUE(h.shows("Engine v20"));
    EXPECT_TRUE(h.shows("This is a beta. Expect bugs and changes."));
    EXPECT_TRUE(h.shows("Open-source licences"));
    EXPECT_TRUE(h.shows("Close"));
}

TEST(About, EngineTextTakesTheNewest) {
    const std::vector<uint32_t> versions = {23, 21, 20};
    EXPECT_EQ(about_engine_text(versions), "Engine v23");
    EXPECT_EQ(about_engine_text(std::vector<uint32_t>{20}), "Engine v20");
    // With no version at all the text still names v20.
    EXPECT_EQ(about_engine_text({}), "Engine v20");
}

#ifdef TESSARYN_TEST_ENGINE
TEST(About, EngineLineFollowsARegisteredLibrary) {
    AboutHarness h;
    h.frames(3);
    ASSERT_TRUE(h.shows("Engine v20"));
    TempFolder dir;
    auto loaded = sound_test::load_test_engine(dir.path, 21, TESSARYN_TEST_ENGINE);
    ASSERT_TRUE(loaded) << loaded.error();
    // A single frame is enough, because the line follows the registered libraries and is not fixed
    // when the window opens.
    h.frame();
    EXPECT_TRUE(h.shows("Engine v21"));
    EXPECT_FALSE(h.shows("Engine v20"));
}
#endif

TEST(About, CloseEscapeAndOutsideCloseIt) {
    for (const std::string how : {"Close", "Escape", "outside"}) {
        AboutHarness h;
        h.frames(3);
        if (how == "Close") {
            h.click("Close");
        } else if (how == "Escape") {
            h.window.key(SDLK_ESCAPE);
            h.frame();
        } else {
            // Five pixels in from the window's top-left corner, which lies outside the dialog.
            h.press_at(ImVec2(5, 5));
        }
        EXPECT_FALSE(h.app.about_open) << how;
        EXPECT_TRUE(h.spawned.empty()) << how;
    }
    // A click on the header is no click outside.
    AboutHarness h;
    h.frames(3);
    ASSERT_TRUE(h.rects.contains("Open-source licences"));
    const ImRect button = h.rects.at("Open-source licences");
    // Measured from the licences button, 40 right of its left edge and 120 above its top, so the
    // point moves along when the dialog is placed elsewhere.
    h.press_at(ImVec2(button.Min.x + 40, button.Min.y - 120));
    EXPECT_TRUE(h.app.about_open);
}

TEST(About, LicencesFolderBesideTheExecutable) {
    FakeOpener opener;
    AboutHarness h;
    TempFolder install;
    // Only the parent of this path matters here: the file itself is not created, and the folder
    // looked for is "licenses" beside it.
    h.executable = install.path / "tessaryn";
    fs::create_directories(install.path / "licenses");
    h.frames(3);
    h.click("Open-source licences");
    EXPECT_TRUE(h.app.about_open);
    ASSERT_EQ(h.spawned.size(), 1u);
    EXPECT_EQ(h.spawned[0].first, opener.program());
    // The folder is one whole argument, so a space in its path would not split it.
    EXPECT_EQ(h.spawned[0].second, std::vector<std::string>{(install.path / "licenses").string()});

    // The opener does not start: the folder and why.
    h.spawn_error = opener.program().string() + ": Permission denied";
    h.click("Open-source licences");
    EXPECT_TRUE(h.app.about_open);
    // The spawner's error already names the opener, so the line holds both paths: the folder that
    // was to be opened, then the program that failed and its reason.
    EXPECT_EQ(h.app.status_text, "Could not open " + (install.path / "licenses").string() + ": " + *h.spawn_error);
}

TEST(About, NoLicencesFolder) {
    const std::string missing_text =
        "The licences folder comes with the installed app; this copy was started from its build folder.";
    TempFolder build;
    fs::create_directories(build.path / "not-licenses");
    // Neither this file nor the folder above is named exactly "licenses", so a lookup that settled
    // for a similar name would be caught.
    std::ofstream(build.path / "licenses-file") << "";
    struct Case {
        std::string name;
        std::optional<fs::path> executable;
    };
    // Three ways to end up without a folder: nothing beside the executable, no known executable,
    // and a bare file name whose parent path is empty. They share one text and start nothing.
    for (const Case& c : std::vector<Case>{{"no folder", build.path / "tessaryn"},
                                           {"unknown executable", std::nullopt},
                                           {"no parent", fs::path("tessaryn")}}) {
        FakeOpener opener;
        AboutHarness h;
        h.executable = c.executable;
        h.frames(3);
        h.click("Open-source licences");
        EXPECT_EQ(h.app.status_text, missing_text) << c.name;
        EXPECT_TRUE(h.spawned.empty()) << c.name;
        EXPECT_TRUE(h.app.about_open) << c.name;
    }
    // A file called "licenses" is no folder.
    std::ofstream(build.path / "licenses") << "";
    // Asked directly, without a window: the name now matches, but the result is empty because the
    // entry is not a folder.
    EXPECT_FALSE(licences_folder_beside(build.path / "tessaryn"));
}

}  // namespace
