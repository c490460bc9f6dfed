// The export window: its body over the `ExportDialog` state (the choices, the
// ticks, the list of files that an export writes and the start row), and the
// per-frame driver that polls the running export, shows the window as the
// modal "export_audio" and starts the export when asked, over a context the
// shell fills.
//
// The file list is `ExportDialog::build_outputs` itself, so the rows and their
// count are exactly what gets written. Whether the folder exists and which
// files would be replaced comes from the path-status cache: nothing here
// touches the file system while drawing. Until the cache has answered, the
// folder counts as unknown (Export disabled, no warning) and a listed file as
// present (marked as replaced: an overwrite is never left unannounced).
//
// Each text the body draws is also recorded in the frame's accessibility log
// (labels, buttons with their enabled state, check boxes with their value),
// which is how tests read what the window says.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/project.h"
#include "player/export_job.h"

class PathStatusCache;
namespace platform {
class FileDialogs;
}
namespace ui {
class Frame;
}

// "+0.0 dB  pan +0": the volume with a sign and one decimal, the pan times
// 100 with a sign and no decimals (a value that rounds to zero reads +).
std::string export_track_mix_text(double volume_db, double pan);
// "44.1 kHz", "48 kHz", "96 kHz": the rate in kHz as the shortest decimal.
std::string export_sample_rate_text(uint32_t sample_rate);
// "Writes {} file{}:" for n > 0, else "Tick at least one track.".
std::string export_file_count_text(size_t n);
inline constexpr const char* kReplacesMark = "   (replaces the existing file)";
inline constexpr const char* kNoFolderText = "That folder does not exist.";

// One row of the file list.
struct ExportFileRow {
    std::string text;       // the path, then the mark when something is there
    bool replaces = false;  // a file or folder is there (as far as the cache knows)
};

// What the lower half of the window shows for the current state.
struct ExportListView {
    std::vector<ExportFileRow> rows;
    std::string count_text;
    bool nothing_ticked = true;
    // Whether the trimmed folder is an existing folder; none while unknown.
    std::optional<bool> folder_exists;
    bool can_export = false;
};
ExportListView export_list_view(const ExportDialog& dialog, const Project& project, const PathStatusCache& paths);

// What the body reaches outside the dialog state.
struct ExportDialogServices {
    PathStatusCache& paths;
    platform::FileDialogs& file_dialogs;
};

// The body, inside the modal. `exporting`: an export ran when the frame began
// (every option and Close disabled, the start row shows the spinner and the
// progress line). Close clears `keep_open`; Export sets `start`.
void draw_export_dialog(ui::Frame& frame, bool exporting, bool& keep_open, ExportDialog& dialog, const Project& project,
                        bool& start, ExportDialogServices services);

// Each frame while the dialog is open or its export runs: takes the export's
// messages, shows the window, keeps it open while an export runs, and starts
// the export when Export was pressed. Returns the final status text of an
// export that ended (or could not start) in this frame.
struct ExportDialogContext {
    ExportDialog& dialog;
    const Project& project;
    PathStatusCache& paths;
    // The desktop's file dialogs (the folder chooser), asked for while the window shows.
    std::function<platform::FileDialogs&()> file_dialogs;
    // The decoded clips of the audio tracks, collected when an export starts.
    std::function<DecodedAudioMap()> track_audio;
};
std::optional<std::string> show_export_dialog(const ExportDialogContext& context, ui::Frame& frame);
