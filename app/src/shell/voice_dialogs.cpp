// The inspector's voice requests and the windows they and the menus open:
// Save as my voice, Insert lyrics and My voices. Each window is drawn once a
// frame and hands back one answer; the frame carries it out right after, so
// a window's state is taken out before the answer acts, and acts once.
#include <fmt/format.h>

#include "base/text.h"
#include "dialogs/insert_lyrics.h"
#include "dialogs/my_voices.h"
#include "dialogs/save_my_voice.h"
#include "model/list_ops.h"
#include "model/track_voice.h"
#include "roll/noteops.h"
#include "shell/app.h"
#include "shell/file_actions.h"
#include "shell/transport.h"
#include "ui/frame.h"

namespace fs = std::filesystem;

namespace {

// Callers replace library_voices as a whole with the result, so indexes, references and pointers
// into the old list end there.
std::vector<LibraryVoice> scan_library() {
    std::optional<fs::path> folder = voice_library::voices_folder();
    if (!folder) return {};
    return voice_library::scan_voice_library(*folder);
}

std::string trimmed(std::string_view s) { return std::string(text::trim_white_space(s)); }

// Built on the first call and kept, so the returned reference stays valid.
const platform::FileFilter& voice_filter() {
    static const platform::FileFilter filter{"Tessaryn voice", {std::string(VOICE_FILE_EXTENSION)}};
    return filter;
}

}  // namespace

void App::run_inspector_request(const std::optional<InspectorRequest>& request) {
    if (!request) return;
    switch (request->kind) {
        case InspectorRequest::Kind::PreviewVoice:
            preview_voice();
            return;
        case InspectorRequest::Kind::SaveAsMyVoice:
            open_save_voice_dialog();
            return;
        case InspectorRequest::Kind::RefreshMyVoices:
            rescan_voices();
            return;
        case InspectorRequest::Kind::UseVoice:
            use_voice_file(request->path);
            return;
    }
}

// Fills in the name and description when the track's voice has the same name as a library voice,
// taking the first match. Otherwise the dialog opens with its default texts, and it opens even
// when there is no current track.
void App::open_save_voice_dialog() {
    SaveVoiceDialog dialog;
    if (current_track < project.tracks.size()) {
        const std::string& name = project.tracks[current_track].voice.name;
        for (const LibraryVoice& v : library_voices) {
            if (v.name == name) {
                dialog.name = v.name;
                dialog.description = v.file.description;
                break;
            }
        }
    }
    save_voice_dialog = std::move(dialog);
}

// Writes the voice file first and changes the track only once that has worked, so a failure leaves
// the project and the undo history untouched. Afterwards the track sings the saved voice under its
// new name.
void App::save_voice_as(const SaveVoiceDialog& texts) {
    if (current_track >= project.tracks.size()) {
        status_text = "Could not save the voice: no track is being edited";
        return;
    }
    const TrackData& track = project.tracks[current_track];
    // The stored voice is the one the track sings: a blend is baked in, so
    // clearing the blend below changes nothing the user hears.
    VoiceProfile voice = blended_voice(track);
    const std::optional<Sliders> sliders = track.sliders;
    // A track without a recorded base takes its present voice name as the base: a voice called
    // "Alto" is saved with base "Alto". The name is read here because the track's voice is
    // replaced further down.
    const std::string base_name = track.voice_base.value_or(track.voice.name);
    const VoiceFile file =
        VoiceFile::create(voice, sliders, "", trimmed(texts.description)).with_base(std::string_view(base_name));
    Result<fs::path> saved = voice_library::save_new_voice(file, texts.name);
    if (!saved) {
        status_text = fmt::format("Could not save the voice: {}", saved.error());
        return;
    }
    const std::string name = trimmed(texts.name);
    // Stored before the track is written, so one undo brings back the old voice, base, sliders and
    // blend together.
    undo_history.push(project);
    TrackData& edited = project.tracks[current_track];
    // The track takes the name it was saved under, which is how open_save_voice_dialog later finds
    // the matching library entry.
    voice.name = name;
    edited.voice = std::move(voice);
    edited.voice_base = file.base;
    edited.sliders = sliders;
    edited.blend.reset();
    changed = true;
    library_voices = scan_library();
    status_text = fmt::format("Saved \"{}\" to My voices", name);
}

void App::answer_insert_lyrics(const std::string& text) {
    if (current_track >= project.tracks.size()) return;
    // Whether the insertion changes anything is known only afterwards, so the earlier state is
    // kept for the comparison and for the history.
    const Project before = project;
    auto [filled, left] =
        noteops::insert_lyrics(project.tracks[current_track], collect_selection(selected_notes), text);
    // An insertion that changed nothing adds no undo step and does not mark the project as
    // changed. The history gets the earlier copy, since the project already holds the new lyrics.
    if (!same_song(project, before)) {
        undo_history.push(before);
        changed = true;
    }
    status_text = left > 0 ? fmt::format("Filled {} notes; {} lyrics had no note left", filled, left)
                           : fmt::format("Filled {} notes", filled);
}

void App::export_library_voice(size_t index) {
    if (index >= library_voices.size()) return;
    // A copy, so the name and path used after the file dialog do not depend on the list.
    const LibraryVoice voice = library_voices[index];
    std::optional<fs::path> chosen = file_dialogs().save_file(voice_filter(), path_to_string(voice.path.filename()));
    if (!chosen) return;
    fs::path target = *chosen;
    // Compared in lower case, so an extension typed in capitals is accepted. Any other one is
    // replaced, and the file then has a name the dialog never asked about.
    if (lower_extension(target) != VOICE_FILE_EXTENSION) {
        target.replace_extension(VOICE_FILE_EXTENSION);
        // The dialog asked about replacing the name the user typed, not this one.
        std::error_code ec;
        // symlink_status does not follow links, so a link to a missing file also counts as
        // existing. A failed query gives a type other than not_found and blocks the export too, so
        // nothing is overwritten on a doubtful answer.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
            status_text = fmt::format("Could not export the voice: {} already exists", path_to_string(target));
            return;
        }
    }
    if (Result<void> copied = voice_library::export_voice_file(voice.path, target); !copied) {
        status_text = fmt::format("Could not export the voice: {}", copied.error());
        return;
    }
    status_text = fmt::format("Exported \"{}\" to {}", voice.name, path_to_string(target));
}

// Carries out one request from the My voices window. The cases that work on the library's files
// set rescan even when they fail or find nothing, so the list matches the folder again afterwards.
void App::run_voices_request(const VoicesRequest& request) {
    using Kind = VoicesRequest::Kind;
    bool rescan = false;
    switch (request.kind) {
        case Kind::Use:
            use_voice_file(request.path);
            break;
        case Kind::StartRename:
            // A request with an empty path ends the rename without applying it.
            if (request.path.empty())
                voice_rename.reset();
            else
                voice_rename = VoiceRename{request.path, request.text};
            break;
        case Kind::CommitRename: {
            std::optional<VoiceRename> taken = std::move(voice_rename);
            // A moved-from optional still holds a value, so it needs the reset to count as closed.
            voice_rename.reset();
            rescan = true;
            if (!taken) break;
            // Looked up by path, because a rename stays open over several frames and an index
            // could by then mean another voice.
            const LibraryVoice* found = voice_library::find_voice_by_path(library_voices, taken->path);
            if (!found) break;
            const std::string old_name = found->name;
            if (Result<void> renamed = voice_library::rename_voice(*found, taken->text); !renamed) {
                status_text = fmt::format("Could not rename: {}", renamed.error());
                // Puts the typed text back, so after a failure the name field is still open with
                // what the user entered.
                voice_rename = std::move(taken);
            } else {
                status_text = fmt::format("Renamed \"{}\" to \"{}\"", old_name, trimmed(taken->text));
            }
            break;
        }
        case Kind::Duplicate:
            rescan = true;
            // The index comes from the window, so it is checked against the present list; one out
            // of range leads only to the rescan.
            if (request.index >= library_voices.size()) break;
            if (Result<std::string> copy = voice_library::duplicate_voice(library_voices[request.index]); !copy)
                status_text = fmt::format("Could not copy the voice: {}", copy.error());
            else
                status_text = fmt::format("Copied as \"{}\"", *copy);
            break;
        case Kind::Export:
            export_library_voice(request.index);
            break;
        case Kind::AskDelete:
            if (request.path.empty())
                voice_delete_confirm.reset();
            else
                voice_delete_confirm = request.path;
            break;
        case Kind::Delete:
            rescan = true;
            if (request.index < library_voices.size()) {
                // This reference stays valid through the message below because the list is not
                // replaced until after the switch.
                const LibraryVoice& voice = library_voices[request.index];
                if (Result<void> deleted = voice_library::delete_voice_file(voice); !deleted)
                    status_text = fmt::format("Could not delete the voice: {}", deleted.error());
                else
                    status_text =
                        fmt::format("Deleted \"{}\" from My voices. Tracks that use it keep their copy.", voice.name);
            }
            // The question is closed whether or not the file could be deleted, so trying again
            // means asking again.
            voice_delete_confirm.reset();
            break;
        case Kind::InstallFromFile:
            rescan = true;
            // Cancelling the file dialog installs nothing and leaves the status line alone.
            if (std::optional<fs::path> chosen = file_dialogs().open_file(voice_filter())) install_voice(*chosen);
            break;
        case Kind::Close:
            my_voices_open = false;
            break;
    }
    // Has to come last: the cases above hold pointers and references into the list that this
    // replaces.
    if (rescan) library_voices = scan_library();
}

void App::voice_dialog_steps(ui::Frame& frame) {
    // Save as my voice: a dismissal without an answer cancels.
    if (save_voice_dialog) {
        // Checked anew in each frame against the name as it stands before drawing, so the answer
        // follows the typing one frame later.
        const bool taken = voice_library::voice_name_taken(library_voices, save_voice_dialog->name);
        std::optional<SaveVoiceChoice> choice;
        const bool dismissed = draw_save_voice_dialog(frame, *save_voice_dialog, taken, choice);
        if (dismissed && !choice) choice = SaveVoiceChoice::Cancel;
        if (choice) {
            // The texts are moved out and the window closed before saving, so the next frame
            // cannot act on the same answer again.
            SaveVoiceDialog texts = std::move(*save_voice_dialog);
            save_voice_dialog.reset();
            if (*choice == SaveVoiceChoice::Save) save_voice_as(texts);
        }
    }
    // Insert lyrics: a dismissal without an answer cancels.
    if (insert_lyrics_dialog) {
        std::optional<InsertLyricsAnswer> answer;
        const bool dismissed = draw_insert_lyrics_dialog(frame, *insert_lyrics_dialog, answer);
        if (dismissed && !answer) answer = InsertLyricsAnswer::Cancel;
        if (answer) {
            // Taken out before the reset, which would destroy the text that is still to be
            // inserted.
            std::string text = std::move(*insert_lyrics_dialog);
            insert_lyrics_dialog.reset();
            if (*answer == InsertLyricsAnswer::Insert) answer_insert_lyrics(text);
        }
    }
    // My voices: a dismissal closes only in a frame without a request and
    // while no name is being edited.
    if (my_voices_open) {
        std::optional<VoicesRequest> request;
        const bool dismissed =
            draw_my_voices_dialog(frame, library_voices, voice_rename, voice_delete_confirm, request);
        // A request wins over a dismissal in the same frame: it is carried out, and the window
        // stays open unless the request is Close. During a rename a dismissal alone does nothing
        // here.
        if (dismissed && !request && !voice_rename) {
            my_voices_open = false;
        } else if (request) {
            // The request is a local of this frame, so it stays intact while the call replaces the
            // list and the rename state it was drawn from.
            run_voices_request(*request);
        }
    }
}
