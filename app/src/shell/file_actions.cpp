// New, Open, Save and Save As, dropped files, and the clips of an opened
// project decoded on a worker so that the song shows at once.
#include "shell/file_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "audio/file_names.h"
#include "audio/wav.h"
#include "base/text.h"
#include "model/project_file.h"
#include "roll/view.h"
#include "shell/app.h"
#include "ui/frame.h"
#include "updates/downloads.h"

namespace fs = std::filesystem;

namespace {

// Changes A to Z alone, byte by byte, so the bytes of other UTF-8 characters stay intact and the
// locale plays no part.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The file stem when it is valid text.
std::optional<std::string> text_stem(const fs::path& path) {
    std::string stem = path.stem().string();
    if (!text::is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

// A file that exists and is the clip's source: writing it again would gain
// nothing, and writing another clip there would destroy this one.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Compares the files themselves, so two spellings of one path match. An error, such as a
    // missing file, counts as not the same.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    // Looks at a link itself without following it, so a dangling link still counts as a taken
    // name.
    return fs::exists(fs::symlink_status(path, ec));
}

size_t first_vocal_track(const Project& project) {
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        if (!project.tracks[i].audio) return i;
    }
    // Also the answer for a project without tracks, so the result alone does not prove that the
    // index is valid.
    return 0;
}

}  // namespace

std::string path_to_string(const fs::path& path) { return text::to_valid_utf8(path.string()); }

std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The empty check has to come first, since substr(1) throws on an empty string. "Song.WAV"
    // gives "wav".
    if (ext.empty() || !text::is_valid_utf8(ext)) return {};
    return ascii_lower(ext.substr(1));
}

std::string rebase_audio_path(const std::string& audio, const std::optional<fs::path>& old_project,
                              const fs::path& new_folder) {
    const fs::path stored(audio);
    if (stored.is_absolute()) return audio;
    std::error_code ec;
    // Both folders are made absolute and normalised before they are compared, so "x/../songs"
    // equals "songs". A save into the same folder keeps the stored text unchanged.
    if (old_project && old_project->has_parent_path() &&
        fs::absolute(old_project->parent_path(), ec).lexically_normal() ==
            fs::absolute(new_folder, ec).lexically_normal())
        return audio;
    const fs::path source = fs::absolute(resolve_audio_path(audio, old_project), ec).lexically_normal();
    if (ec) return audio;
    const fs::path folder = fs::absolute(new_folder, ec).lexically_normal();
    if (ec) return audio;
    // With the old project in /music/a and the new folder /music/b, "vox.wav" becomes
    // "../a/vox.wav". Where no relative path exists, as between two Windows drives, the absolute
    // path is stored instead.
    const fs::path relative = source.lexically_relative(folder);
    if (relative.empty()) return source.string();
    return relative.string();
}

void App::run_or_ask(PendingAction action, ui::Frame* frame) {
    if (changed)
        pending_action = action;
    else
        run_action(action, frame);
}

// Acts without asking, so unsaved changes must be settled by the caller. The frame may be null;
// Exit then just sets close_allowed.
void App::run_action(PendingAction action, ui::Frame* frame) {
    switch (action) {
        case PendingAction::New:
            // Comes before the project and the cache are replaced, so that no clip of the old
            // project lands in the new cache.
            cancel_clip_loading();
            project = Project::new_default();
            if (!project.tracks.empty()) project.tracks.front().language = settings.new_language;
            project_path.reset();
            project_name = "untitled";
            audio_cache.clear();
            reset_session();
            status_text = "New project";
            break;
        case PendingAction::Open: {
            const platform::FileFilter filter{"Songs and projects", openable_extensions()};
            if (std::optional<fs::path> chosen = file_dialogs().open_file(filter)) open_path(*chosen);
            break;
        }
        case PendingAction::OpenPath:
            // Taking the path out leaves the slot empty, so one parked path is opened once.
            if (std::optional<fs::path> path = std::exchange(pending_open_path, std::nullopt)) open_path(*path);
            break;
        case PendingAction::Exit:
            // Lets the close guard in App::update pass a later close request even while `changed`
            // is set.
            close_allowed = true;
            if (frame) close_window(*frame);
            break;
        case PendingAction::InstallUpdate:
            install_update(frame);
            break;
    }
}

void App::open_path(const fs::path& path) {
    Result<Project> loaded = load_project_file(path);
    if (!loaded) {
        // A file that fails to load leaves the open project, its path and its undo steps as they
        // were.
        status_text = fmt::format("Could not open {}: {}", path_to_string(path), loaded.error());
        return;
    }
    apply_loaded_project(std::move(*loaded), path);
}

void App::apply_loaded_project(Project loaded, const fs::path& path) {
    size_t n_notes = 0;
    for (const TrackData& t : loaded.tracks) n_notes += t.notes.size();
    cancel_clip_loading();
    project = std::move(loaded);
    project_name = text_stem(path).value_or("untitled");
    // A song in another format gets no project path, so the next Save asks for a name instead of
    // writing project data over the song.
    if (lower_extension(path) == kProjectExtension)
        project_path = path;
    else
        project_path.reset();
    const bool has_vocal =
        std::any_of(project.tracks.begin(), project.tracks.end(), [](const TrackData& t) { return !t.audio; });
    // The editor needs a track that can hold notes. A file with two audio tracks is therefore
    // reported as three tracks, since the status is built after this.
    if (!has_vocal) project.tracks.insert(project.tracks.begin(), TrackData::new_default("Track 1"));
    audio_cache.clear();
    reset_session();

    const std::string name = path.has_filename() ? path_to_string(path.filename()) : path_to_string(path);
    opened_status = fmt::format("Opened {} ({} tracks, {} notes)", name, project.tracks.size(), n_notes);
    status_text = opened_status;
    // Clip paths resolve against project_path and the results go into audio_cache, so both must be
    // settled before the worker starts.
    start_clip_loading();

    add_recent_project(settings.recent, path);
    save_settings();
}

// Expects the new project to be in place already: the current track and the roll's view are worked
// out from it. Undo steps and selected indices belong to the old project and are dropped.
void App::reset_session() {
    stop_playback();
    undo_history.clear();
    selected_notes.clear();
    current_track = first_vocal_track(project);
    cursor_time = 0.0;
    changed = false;
    song_view = SongView{};
    fit_roll_to_notes(roll_edit, project, current_track);
}

// The clips of the opened project are decoded in track order on one worker;
// the frame takes each into the cache as it is done.
void App::start_clip_loading() {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const TrackData& t : project.tracks) {
        if (!t.audio) continue;
        std::string key = resolve_audio_path(*t.audio, project_path).string();
        // Tracks that resolve to the same path share one key, so the file is decoded once.
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    if (keys.empty()) return;
    auto loading = std::make_shared<ClipLoading>();
    // `pending` is filled before the thread starts and then used by the polling side alone. The
    // worker touches `results` and `finished`, which the mutex guards.
    loading->pending = std::set<std::string>(keys.begin(), keys.end());
    clip_loading = loading;
    auto decode = services.decode_audio ? services.decode_audio : audio::decode_audio_file;
    try {
        // Each clip, and the end, asks for a frame: the clip shows without input.
        clip_thread = std::jthread([loading, keys = std::move(keys), decode, repaint = repaint](std::stop_token stop) {
            for (const std::string& key : keys) {
                if (stop.stop_requested()) break;
                std::optional<audio::DecodedAudioHandle> handle;
                try {
                    // A failed or throwing decode is handed over as an empty handle, which
                    // poll_clip_loading counts as missing. An exception leaving the thread
                    // function would end the program.
                    if (auto decoded = decode(fs::path(key))) handle = std::move(*decoded);
                } catch (...) {
                }
                {
                    std::lock_guard lock(loading->mutex);
                    loading->results.emplace_back(key, std::move(handle));
                }
                repaint.request();
            }
            {
                std::lock_guard lock(loading->mutex);
                loading->finished = true;
            }
            repaint.request();
        });
    } catch (const std::exception& e) {
        // Without a worker nothing would empty `pending`, and clip_is_loading would keep reporting
        // these clips.
        clip_loading.reset();
        status_text = fmt::format("{}. The audio could not be loaded: {}", opened_status, e.what());
    }
}

void App::cancel_clip_loading() {
    if (clip_thread.joinable()) {
        // The thread is moved aside because a jthread joins when it is destroyed or assigned over,
        // which would hold up the caller until the current clip is decoded.
        clip_thread.request_stop();
        // The worker holds its own reference; it finishes its current clip
        // and ends, and its results are dropped with it.
        retired_clip_threads.push_back(std::move(clip_thread));
    }
    clip_loading.reset();
}

bool App::poll_clip_loading() {
    if (!clip_loading) return false;
    std::vector<std::pair<std::string, std::optional<audio::DecodedAudioHandle>>> results;
    bool finished = false;
    {
        // Swapping keeps the lock short. `finished` is read under the same lock, and the worker
        // sets it after its last result, so once it is true no result is left behind.
        std::lock_guard lock(clip_loading->mutex);
        results.swap(clip_loading->results);
        finished = clip_loading->finished;
    }
    for (auto& [key, handle] : results) {
        clip_loading->pending.erase(key);
        if (handle)
            audio_cache[key] = std::move(*handle);
        else
            ++clip_loading->missing;
    }
    if (finished) {
        // Every track naming a missing file counts, as the tracks show it.
        size_t missing = 0;
        // If two tracks name one missing file, `missing` in the loader is 1 while this count gives
        // 2.
        if (clip_loading->missing > 0) {
            for (const TrackData& t : project.tracks) {
                if (t.audio && !audio_cache.contains(resolve_audio_path(*t.audio, project_path).string())) ++missing;
            }
        }
        // A newer status message is not overwritten by the late result of opening.
        if (missing > 0 && status_text == opened_status)
            status_text = fmt::format("{}. {} audio file(s) could not be found", opened_status, missing);
        clip_loading.reset();
        // The worker has at most a repaint request left to do, so this join is short.
        if (clip_thread.joinable()) clip_thread.join();
    }
    return !results.empty() || finished;
}

bool App::clip_is_loading(const std::string& key) const { return clip_loading && clip_loading->pending.contains(key); }

// Works out the target, writes the cached clips into a folder beside it, then writes the project
// file, and updates the App last. An early return leaves the tracks, project_path and `changed` as
// they were, which answer_unsaved_changes relies on.
void App::save_project(bool save_as) {
    fs::path target;
    if (!save_as && project_path) {
        target = *project_path;
    } else {
        const platform::FileFilter filter{std::string(kProjectTypeName), {std::string(kProjectExtension)}};
        std::optional<fs::path> chosen =
            file_dialogs().save_file(filter, fmt::format("{}.{}", project_name, kProjectExtension));
        if (!chosen) return;
        target = *chosen;
        if (lower_extension(target) != kProjectExtension) {
            // A typed "song.wav" has its extension replaced, so the file written can differ from
            // the one the dialog asked about.
            target.replace_extension(kProjectExtension);
            // The dialog asked about replacing the name the user typed, not
            // this one.
            if (path_exists(target)) {
                status_text = fmt::format("Could not save: {} already exists", path_to_string(target));
                return;
            }
        }
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = audio::map_file_name_char(text_stem(target).value_or("project"));
    const std::string audio_folder_name = fmt::format("{} audio", stem);
    const fs::path audio_folder = folder / audio_folder_name;

    // Clips are written for a copy; the tracks take the new paths only once
    // the project file naming them is on disk.
    Project saved = project;
    std::vector<std::pair<std::string, audio::DecodedAudioHandle>> new_entries;
    std::set<std::string> used;
    for (TrackData& t : saved.tracks) {
        if (!t.audio) continue;
        const fs::path source = resolve_audio_path(*t.audio, project_path);
        auto found = audio_cache.find(source.string());
        // A clip that is not in the cache, because it is still loading or could not be decoded,
        // cannot be written; its path is adjusted to the new folder instead.
        if (found == audio_cache.end()) {
            t.audio = rebase_audio_path(*t.audio, project_path, folder);
            continue;
        }
        const std::string clip_stem =
            audio::avoid_windows_reserved_name(audio::map_file_name_char(text_stem(source).value_or("audio")));
        std::string name = fmt::format("{}.wav", clip_stem);
        fs::path file = audio_folder / name;
        for (int k = 2;; ++k) {
            // A name is taken if an earlier track in this save used it or another file already has
            // it. Two tracks from one vox.wav thus get "vox.wav" and "vox (2).wav". Names are
            // compared in lower case because some file systems treat "Vox.wav" and "vox.wav" as
            // one file.
            const bool taken = used.contains(text::to_lower(name)) || (path_exists(file) && !same_file(file, source));
            if (!taken) break;
            name = fmt::format("{} ({}).wav", clip_stem, k);
            file = audio_folder / name;
        }
        used.insert(text::to_lower(name));
        // Saving again in place finds the clip's own file here and leaves it unwritten.
        if (!(path_exists(file) && same_file(file, source))) {
            std::error_code ec;
            fs::create_directories(audio_folder, ec);
            if (ec) {
                status_text =
                    fmt::format("Could not save the audio: {}: {}", path_to_string(audio_folder), ec.message());
                return;
            }
            const auto& samples = found->second->samples;
            if (auto written = audio::write_wav_file(file, samples, 48000, audio::WavBits::Float32, false); !written) {
                status_text = fmt::format("Could not save the audio: {}", written.error());
                return;
            }
        }
        new_entries.emplace_back(file.string(), found->second);
        // Stored relative to the project file, so that project and audio folder can be moved
        // together.
        t.audio = (fs::path(audio_folder_name) / name).string();
    }
    if (auto written = save_project_file(saved, target); !written) {
        status_text = fmt::format("Could not save: {}", written.error());
        return;
    }
    // `saved` began as a copy of `project` and kept its track order, so the indices match.
    for (size_t i = 0; i < project.tracks.size(); ++i) project.tracks[i].audio = saved.tracks[i].audio;
    // Adds the clips under their new paths without decoding them again. The old keys stay for undo
    // steps that still name the old files.
    for (auto& [key, handle] : new_entries) audio_cache[key] = handle;
    // The undo steps keep naming the files they named.
    undo_history.rewrite_tracks([&](TrackData& t) {
        if (!t.audio) return false;
        // project_path must still be the old path here, since the undo steps' relative paths are
        // resolved from it; it is replaced further down.
        std::string rebased = rebase_audio_path(*t.audio, project_path, folder);
        if (rebased == *t.audio) return false;
        t.audio = std::move(rebased);
        return true;
    });
    project_name = text_stem(target).value_or("untitled");
    status_text = fmt::format("Saved {}", path_to_string(target));
    add_recent_project(settings.recent, target);
    save_settings();
    project_path = target;
    changed = false;
}

platform::FileDialogs& App::file_dialogs() {
    return services.file_dialogs ? services.file_dialogs() : platform::native_file_dialogs();
}

// A start that follows a closing window must get a window of its own: the
// watcher stops (no message is taken any more) and the lock goes first.
void App::close_window(ui::Frame& frame) {
    if (inbox_receiver.running()) {
        inbox_receiver.stop();
        instance::release_instance_lock();
    }
    frame.close();
}

void App::install_update(ui::Frame* frame) {
    if (!update_state) return;
    // Taken out of the state, so a second call finds no installer and does nothing.
    std::optional<fs::path> installer = std::exchange(update_state->installer_path, std::nullopt);
    if (!installer) return;
    std::optional<feed::Release> entry = std::exchange(update_state->installer_release, std::nullopt);
    // Without a stored release nothing is started, and the made-up error takes the same path as a
    // failed start.
    Result<void> started =
        entry ? updates::start_installer(*installer, *entry, services.spawn ? services.spawn : platform::spawn)
              : Result<void>(fail("the download is damaged, try again"));
    if (!started) {
        status_text = fmt::format("{}: {}", started.error(), path_to_string(*installer));
        update_state->app_download_error = started.error();
        return;
    }
    stop_playback();
    close_allowed = true;
    if (frame) close_window(*frame);
}

void App::answer_unsaved_changes(UnsavedChoice choice, ui::Frame* frame) {
    if (!pending_action) return;
    // Copied and cleared first, so the question is gone before the action runs.
    const PendingAction action = *pending_action;
    pending_action.reset();
    switch (choice) {
        case UnsavedChoice::Save:
            // A cancelled or failed save drops the action: the changes stay.
            save_project(false);
            // save_project returns no result; `changed` still being set is the sign that it was
            // cancelled or failed.
            if (!changed) run_action(action, frame);
            break;
        case UnsavedChoice::DontSave:
            changed = false;
            run_action(action, frame);
            break;
        case UnsavedChoice::Cancel:
            if (action == PendingAction::InstallUpdate && update_state) update_state->installer_path.reset();
            break;
    }
}

void App::open_dropped_file(const fs::path& path) {
    const std::string ext = lower_extension(path);
    // Handled apart from the project, so no unsaved-changes question comes up.
    if (ext == "tessarynvoice") {
        install_voice(path);
        return;
    }
    const std::vector<std::string> openable = openable_extensions();
    if (std::ranges::find(openable, ext) != openable.end()) {
        start_window_open = false;
        // With unsaved work the path waits here until the question is answered and run_action
        // takes it; otherwise the slot is emptied and the file opens at once.
        pending_open_path = path;
        if (changed) {
            pending_action = PendingAction::OpenPath;
        } else {
            pending_open_path.reset();
            open_path(path);
        }
        return;
    }
    status_text =
        fmt::format("Tessaryn cannot open {}: drop a project, a song or a .tessarynvoice voice", path_to_string(path));
}
