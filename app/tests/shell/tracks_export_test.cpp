// The track list's edits reach the exported sound: a volume knob turned to
// -6.0 dB and a clip dragged one bar later, both through the real rows in a
// headless frame, then the stems written by the export job and measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "player/export_job.h"
#include "player/track_audio.h"
#include "tracks_harness.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tessaryn-tracks-export-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The interleaved stereo samples of a 32-bit float WAV file.
std::vector<float> read_float_wav(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<float> samples(std::min<size_t>(size, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size;
    }
    return {};
}

double rms(const std::vector<float>& s, size_t frames) {
    double sum = 0.0;
    for (size_t i = 0; i < 2 * frames; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(2 * frames));
}

// The first frame louder than the threshold, in seconds.
double onset_seconds(const std::vector<float>& s, float threshold = 0.01f) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold) return static_cast<double>(i / 2) / 48000.0;
    return -1.0;
}

// Exports the project's two stems as 32-bit float files named `name`.
std::string export_stems(const Project& project, const DecodedAudioCache& cache, const fs::path& folder,
                         const std::string& name) {
    ExportDialog d = ExportDialog::with_defaults();
    d.open_for(project, name, folder);
    d.destination = ExportDestination::Stems;
    d.bit_depth = ExportBitDepth::Float32;
    d.ticks = {true, true};
    if (auto failed = d.start_export(project, collect_track_audio(project, std::nullopt, cache), 2)) return *failed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (auto text = d.poll()) return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "no end";
}

TEST(TrackListExport, KnobAtMinusSixHalvesTheStemAndAClipDraggedABarStartsTwoSecondsLater) {
    TempDir dir;
    tracks_test::SongViewHarness h;
    Project p = Project::new_default();  // 120 bpm
    p.tracks.clear();
    TrackData lead = TrackData::new_default("Lead");
    lead.notes = {NoteData::from_lyric("la", 240.0, 480.0, 62.0), NoteData::from_lyric("la", 960.0, 480.0, 65.0)};
    p.tracks.push_back(lead);
    p.tracks.push_back(TrackData::new_named("Tone", "/fixtures/tone.wav"));
    h.project = p;
    std::vector<float> tone(48000 * 2);
    for (size_t f = 0; f < 48000; ++f)
        tone[2 * f] = tone[2 * f + 1] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * f / 48000.0));
    h.cache[tracks::audio_cache_key("/fixtures/tone.wav", std::nullopt)] =
        std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(tone)));

    ASSERT_EQ(export_stems(h.project, h.cache, dir.path, "before"), "Exported 2 files to " + dir.path.string());

    h.frame();
    const ImVec2 o = h.origin();
    // The volume knob of the vocal track: focus, then Shift+Down (-5.0) and Down twice.
    h.window.click(o.x + 164, o.y + 18);
    h.frame();
    h.frame();
    h.window.key(SDLK_DOWN, KMOD_LSHIFT);
    h.frame();
    h.frame();
    for (int i = 0; i < 2; ++i) {
        h.window.key(SDLK_DOWN);
        h.frame();
        h.frame();
    }
    EXPECT_EQ(h.project.tracks[0].volume_db, -6.0);
    // The clip's body dragged 80 points (a bar at 80 points a bar) to the right.
    const float row = o.y + 48 + 24;
    h.window.move_pointer(h.x0() + 20, row);
    h.frame();
    h.window.press();
    h.frame();
    for (int i = 1; i <= 8; ++i) {
        h.window.move_pointer(h.x0() + 20 + 10.0f * i, row);
        h.frame();
    }
    h.window.release();
    h.frame();
    EXPECT_EQ(h.project.tracks[1].span.at, 1920.0);
    EXPECT_EQ(h.undo_pushes, 4);  // three knob frames, one clip gesture
    EXPECT_TRUE(h.edited);

    ASSERT_EQ(export_stems(h.project, h.cache, dir.path, "after"), "Exported 2 files to " + dir.path.string());

    const std::vector<float> lead_before = read_float_wav(dir.path / "before_Lead.wav");
    const std::vector<float> lead_after = read_float_wav(dir.path / "after_Lead.wav");
    const std::vector<float> tone_before = read_float_wav(dir.path / "before_Tone.wav");
    const std::vector<float> tone_after = read_float_wav(dir.path / "after_Tone.wav");
    ASSERT_FALSE(lead_before.empty());
    ASSERT_FALSE(tone_after.empty());
    // The song grew by the clip's move; the vocal sounds in the first part of both.
    const size_t common = std::min(lead_before.size(), lead_after.size()) / 2;
    float peak = 0.0f;
    for (float v : lead_before) peak = std::max(peak, std::fabs(v));
    ASSERT_LT(peak, 0.89f) << "the export's peak limiter would bend the comparison";
    const double before = rms(lead_before, common), after = rms(lead_after, common);
    ASSERT_GT(before, 0.001);
    EXPECT_NEAR(after / before, 0.5, 0.005) << before << " -> " << after;
    // The vocal starts where it did (measured at the same level relative to
    // its gain); the tone 2.0 s (96000 frames) later.
    const float gain = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    EXPECT_NEAR(onset_seconds(lead_after, 0.01f * gain), onset_seconds(lead_before, 0.01f), 1.5 / 48000.0);
    const double t0 = onset_seconds(tone_before), t1 = onset_seconds(tone_after);
    ASSERT_GE(t0, 0.0);
    EXPECT_NEAR(t1 - t0, 2.0, 0.5 / 48000.0) << t0 << " -> " << t1;
}

}  // namespace
