// The export job: file names, the outputs of each destination, the common
// frame count, the channel's messages as the dialog sees them, and whole
// exports written to a temporary folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "player/export_job.h"
#include "player_for_tests.h"

namespace {

namespace fs = std::filesystem;
using player_test::audio_track;
using player_test::clip_of;
using player_test::eventually;
using player_test::FakeEngine;
using player_test::gapless_notes;
using player_test::note_s;
using player_test::project_of;
using player_test::vocal;

// The folder exists exactly as long as the object, and the destructor deletes it with everything
// in it. Files must therefore be read back before the object goes out of scope.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps test processes that run side by side apart, and the object's
        // address keeps two live objects of one process apart.
        path = fs::temp_directory_path() / ("tessaryn-export-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The data chunk of a WAV file and its format fields.
struct WavInfo {
    // These zeros survive when no "fmt " chunk is found, so a file that could not be opened shows
    // up as failed comparisons in the tests, not as a crash.
    uint16_t format_tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::string data;
};
// Reads the whole file into memory and walks its chunks. The fields are copied with memcpy because
// their offsets need not be aligned, and in host byte order, which suits the little-endian WAV
// form on little-endian machines.
WavInfo read_wav(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    WavInfo w;
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // The first chunk follows the 12-byte RIFF header: "RIFF", a 4-byte size and "WAVE".
    size_t at = 12;
    // A chunk header takes 8 bytes, an id and a size, so u32(at + 4) stays inside the data. An
    // empty or cut file ends the loop here.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = u32(at + 4);
        // The offsets count from the chunk's id: 8 bytes of header, then the tag at 0, channels at
        // 2, rate at 4 and bits at 14 of the body, hence at + 22 for the bits.
        if (id == "fmt ") {
            w.format_tag = u16(at + 8);
            w.channels = u16(at + 10);
            w.rate = u32(at + 12);
            w.bits = u16(at + 22);
        } else if (id == "data") {
            // substr stops at the end of the file, so a size field larger than what was written
            // gives a shorter string, which the tests' size checks then catch.
            w.data = bytes.substr(at + 8, size);
        }
        at += 8 + size;
    }
    return w;
}

// Runs an export job on this thread to its end; its last message.
std::optional<ExportMessage> run_job(ExportJob job) {
    // The sender is filled in here, so callers leave job.sender empty and set only what the render
    // needs.
    auto [sender, receiver] = make_export_channel();
    job.sender.emplace(std::move(sender));
    // The call returns when the job is over, so all its messages are already waiting and the loop
    // below needs no timeout.
    export_render_thread(std::move(job));
    // Progress messages are overwritten by later ones, which leaves the result. It stays empty
    // only if the job sent nothing, hence the ASSERT_TRUE(last) in the callers.
    std::optional<ExportMessage> last;
    while (auto m = receiver.try_receive()) last = m;
    return last;
}

// Runs an export to its end through the dialog's poll; the final status.
std::string run_export(ExportDialog& d, const Project& p, const DecodedAudioMap& clips = {}) {
    // A text returned at once is already the final status, with nothing left to poll. nullopt
    // means that a job is now running and reports through poll().
    std::optional<std::string> final_text = d.start_export(p, clips, 2);
    if (final_text) return *final_text;
    EXPECT_TRUE(d.exporting());
    EXPECT_EQ(d.progress_text, "Starting...");
    // The lambda stores what each poll returned, so final_text holds the status once the wait
    // ends. Real rendering is slow, hence 60 s in place of the helper's default of 5 s.
    EXPECT_TRUE(eventually([&] { return (final_text = d.poll()).has_value(); }, 60000));
    EXPECT_FALSE(d.exporting());
    EXPECT_FALSE(d.open);
    // After a timeout final_text is empty. value_or then returns "" so the caller's comparison
    // fails as well, without reading an empty optional.
    return final_text.value_or("");
}

TEST(PlayerExport, SanitizeFileName) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The rows fix the order of the steps. White space is trimmed before trailing dots and not
    // again afterwards: "name. " becomes "name." and then "name", while "name ." only loses its
    // dot and keeps the space. A forbidden or control character becomes one underscore, even when
    // it takes two bytes in UTF-8, as "\xc2\x85" does. Reserved device names are matched without
    // regard to case and get an underscore appended.
    const Row rows[] = {
        {"a:b*c", "a_b_c"},
        {"\\/:*?\"<>|", "_________"},
        {"...", "untitled"},
        {"   ", "untitled"},
        {"", "untitled"},
        {"\x01\x02", "__"},
        {"x\x7f\xc2\x85y", "x__y"},
        {"name .", "name "},
        {"name. ", "name"},
        {"\xc2\xa0song\xe3\x80\x80", "song"},
        {"Lead", "Lead"},
        {"CON", "CON_"},
        {"nul", "nul_"},
        {"My Song", "My Song"},
    };
    for (const Row& r : rows) EXPECT_EQ(sanitize_file_name(r.in), r.out) << r.in;
}

// The names differ so that a file name tells which track a mask stands for.
Project three_tracks() {
    return project_of({vocal("Lead", {note_s(0, 1)}), vocal("Mid", {note_s(0, 1)}), vocal("Pad", {note_s(0, 1)})});
}

TEST(PlayerExport, BuildOutputs) {
    Project p = three_tracks();
    ExportDialog d;
    // The spaces around the folder must be gone from the expected paths below.
    d.folder = "  /music/out  ";
    d.file_name = "song";
    // The gap in the middle shows that masks go by track index and not by position among the
    // ticked tracks: Pad's stem is the second one but has its bit at index 2.
    d.ticks = {true, false, true};
    d.destination = ExportDestination::MixAndStems;
    std::vector<ExportOutput> out = d.build_outputs(p);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].path, fs::path("/music/out/song.wav"));
    // The mix comes first and takes the ticks as its mask; the stems follow in track order with a
    // single bit set.
    EXPECT_EQ(out[0].track_mask, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(out[0].apply_gain);
    EXPECT_EQ(out[1].path, fs::path("/music/out/song_Lead.wav"));
    EXPECT_EQ(out[1].track_mask, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(out[2].path, fs::path("/music/out/song_Pad.wav"));
    EXPECT_EQ(out[2].track_mask, (std::vector<bool>{false, false, true}));

    // The dialog's switch is handed on to the outputs as apply_gain, which was true above with the
    // switch at its default.
    d.apply_track_mix = false;
    d.destination = ExportDestination::Stems;
    out = d.build_outputs(p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].apply_gain);
    d.destination = ExportDestination::OneMix;
    EXPECT_EQ(d.build_outputs(p).size(), 1u);
    d.ticks = {false, false, false};
    EXPECT_TRUE(d.build_outputs(p).empty());
    // Ticks shorter than the track list count as unticked, so an empty list gives no output
    // instead of reading past its end.
    d.ticks = {};
    EXPECT_TRUE(d.build_outputs(p).empty());
}

TEST(PlayerExport, StemsWithEqualNamesGetDistinctFiles) {
    // Names are compared after sanitizing and without regard to case, so that no stem overwrites
    // another on a file system that ignores case. "lead" is the third of its group and gets (3)
    // but keeps its own spelling. "Le:ad" turns into "Le_ad", so the track really named that gets
    // (2).
    Project p =
        project_of({vocal("Lead", {}), vocal("Lead", {}), vocal("lead", {}), vocal("Le:ad", {}), vocal("Le_ad", {})});
    ExportDialog d;
    d.folder = "/out";
    d.file_name = "song";
    d.ticks = {true, true, true, true, true};
    d.destination = ExportDestination::Stems;
    std::vector<std::string> names;
    for (const ExportOutput& o : d.build_outputs(p)) names.push_back(o.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"song_Lead.wav", "song_Lead (2).wav", "song_lead (3).wav",
                                               "song_Le_ad.wav", "song_Le_ad (2).wav"}));
}

TEST(PlayerExport, Defaults) {
    const char* old = std::getenv("USERPROFILE");
    // setenv may invalidate the pointer from getenv, so the value is copied first. After that
    // `old` serves only to tell an unset variable from one that was set.
    const std::string saved = old ? old : "";
    ::setenv("USERPROFILE", "/home/singer", 1);
    // The variable has to hold the test value only while with_defaults() runs; it is put back
    // before the checks so that other tests see the real one.
    ExportDialog d = ExportDialog::with_defaults();
    if (old)
        ::setenv("USERPROFILE", saved.c_str(), 1);
    else
        ::unsetenv("USERPROFILE");
    EXPECT_EQ(d.folder, "/home/singer/Music");
    EXPECT_EQ(d.file_name, "untitled");
    EXPECT_EQ(d.sample_rate, 48000u);
    EXPECT_TRUE(d.apply_track_mix);
    EXPECT_FALSE(d.mono);
    EXPECT_EQ(d.destination, ExportDestination::OneMix);
    EXPECT_EQ(d.bit_depth, ExportBitDepth::Int16);
    EXPECT_FALSE(d.open);
    EXPECT_FALSE(d.exporting());
    EXPECT_TRUE(d.ticks.empty());
    EXPECT_TRUE(d.progress_text.empty());
}

TEST(PlayerExport, OpenTicksTheAudibleTracks) {
    Project p = three_tracks();
    ExportDialog d = ExportDialog::with_defaults();
    // Folder and rate are set to something other than the defaults, to show that opening the
    // dialog again keeps the user's last choices.
    d.folder = "/last";
    d.sample_rate = 96000;
    // nullopt as the folder keeps the last one, while a path replaces it, as in the next call. The
    // suggested file name is sanitized on the way in.
    d.open_for(p, "a:b", std::nullopt);
    EXPECT_EQ(d.ticks, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(d.file_name, "a_b");
    EXPECT_EQ(d.folder, "/last");
    EXPECT_EQ(d.sample_rate, 96000u);
    EXPECT_TRUE(d.open);
    p.tracks[1].mute = true;
    d.open_for(p, "x", fs::path("/projects"));
    EXPECT_EQ(d.ticks, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(d.folder, "/projects");
    // The only soloed track is muted: nothing is ticked.
    p.tracks[1].solo = true;
    // Solo on one track silences the others, and mute wins over solo on the track itself, so no
    // track is audible.
    d.open_for(p, "x", std::nullopt);
    EXPECT_EQ(d.ticks, (std::vector<bool>{false, false, false}));
    // A track added while the dialog is open is unticked.
    p.tracks.push_back(vocal("New", {}));
    // Ticks are matched to tracks by index, so the list has to grow with the tracks. The new entry
    // is false, so a track that the user has not chosen is not exported.
    d.resize_ticks(p);
    EXPECT_EQ(d.ticks.size(), 4u);
    EXPECT_FALSE(d.ticks[3]);
}

TEST(PlayerExport, FrameCount) {
    // Three kinds of track: notes that end at 10 s, audio with a clip, and audio without one. The
    // clip's key 1 is B's index.
    Project p = project_of({vocal("A", {note_s(2, 8)}), audio_track("B"), audio_track("C")});
    DecodedAudioMap clips{{1, clip_of(
                                  3 * 48000, [](size_t) { return 0.f; }, [](size_t) { return 0.f; })}};
    p.tracks[1].span = AudioSpan{2 * player_test::kTicksPerSecond, 1.0, std::nullopt};  // ends at 2 + 3 - 1 = 4 s
    EXPECT_EQ(export_frame_count(p, clips, {true, true, true}), 528000u);               // 10 s + 1 s
    // A is not ticked, so its 10 s do not count: B ends at 4 s, and the tail of 1 s makes 5 s.
    EXPECT_EQ(export_frame_count(p, clips, {false, true, true}), 5 * 48000u);
    EXPECT_EQ(export_frame_count(p, clips, {false, false, true}), 48000u);  // no clip: end 0
    // An empty mask ticks nothing, and what remains is the tail alone.
    EXPECT_EQ(export_frame_count(p, clips, {}), 48000u);
    p.tracks[0].notes[0].len = std::nan("");
    EXPECT_EQ(export_frame_count(p, clips, {true, false, false}), 48000u);  // a NaN end is ignored
}

TEST(PlayerExport, PollTakesEveryMessageOfTheFrame) {
    ExportDialog d;
    d.open = true;
    auto [sender, receiver] = make_export_channel();
    // No job is started. The receiver is put straight into the dialog, and the test sends what a
    // render thread would.
    d.progress_rx.emplace(std::move(receiver));
    // An empty channel whose sender is still alive means "still running", not an end.
    EXPECT_EQ(d.poll(), std::nullopt);
    sender.send({true, "Rendering 1/2: a.wav"});
    sender.send({true, "Rendering 2/2: b.wav"});
    // The "done:" prefix marks the result. poll() strips it from the status and leaves
    // progress_text at the last real progress message.
    sender.send({true, "done:Exported 2 files to /x"});
    EXPECT_EQ(d.poll(), "Exported 2 files to /x");
    EXPECT_EQ(d.progress_text, "Rendering 2/2: b.wav");
    EXPECT_FALSE(d.exporting());
    EXPECT_FALSE(d.open);
    // The status is handed out once; later polls have nothing to say.
    EXPECT_EQ(d.poll(), std::nullopt);
}

TEST(PlayerExport, AFailureOrAVanishedSenderEndsTheExport) {
    {
        ExportDialog d;
        auto [sender, receiver] = make_export_channel();
        d.progress_rx.emplace(std::move(receiver));
        // ok = false ends the export at once, and the text is shown behind "Export failed: ".
        sender.send({false, "song.wav: disk full"});
        EXPECT_EQ(d.poll(), "Export failed: song.wav: disk full");
    }
    {
        ExportDialog d;
        d.open = true;
        auto channel = make_export_channel();
        d.progress_rx.emplace(std::move(channel.second));
        {
            // The sender is destroyed at the end of this block, as when a render thread dies. The
            // message it had queued must still arrive before the closed channel counts as a
            // failure.
            ExportSender gone = std::move(channel.first);
            gone.send({true, "Rendering 1/1: song.wav"});
        }
        EXPECT_EQ(d.poll(), "Export failed: the export stopped without a result");
        EXPECT_EQ(d.progress_text, "Rendering 1/1: song.wav");
        EXPECT_FALSE(d.exporting());
        EXPECT_FALSE(d.open);
    }
}

TEST(PlayerExport, WritesTheMixAtTheChosenRate) {
    TempDir dir;
    Project p = project_of({vocal("Lead", {note_s(0.25, 0.5, 62)})});
    ExportDialog d;
    d.open_for(p, "one", dir.path);
    // The ticks are filled by open_for, so the count has to be taken after it. It is in frames of
    // the 48 kHz render, which here is also the file's rate.
    const uint64_t frames = export_frame_count(p, {}, d.ticks);
    EXPECT_EQ(frames, 84000u);  // 0.75 s + 1 s
    EXPECT_EQ(run_export(d, p), "Exported 1 file to " + dir.path.string());
    EXPECT_EQ(d.progress_text, "Rendering 1/1: one.wav");
    WavInfo w = read_wav(dir.path / "one.wav");
    EXPECT_EQ(w.format_tag, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.bits, 16);
    // A frame is two channels of 2 bytes.
    ASSERT_EQ(w.data.size(), frames * 4);
    // Sung: some sample is loud, none passes the ceiling of 0.89.
    int16_t peak = 0;
    // Left and right samples alternate, so steps of 2 bytes cover both channels.
    for (size_t i = 0; i + 1 < w.data.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, w.data.data() + i, 2);
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
    }
    EXPECT_GT(peak, 1000);
    // 0.89 x 32767 is 29162.6, rounded to 29163; one more step is allowed for the conversion to 16
    // bits.
    EXPECT_LE(peak, static_cast<int16_t>(std::lround(0.89 * 32767) + 1));

    d.open_for(p, "mono44", dir.path);
    // 44100 / 48000 is 147 / 160, which turns the 84000 rendered frames into 77175. With one
    // channel of 3 bytes the data is 231525 bytes long.
    d.sample_rate = 44100;
    d.mono = true;
    d.bit_depth = ExportBitDepth::Int24;
    EXPECT_EQ(run_export(d, p), "Exported 1 file to " + dir.path.string());
    w = read_wav(dir.path / "mono44.wav");
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 24);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.data.size(), 3 * 77175u);  // ceil(84000 x 147 / 160)
}

// Four voices singing at once: the same export twice is the same file.
TEST(PlayerExport, TheSameSongExportsTheSameBytes) {
    TempDir dir;
    // The voices overlap, so their samples are added up. Floating-point sums depend on the order
    // of adding, so tracks mixed in whatever order they finish could differ in the last bits.
    Project p = project_of({vocal("A", {note_s(0.3, 0.3, 60)}), vocal("B", {note_s(0.3, 0.3, 64)}),
                            vocal("C", {note_s(0.3, 0.3, 67)}), vocal("D", {note_s(0.35, 0.3, 72)})});
    ExportDialog d;
    // Float samples keep tiny differences that rounding to 16 bits could hide.
    d.bit_depth = ExportBitDepth::Float32;
    auto bytes = [&](const char* name) {
        d.open_for(p, name, dir.path);
        EXPECT_EQ(run_export(d, p), "Exported 1 file to " + dir.path.string());
        return read_wav(dir.path / (std::string(name) + ".wav")).data;
    };
    // The two exports go to different files, and only the data chunks are compared.
    const std::string first = bytes("one");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(bytes("two"), first);
}

TEST(PlayerExport, StemsOfEqualNamesAreAllWrittenAndCounted) {
    TempDir dir;
    Project p = project_of({vocal("Lead", {note_s(0.3, 0.2)}), vocal("Lead", {note_s(0.3, 0.2, 67)})});
    ExportDialog d;
    d.open_for(p, "song", dir.path);
    d.destination = ExportDestination::MixAndStems;
    // One mix and two stems. The status gives the number of files, and the checks below show that
    // the second Lead did not replace the first.
    EXPECT_EQ(run_export(d, p), "Exported 3 files to " + dir.path.string());
    EXPECT_TRUE(fs::exists(dir.path / "song.wav"));
    EXPECT_TRUE(fs::exists(dir.path / "song_Lead.wav"));
    EXPECT_TRUE(fs::exists(dir.path / "song_Lead (2).wav"));
}

TEST(PlayerExport, FailuresReachTheStatusLine) {
    TempDir dir;
    // The only ticked track is an audio track whose clip was not found.
    Project p = project_of({audio_track("Backing")});
    ExportDialog d;
    d.open_for(p, "song", dir.path);
    // No clips are passed, so the ticked track has nothing to play. The dialog puts the output's
    // file name before the reason.
    EXPECT_EQ(run_export(d, p), "Export failed: song.wav: Nothing to play from here");
    // A folder that does not exist: the writer's "{path}: {error}".
    Project sung = project_of({vocal("Lead", {note_s(0.3, 0.2)})});
    d.open_for(sung, "song", dir.path / "missing");
    // The end of the text is the system's own wording, so only the part up to the path is
    // compared.
    const std::string text = run_export(d, sung);
    EXPECT_TRUE(text.starts_with("Export failed: song.wav: " + (dir.path / "missing" / "song.wav").string() + ": "))
        << text;
    // A note far beyond any song: a text, no allocation.
    Project far = project_of({vocal("Lead", {NoteData::from_lyric("la", 1e9, 480, 60)})});
    // 1e9 ticks at 960 a second are about 12 days of song, or 5e10 frames, which must be refused
    // before any buffer is sized for them.
    d.open_for(far, "far", dir.path);
    EXPECT_EQ(run_export(d, far), std::string("Export failed: far.wav: ") + kRenderTooLongText);
    // The refusal comes before the file is created, or leaves none behind.
    EXPECT_FALSE(fs::exists(dir.path / "far.wav"));
}

TEST(PlayerExport, NonFiniteSamplesNeverReachAFloatFile) {
    TempDir dir;
    FakeEngine fake;
    // The fake fills whole phrases with this level, so both tracks feed NaN into the mix.
    fake.level = std::nanf("");
    Project p = project_of({vocal("Lead", {note_s(0.3, 0.2)}), vocal("Inf", {note_s(0.3, 0.2)})});
    ExportJob job;
    job.project = p;
    job.outputs = {ExportOutput{dir.path / "nan.wav", {true, true}, true}};
    job.frames = 48000;
    // The value 2 selects the 32-bit float form, as the check of w.bits below confirms. Integer
    // samples could not hold a NaN in the first place.
    job.bits = 2;
    // The engine's functions keep a pointer to `fake`, which must outlive the job. That holds here
    // because run_job returns only when the job is over.
    job.engine = fake.engine();
    std::optional<ExportMessage> last = run_job(std::move(job));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->ok) << last->text;
    WavInfo w = read_wav(dir.path / "nan.wav");
    EXPECT_EQ(w.bits, 32);
    ASSERT_EQ(w.data.size(), 48000u * 8);
    for (size_t i = 0; i < w.data.size(); i += 4) {
        float v;
        std::memcpy(&v, w.data.data() + i, 4);
        // ASSERT stops at the first bad sample; a broken guard would otherwise print up to 96000
        // failures.
        ASSERT_TRUE(std::isfinite(v)) << "sample " << i / 4;
    }
}

// After a peak the limiter's gain returns toward 1 with a 120 ms time
// constant on the 48 kHz render, whatever the file's rate: 1 - g shrinks by
// 0.99982643 (e^(-1/5760)) per render frame. The phrase holds 0.5 with one
// sample at 1.78 (a need of 0.89 / 1.78 = 0.5) at 0.5 s; from 360 frames after
// it the look-ahead sees no more need, so the gain only recovers.
TEST(PlayerExport, TheLimiterReleasesWithA120msTimeConstant) {
    constexpr double kRelease = 0.99982643;  // e^(-1/5760) in single precision
    constexpr double kPeakAt = 0.5;
    // One rate below the render's, one equal to it and one above, since the release must not
    // depend on the file's rate.
    for (uint64_t rate : {uint64_t{44100}, uint64_t{48000}, uint64_t{96000}}) {
        TempDir dir;
        clear_calibration_cache();  // the gain is the fake engine's 1.0, not one cached by another render
        Project p = project_of({vocal("Lead", {note_s(0.3, 1.7)})});  // the phrase's audio starts at 0 s
        ExportJob job;
        job.project = p;
        job.outputs = {ExportOutput{dir.path / "peak.wav", {true}, true}};
        job.frames = export_frame_count(p, {}, {true});
        job.rate = rate;
        job.bits = 2;
        job.engine = RenderEngine{[](uint32_t, EngineKind, const std::vector<EngineNote>&, const VoiceProfile&,
                                     uint64_t, const std::optional<AutoCurves>&) {
                                      // Two seconds at 48 kHz. The level of 0.5 is below the
                                      // ceiling, so only the single sample at index 24000 makes
                                      // the limiter act.
                                      std::vector<float> sound(96000, 0.5f);
                                      sound[static_cast<size_t>(kPeakAt * 48000)] = 1.78f;
                                      return sound;
                                  },
                                  [](uint32_t, EngineKind, const VoiceProfile&) { return 1.0; }};
        std::optional<ExportMessage> last = run_job(std::move(job));
        ASSERT_TRUE(last);
        ASSERT_TRUE(last->ok) << last->text;
        WavInfo w = read_wav(dir.path / "peak.wav");
        ASSERT_EQ(w.rate, rate);
        // The left sample nearest to song time t. A float stereo frame has 8 bytes; beyond the end
        // the check fails and 0 is returned, with no read outside the data.
        auto left = [&](double t) {
            const size_t m = static_cast<size_t>(std::llround(t * static_cast<double>(rate)));
            float v = 0.0f;
            EXPECT_LE(8 * m + 4, w.data.size());
            if (8 * m + 4 <= w.data.size()) std::memcpy(&v, w.data.data() + 8 * m, 4);
            return static_cast<double>(v);
        };
        // 1 - gain at song time t: the level against the level at 0.25 s, where
        // the gain is 1 (the resampler's own gain cancels out).
        const double level = left(0.25);
        ASSERT_NEAR(level, 0.5, 0.01);
        auto reduction = [&](double t) { return 1.0 - left(t) / level; };
        // 0.05 s after the peak is 2400 render frames, well past the 360 of the look-ahead, so
        // from here on the gain only recovers.
        const double t0 = 0.55;
        const double r0 = reduction(t0);
        ASSERT_GT(r0, 0.2) << rate;  // the peak pulled the gain down
        for (double dt : {0.05, 0.1, 0.2, 0.3}) {
            // The exponent counts render frames, hence 48000 and not `rate`. For dt = 0.1 that is
            // 4800 frames, or e^(-4800/5760), so about 0.435 of r0 is left. The tolerance is 1 %
            // of the expected value.
            const double expected = r0 * std::pow(kRelease, 48000.0 * dt);
            EXPECT_NEAR(reduction(t0 + dt), expected, 0.01 * expected) << rate << " Hz, " << dt << " s after";
        }
    }
}

// A 130 s phrase without a rest exported whole: every second of the file
// sounds. The engine here sings as many samples as the built-in one (the
// latest note end, the release and the gap), and at most its two minutes.
TEST(PlayerExport, AGaplessPhraseLongerThanOnePlanIsExportedToItsEnd) {
    TempDir dir;
    // 260 notes of half a second give many note boundaries at which the phrase can be divided.
    Project p = project_of({vocal("Lead", gapless_notes(130.0))});
    ExportJob job;
    job.project = p;
    job.outputs = {ExportOutput{dir.path / "long.wav", {true}, true}};
    job.frames = export_frame_count(p, {}, {true});
    job.engine = RenderEngine{[](uint32_t, EngineKind, const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                 uint64_t, const std::optional<AutoCurves>&) {
                                  double end = 0.0;
                                  for (const EngineNote& n : notes) end = std::fmax(end, n.start + n.dur);
                                  const double seconds = end + voice.clamped().release_ms / 1000.0 + 0.35;
                                  // Because of this cap a single call for the whole phrase would
                                  // leave the last 10 s silent; the export has to ask for the rest
                                  // separately.
                                  const size_t n = std::min<size_t>(static_cast<size_t>(seconds * 48000), 120 * 48000);
                                  return std::vector<float>(n, 0.25f);
                              },
                              [](uint32_t, EngineKind, const VoiceProfile&) { return 1.0; }};
    std::optional<ExportMessage> last = run_job(std::move(job));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "done:Exported 1 file to " + dir.path.string());
    WavInfo w = read_wav(dir.path / "long.wav");
    // 130 s of notes and 1 s of tail, in 16-bit stereo.
    ASSERT_EQ(w.data.size(), 131u * 48000 * 4);
    for (size_t s = 0; s < 130; ++s) {
        int16_t loudest = 0;
        // Only the left channel is read, one sample per 4-byte frame. The limit of 1000 is about
        // 0.03 of full scale, far below the engine's 0.25, so only a real gap fails.
        for (size_t f = s * 48000; f < (s + 1) * 48000; ++f) {
            int16_t v;
            std::memcpy(&v, w.data.data() + 4 * f, 2);
            loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(v)));
        }
        EXPECT_GT(loudest, 1000) << "silent from " << s << " s";
    }
}

// A note longer than the engine sings is sung up to it, and the status says so.
TEST(PlayerExport, ANoteLongerThanOnePlanIsReported) {
    TempDir dir;
    FakeEngine fake;
    // Unlike the gapless phrase this is one note, with no boundary inside it to divide at.
    Project p = project_of({vocal("Lead", {note_s(0.5, 125.0)})});
    ExportJob job;
    job.project = p;
    job.outputs = {ExportOutput{dir.path / "note.wav", {true}, true}};
    job.frames = export_frame_count(p, {}, {true});
    job.engine = fake.engine();
    std::optional<ExportMessage> last = run_job(std::move(job));
    ASSERT_TRUE(last);
    // The export still counts as done; the remark is added to the success text.
    EXPECT_EQ(last->text, "done:Exported 1 file to " + dir.path.string() +
                              ". A note over 2 minutes long is sung only up to 2 minutes");
}

}  // namespace
