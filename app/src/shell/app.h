// The application state: the one record that holds the editor between
// frames. `create_app` builds it, the window loop lends it to `App::update`
// once per frame on the main thread, and every action of the shell is an
// operation on it. Workers never touch it: they get copies and report over
// channels that the frame drains.
//
// Other parts name some fields differently; they are these: selection =
// selected_notes, play_cursor = cursor_time, decoded_audio = audio_cache,
// snap_grid = snap_index, inspector_tab / expr_edit_group / phoneme_draft =
// the fields of inspector_state, inline_editor = roll_edit.editor (its focus
// request roll_edit.editor.focus), pending_note_command =
// roll_edit.pending_command, undo_stack / redo_stack = undo_history.undo /
// .redo, voices_open = my_voices_open, insert_lyrics_text =
// insert_lyrics_dialog, installer_path and the download errors = the fields
// of update_state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/output_devices.h"
#include "dialogs/my_voices.h"
#include "dialogs/save_my_voice.h"
#include "dialogs/unsaved_changes.h"
#include "engines/engines.h"
#include "inspector/inspector.h"
#include "model/project.h"
#include "model/settings.h"
#include "platform/file_dialogs.h"
#include "platform/spawn.h"
#include "player/export_job.h"
#include "player/playback.h"
#include "player/track_audio.h"
#include "roll/roll_state.h"
#include "shell/instance.h"
#include "shell/undo.h"
#include "tracks/song_view.h"
#include "ui/frame.h"
#include "updates/channel.h"
#include "updates/update_state.h"
#include "voice/voice_file.h"
#include "voices/voice_library.h"
#include "widgets/path_status.h"

namespace audio {
class AudioHost;
}

// A running audio import: the chosen file and the end on which the worker's
// one result arrives.
struct AudioImportJob {
    std::filesystem::path path;
    updates::Receiver<Result<audio::DecodedAudioHandle>> receiver;
};

// The services the App reaches outside itself, so that tests can fake them.
struct AppServices {
    // The output devices of the default host; none when they cannot be listed.
    std::function<std::optional<std::vector<OutputDeviceEntry>>()> list_output_devices;
    // Where settings.json lives; none when there is no folder for it.
    std::function<std::optional<std::filesystem::path>()> settings_path;
    std::function<std::optional<size_t>()> processors;
    // The sound output host of playback and previews; none: SDL's.
    std::function<audio::AudioHost&()> audio_host;
    // The open, save and folder dialogs; none: the desktop's.
    std::function<platform::FileDialogs&()> file_dialogs;
    // Decodes a clip file; none: audio::decode_audio_file. Called on workers.
    std::function<Result<audio::DecodedAudioHandle>(const std::filesystem::path&)> decode_audio;
    // Starts a program (the downloaded installer, the opener of links and
    // folders); none: platform::spawn.
    platform::SpawnFunction spawn;
    // The running executable's path; none: platform::executable_path.
    std::function<std::optional<std::filesystem::path>()> executable_path;
};

// The clips of an opened project being decoded on a worker: what it has
// finished (none for a clip that could not be decoded), and, kept by the
// main thread, the keys still waiting and the count of missing ones.
struct ClipLoading {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<audio::DecodedAudioHandle>>> results;
    bool finished = false;
    std::set<std::string> pending;
    size_t missing = 0;
};

// Why openers of links and folders failed: left by the threads that watch
// them, taken into the status line by the frame.
struct OpenerFailures {
    std::mutex mutex;
    std::vector<std::string> texts;
};

// The default services: the SDL audio host, the roaming folder, the system's
// processor count.
AppServices default_app_services();

struct App {
    App() = default;
    App(App&&) = default;
    App& operator=(App&&) = default;
    // Stops both playbacks: each buffer's stop flag is set before its output
    // stream is closed. Nothing is saved.
    ~App();

    // The song and its file.
    Project project;
    // Stamps what the frames derive from the project (the roll's and the
    // track rows' note indices, the pitch line's key): a frame that may have
    // edited the project moves it on, so an idle frame keeps what it has.
    uint64_t project_revision = 1;
    std::optional<std::filesystem::path> project_path;
    std::string project_name = "untitled";
    UndoHistory undo_history;
    bool changed = false;
    DecodedAudioCache audio_cache;
    std::shared_ptr<ClipLoading> clip_loading;
    std::jthread clip_thread;
    // Workers of projects closed while their clips decoded; they stop after
    // the clip at hand and are joined when the App goes.
    std::vector<std::jthread> retired_clip_threads;
    std::string opened_status;

    // Editing state.
    size_t current_track = 0;
    std::set<size_t> selected_notes;
    Tool tool = Tool::Pencil;
    EditLayer edit_layer = EditLayer::Notes;
    size_t snap_index = 2;  // "1/16"
    double cursor_time = 0.0;
    bool cursor_moved = false;
    RollEdit roll_edit;
    std::optional<std::pair<double, double>> lane_stroke;
    LaneKind lane_kind = LaneKind::Pitch;
    SongView song_view;
    InspectorState inspector_state;
    std::vector<NoteData> note_clipboard;
    double note_clipboard_from = 0.0;
    bool clipboard_text_pending = false;

    // Playback.
    std::optional<Playback> playback;
    std::optional<Project> played_project;
    std::optional<std::chrono::steady_clock::time_point> restart_timer;
    bool looping = false;
    std::optional<Playback> preview_playback;
    bool preview_playing = false;

    // Workers, channels and services.
    // The messages of later starts.
    instance::InboxWatcher inbox_receiver;
    std::optional<AudioImportJob> audio_import;
    // Import workers: nothing waits for them while the App lives; they are
    // joined when it goes, so none outlives what it was given.
    std::vector<std::jthread> import_threads;
    ExportDialog export_dialog = ExportDialog::with_defaults();
    // Whether the files and folders the windows mark are there, looked up
    // off the UI thread.
    PathStatusCache path_status;
    std::optional<updates::UpdateState> update_state;
    std::shared_ptr<OpenerFailures> opener_failures = std::make_shared<OpenerFailures>();
    // The frame started the downloaded installer itself: no update notice then.
    bool installer_run_this_frame = false;

    // Settings and voices.
    Settings settings;
    bool settings_changed = false;
    std::vector<OutputDeviceEntry> output_devices;
    std::vector<LibraryVoice> library_voices;

    // Windows, dialogs and pending work.
    std::string status_text = "New project. Draw notes with the pencil, or File > Open a song.";
    std::string window_title;
    std::optional<PendingAction> pending_action;
    std::optional<std::filesystem::path> pending_open_path;
    bool close_allowed = false;
    bool start_window_open = true;
    // The recent paths the start window last asked the path-status cache
    // about; none while it is closed, so that opening it asks afresh.
    std::optional<std::vector<std::string>> start_window_paths;
    bool about_open = false;
    bool my_voices_open = false;
    std::optional<SaveVoiceDialog> save_voice_dialog;
    std::optional<VoiceRename> voice_rename;
    std::optional<std::filesystem::path> voice_delete_confirm;
    std::optional<std::string> insert_lyrics_dialog;

    AppServices services;
    // Asks the window for a frame; workers take a copy and call it when their
    // result waits, so that it shows without input. Set at start and from
    // each frame.
    ui::RepaintHandle repaint;
    // Frames drawn since the start, up to kSettleFrames.
    int frames_drawn = 0;
    static constexpr int kSettleFrames = 3;

    // The frame (frame.cpp).
    void update(ui::Frame& frame);

    // Undo and redo (undo.cpp).
    void undo();
    void redo();

    // Settings in force (settings_state.cpp).
    void apply_settings(ui::Frame* frame);
    void save_settings();
    void refresh_output_devices();

    // The track list's "Add vocal track".
    void add_vocal_track();

    // The decoded clips of the project's audio tracks, by track index.
    DecodedAudioMap collect_track_audio() const;
    // The frame count of an export of the ticked tracks.
    uint64_t export_frame_count() const;

    // Transport (transport.cpp): the playhead of this frame, the buttons'
    // actions and the restart after edits.
    std::optional<double> current_playhead() const;
    void toggle_play();
    void toggle_loop();
    bool play_from(double t);
    void stop_playback();
    void restart_playback_after_edits();
    // The end of a finished playback and of a finished preview; true while
    // either still plays (the frame then repaints).
    bool end_finished_playback();
    audio::AudioHost& audio_host();

    // Voice preview and key audition (preview.cpp).
    void preview_voice();
    void audition_key(double pitch);

    // Note clipboard and edit commands (note_commands.cpp).
    void run_note_command(const NoteCommand& command);
    bool copy_notes();
    void cut_notes();
    void paste_notes();
    void delete_notes();
    // Selects every note of the current track (none when there is no such track).
    void select_all_notes();
    void group_notes();
    void ungroup_notes();

    // Worker results and notices (notices.cpp).
    void poll_updates(ui::Frame& frame);
    std::optional<feed::Release> update_notice_due() const;
    std::optional<engines::EngineOffer> engine_offer() const;
    void run_inspector_request(const std::optional<InspectorRequest>& request);
    void import_audio();
    // Frame step 6: takes the import's result when it has come; true while
    // it is still awaited.
    bool take_audio_import();

    // Project file actions (file_actions.cpp).
    void run_action(PendingAction action, ui::Frame* frame);
    // Runs a file action, or parks it for the unsaved-changes question when
    // it would discard unsaved work.
    void run_or_ask(PendingAction action, ui::Frame* frame);
    void open_path(const std::filesystem::path& path);
    void apply_loaded_project(Project loaded, const std::filesystem::path& path);
    void reset_session();
    void save_project(bool save_as);
    void open_dropped_file(const std::filesystem::path& path);
    // Takes the clips the worker has decoded into the cache; true when
    // something arrived (the frame then repaints).
    bool poll_clip_loading();
    bool clip_is_loading(const std::string& key) const;
    void start_clip_loading();
    void cancel_clip_loading();
    platform::FileDialogs& file_dialogs();
    void close_window(ui::Frame& frame);
    void install_update(ui::Frame* frame);
    // What the unsaved-changes question's answer does with the waiting action.
    void answer_unsaved_changes(UnsavedChoice choice, ui::Frame* frame);

    // The voice library's actions (voice_actions.cpp).
    void install_voice(const std::filesystem::path& path);
    void use_voice_file(const std::filesystem::path& path);
    void rescan_voices();

    // The voice windows and Insert lyrics, drawn and answered in the frame
    // (voice_dialogs.cpp).
    void voice_dialog_steps(ui::Frame& frame);
    void open_save_voice_dialog();
    void save_voice_as(const SaveVoiceDialog& texts);
    void answer_insert_lyrics(const std::string& text);
    void run_voices_request(const VoicesRequest& request);
    void export_library_voice(size_t index);
};

void update_notice(App& app, const feed::Release& release, ui::Frame& frame);
void engine_notice(App& app, const engines::EngineOffer& offer, ui::Frame& frame);

// Builds the App of a fresh start from the settings on disk.
App make_app(AppServices services);
