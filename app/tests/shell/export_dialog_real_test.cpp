// Whole exports from the window: ticks and choices clicked, Export pressed,
// frames run until the job's final text reaches the status line; the written
// files are then read back by sox (rate, bits, channels, length).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "export_dialog_fixture.h"
#include "platform/open_external.h"
#include "player/track_audio.h"

// Compares the files a real export writes with what the window promised. Each test skips itself
// first if find_sox finds nothing, then builds its tracks in a DialogHarness, picks the options
// and starts the job with the Export button. From there run_until_done has to keep drawing frames,
// because the App takes in the job's messages during a frame. Afterwards sox_info questions sox
// about each file, one process per question through run_output.
extern char** environ;

namespace {

using export_test::DialogHarness;
namespace fs = std::filesystem;

// Runs a program with its arguments (no shell) and returns what it wrote to
// its standard output, trimmed; none when it could not start or failed.
std::optional<std::string> run_output(const fs::path& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child keeps only descriptor 1 as its way into the pipe, so the pipe ends when the
    // child's output does.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Owns the text that argv points into, so it must stay unchanged until the spawn below.
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end must go before the loop below: while it is open, read would wait
    // for more and never return 0.
    close(fds[1]);
    std::string out;
    char buffer[512];
    // Drained before waitpid, since a child that fills the pipe would block and never exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // With no child started there is no pid to wait for, and the read above met the end of the
    // pipe at once.
    if (started != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    // posix_spawn may report success even if the program could not be executed; the child then
    // exits with 127 and is caught here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

// The values stay as sox prints them and are compared as text; only the length becomes a number,
// because it is checked with a tolerance.
struct SoxInfo {
    std::string rate, bits, channels, samples;
    double seconds = -1;
};

std::optional<SoxInfo> sox_info(const fs::path& sox, const fs::path& file) {
    SoxInfo info;
    auto ask = [&](const char* flag) { return run_output(sox, {"--i", flag, file.string()}); };
    // In order: sample rate, bits per sample, channels, samples per channel, length in seconds.
    auto rate = ask("-r"), bits = ask("-b"), channels = ask("-c"), samples = ask("-s"), seconds = ask("-D");
    if (!rate || !bits || !channels || !samples || !seconds) return std::nullopt;
    return SoxInfo{*rate, *bits, *channels, *samples, std::strtod(seconds->c_str(), nullptr)};
}

std::optional<fs::path> find_sox() {
    const char* path = std::getenv("PATH");
    return platform::find_on_path("sox", path ? path : "/usr/bin:/bin");
}

// Frames until the job's final text is in the status line.
bool run_until_done(DialogHarness& h) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        h.frame();
        // Also true after a failed export, so callers check the status text to tell success from
        // failure.
        if (!h.app.export_dialog.exporting()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ExportDialogReal, StemsOfThreeTracksCheckOutInSox) {
    const std::optional<fs::path> sox = find_sox();
    if (!sox) GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
    DialogHarness h;
    const TrackData like = h.app.project.tracks.at(0);
    TrackData lead = export_test::vocal_track(like, "Lead");
    TrackData harmony = export_test::vocal_track(like, "Harmony", -3.0, 0.5);
    // 480 ticks are half a second at 120 bpm, shorter than the clip, yet this stem must come out
    // as long as the others.
    harmony.notes = {shell_test::note_at(0, 480, 64)};
    TrackData drums = export_test::vocal_track(like, "Drums");
    drums.notes.clear();
    drums.audio = "/fixtures/drums.wav";
    drums.span.at = 0;
    // 72000 frames at 48000 per second are 1.5 seconds, with two interleaved samples per frame.
    drums.mute = true;  // not ticked at first: the test ticks it
    // A 1.5-second clip: the longest track, so every file is 2.5 seconds.
    std::vector<float> samples(72000 * 2);
    for (size_t f = 0; f < 72000; ++f)
        samples[2 * f] = samples[2 * f + 1] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * f / 48000.0));
    // The test writes no file at this path; the decoded samples go into the cache under the
    // resolved path instead.
    h.app.audio_cache[resolve_audio_path(*drums.audio, std::nullopt).string()] =
        std::make_shared<audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(samples)));
    h.app.project.tracks = {lead, harmony, drums};
    h.open();
    h.settle();
    // The ticks start from the mute flags, so only the muted drums are off.
    ASSERT_EQ(h.app.export_dialog.ticks, (std::vector<bool>{true, true, false}));
    h.click("export tick 2");
    h.click("export Stems");
    h.click("export ex_rate");
    h.click("export choice 44.1 kHz");
    h.click("export ex_bits");
    h.click("export choice 24-bit");
    ASSERT_EQ(h.count_text(), "Writes 3 files:");
    ASSERT_TRUE(h.enabled("Export"));
    h.click("export Export");
    // The click runs two more frames after the release, so a quick job may already have ended and
    // closed the window.
    ASSERT_TRUE(h.app.export_dialog.exporting() || !h.app.export_dialog.open);
    ASSERT_TRUE(run_until_done(h));
    EXPECT_EQ(h.app.status_text, "Exported 3 files to " + h.folder.path.string());
    EXPECT_FALSE(h.app.export_dialog.open);
    for (const char* name : {"song_Lead.wav", "song_Harmony.wav", "song_Drums.wav"}) {
        SCOPED_TRACE(name);
        std::optional<SoxInfo> info = sox_info(*sox, h.folder.path / name);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->rate, "44100");
        EXPECT_EQ(info->bits, "24");
        EXPECT_EQ(info->channels, "2");
        EXPECT_EQ(info->samples, "110250");  // 2.5 s at 44100
        EXPECT_NEAR(info->seconds, 2.5, 1e-3);
    }
    EXPECT_FALSE(fs::exists(h.folder.path / "song.wav"));  // Stems: no mix
}

TEST(ExportDialogReal, TwoTracksOfOneNameWriteThreeFiles) {
    const std::optional<fs::path> sox = find_sox();
    if (!sox) GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";
    DialogHarness h;
    const TrackData like = h.app.project.tracks.at(0);
    h.app.project.tracks = {export_test::vocal_track(like, "Lead"), export_test::vocal_track(like, "Lead", -6.0)};
    h.open();
    h.app.export_dialog.destination = ExportDestination::MixAndStems;
    h.app.export_dialog.mono = true;
    h.settle();
    ASSERT_EQ(h.count_text(), "Writes 3 files:");
    h.click("export Export");
    ASSERT_TRUE(run_until_done(h));
    EXPECT_EQ(h.app.status_text, "Exported 3 files to " + h.folder.path.string());
    size_t files = 0;
    // Adds one for each .wav; a stem written over its namesake would leave two.
    for (const auto& entry : fs::directory_iterator(h.folder.path)) files += entry.path().extension() == ".wav";
    EXPECT_EQ(files, 3u);
    for (const char* name : {"song.wav", "song_Lead.wav", "song_Lead (2).wav"}) {
        SCOPED_TRACE(name);
        std::optional<SoxInfo> info = sox_info(*sox, h.folder.path / name);
        ASSERT_TRUE(info);
        // Rate and bit depth were left at the window's defaults; only mono was set.
        EXPECT_EQ(info->rate, "48000");
        EXPECT_EQ(info->bits, "16");
        EXPECT_EQ(info->channels, "1");
        // (1 + 1) seconds at 48000 are 96000 samples.
        EXPECT_EQ(info->samples, "96000");  // the one-second note and a second more
    }
    // Opened again, the window marks every file it would now replace.
    open_export_dialog(h.app);
    h.app.export_dialog.folder = h.folder.path.string();
    h.app.export_dialog.file_name = "song";
    h.app.export_dialog.destination = ExportDestination::MixAndStems;
    h.settle();
    for (const std::string& row : h.file_rows()) EXPECT_TRUE(row.ends_with("   (replaces the existing file)")) << row;
}

}  // namespace
