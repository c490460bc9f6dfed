/*
 * Runs the App's audio import from the file dialog to the finished track, with scripted dialog
 * answers and, in some tests, a replacement decoder. A test queues a path, calls import_audio,
 * which leaves the decoding to a worker thread, and then polls until the App has taken the result.
 * Only after that are the status text, tracks, undo history and worker list compared. The fixture
 * shares one App and one fake dialog between these steps.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_for_tests.h"
#include "audio/wav.h"
#include "fake_file_dialogs.h"
#include "shell/file_actions.h"

namespace fs = std::filesystem;

namespace {

class AudioImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/tessaryn-import-XXXXXX";
        root_ = fs::path(mkdtemp(tmpl));
        // Returned by reference: the answers a test queues and the requests it inspects belong to
        // the same object the App uses.
        app().services.file_dialogs = [this]() -> platform::FileDialogs& { return dialogs_; };
    }
    void TearDown() override {
        // A worker is still listed if a test stopped before its result was taken. It is joined
        // before the folder it may be reading is deleted.
        for (auto& t : app().import_threads) t.join();
        // With an error_code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    App& app() { return fixture_.app; }
    // Polls as the frame does until the result is taken.
    void take() {
        // Stops when take_audio_import returns false, or after 2000 sleeps of at least 1 ms, so a
        // stuck worker fails the check below instead of hanging.
        for (int i = 0; i < 2000 && app().take_audio_import(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(app().audio_import);
    }
    fs::path root_;
    shell_test::AppWithHost fixture_;
    shell_test::FakeFileDialogs dialogs_;
};

TEST_F(AudioImportTest, AStereoFileBecomesAnAudioTrack) {
    const fs::path file = root_ / "guide.wav";
    // 96000 frames of two interleaved samples; at 48000 frames a second that is 2.0 s.
    const std::vector<float> samples(96000 * 2, 0.5f);  // 2.0 s of stereo
    ASSERT_TRUE(audio::write_wav_file(file, samples, 48000, audio::WavBits::Float32, false));
    dialogs_.answers.push_back(file);
    app().import_audio();
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].filter, (platform::FileFilter{"Audio (WAV, MP3, M4A, FLAC, OGG)",
                                                                 {"wav", "mp3", "m4a", "mp4", "aac", "flac", "ogg"}}));
    EXPECT_EQ(app().status_text, "Importing " + file.string() + "...");
    // A second request while one runs opens no dialog.
    app().import_audio();
    EXPECT_EQ(dialogs_.requests.size(), 1u);
    take();
    EXPECT_EQ(app().status_text, "Imported " + file.string() + " (2.0 s). It is saved as a WAV next to the project.");
    // The project starts with one track, so the import lands at index 1 and the current track
    // stays 0.
    ASSERT_EQ(app().project.tracks.size(), 2u);
    EXPECT_EQ(app().project.tracks[1].name, "guide");
    EXPECT_EQ(app().project.tracks[1].audio, file.string());
    EXPECT_EQ(app().current_track, 0u);
    EXPECT_TRUE(app().changed);
    EXPECT_EQ(app().undo_history.undo.size(), 1u);
    EXPECT_EQ(app().collect_track_audio().size(), 1u);

    // The same file again: a second track, one cache entry.
    dialogs_.answers.push_back(file);
    app().import_audio();
    take();
    EXPECT_EQ(app().project.tracks.size(), 3u);
    EXPECT_EQ(app().audio_cache.size(), 1u);
}

TEST_F(AudioImportTest, OutcomesOfTheWorker) {
    struct Case {
        std::string file;
        std::function<Result<audio::DecodedAudioHandle>(const fs::path&)> decode;
        std::string status;
        // Name expected for the new track; empty means that no track may be added.
        std::string track;
    };
    // The decoders cover a returned error, a thrown int, which carries no message to show, a
    // failed allocation, and a success whose file name is not valid UTF-8, where the track is
    // called "Audio".
    const std::vector<Case> cases{
        {"bad.wav", [](const fs::path&) -> Result<audio::DecodedAudioHandle> { return fail("no audio in this file"); },
         "Could not import {}: no audio in this file", ""},
        {"gone.wav", [](const fs::path&) -> Result<audio::DecodedAudioHandle> { throw 1; }, "Could not import {}", ""},
        {"huge.wav", [](const fs::path&) -> Result<audio::DecodedAudioHandle> { throw std::bad_alloc(); },
         "Could not import {}: not enough memory", ""},
        {"\xff.wav",
         [](const fs::path&) -> Result<audio::DecodedAudioHandle> {
             return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples({0.f, 0.f}));
         },
         "Imported {} (0.0 s). It is saved as a WAV next to the project.", "Audio"},
    };
    for (const Case& c : cases) {
        app().services.decode_audio = c.decode;
        const size_t tracks = app().project.tracks.size();
        dialogs_.answers.push_back(root_ / c.file);
        app().import_audio();
        take();
        // The pattern comes from the table at run time, so fmt::runtime is needed to bypass the
        // compile-time format check.
        EXPECT_EQ(app().status_text, fmt::format(fmt::runtime(c.status), path_to_string(root_ / c.file)));
        if (c.track.empty()) {
            EXPECT_EQ(app().project.tracks.size(), tracks) << c.file;
        } else {
            ASSERT_EQ(app().project.tracks.size(), tracks + 1);
            EXPECT_EQ(app().project.tracks.back().name, c.track);
        }
    }
}

// Each import's worker is joined once its result is taken: threads of
// finished imports are not kept until the App goes.
TEST_F(AudioImportTest, FinishedWorkersAreNotKept) {
    // Replacing the decoder means the take files need not exist on disk.
    app().services.decode_audio = [](const fs::path&) -> Result<audio::DecodedAudioHandle> {
        return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::vector<float>(96)));
    };
    for (int i = 0; i < 3; ++i) {
        dialogs_.answers.push_back(root_ / fmt::format("take{}.wav", i));
        app().import_audio();
        // Holds even if the worker has already finished, as its thread stays listed until the
        // result is taken.
        EXPECT_EQ(app().import_threads.size(), 1u);
        take();
        EXPECT_TRUE(app().import_threads.empty()) << i;
    }
    EXPECT_EQ(app().project.tracks.size(), 4u);
}

TEST_F(AudioImportTest, CancelLeavesEverything) {
    // No answer is queued, which the fake dialog treats as a cancel.
    app().import_audio();
    EXPECT_FALSE(app().audio_import);
    EXPECT_EQ(app().status_text, "New project. Draw notes with the pencil, or File > Open a song.");
}

}  // namespace
