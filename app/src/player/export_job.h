// The export job: WAV mixes and stems written on a background thread.
//
// `ExportDialog` is the state of the export window (its drawing lives with the
// dialogs): the choices, the track ticks, the progress line and, while an
// export runs, the receiving end of the export channel. `build_outputs` lists
// the files an export writes; `export_frame_count` gives their common length;
// `start_export` copies the project and clips into an `ExportJob` and starts
// `export_render_thread`, which renders each file with the same preparation
// and workers as playback, limits it to 0.89 and writes it, sending progress
// lines and one final message back over the channel that `poll` drains.
//
// Messages: "Rendering {}/{}: {}" before each file; "done:Exported {} file{} to
// {}" at the end (followed by ". " and kNoteCutText when a note was longer
// than the engine sings); on a failure "{}: {}" (file name, error), shown as
// "Export failed: {}". A thread that ends without a final message (it cannot:
// its body catches everything, but a channel whose sender is gone says so) is
// reported as failed too, so the dialog always leaves its exporting state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.h"
#include "player/render.h"
#include "player/workers.h"

// One message of the export channel: a success text (progress, or "done:..."),
// or a failure text.
struct ExportMessage {
    bool ok = true;
    std::string text;
};

// The export channel: unbounded, in order, one sender (the export thread) and
// one receiver (the dialog). The receiver learns when the sender is gone.
// `notify` is called on the sender's thread after each message and when the
// sender goes, so that an idle window draws the news at once.
struct ExportChannelState {
    std::mutex lock;
    std::deque<ExportMessage> queue;
    bool sender_alive = true;
    std::function<void()> notify;
};

class ExportSender {
public:
    explicit ExportSender(std::shared_ptr<ExportChannelState> state) : state_(std::move(state)) {}
    ExportSender(ExportSender&& other) noexcept = default;
    ExportSender& operator=(ExportSender&&) = delete;
    ExportSender(const ExportSender&) = delete;
    ~ExportSender();
    void send(ExportMessage message);

private:
    std::shared_ptr<ExportChannelState> state_;
};

class ExportReceiver {
public:
    explicit ExportReceiver(std::shared_ptr<ExportChannelState> state) : state_(std::move(state)) {}
    // The next waiting message, or none (`disconnected` tells whether any can still come).
    std::optional<ExportMessage> try_receive();
    bool disconnected();

private:
    std::shared_ptr<ExportChannelState> state_;
};

// A new channel's two ends; `notify` as in ExportChannelState.
std::pair<ExportSender, ExportReceiver> make_export_channel(std::function<void()> notify = {});

// One file to write.
struct ExportOutput {
    std::filesystem::path path;
    std::vector<bool> track_mask;  // by project track index
    bool apply_gain = true;
};

// Everything the export thread needs; it owns the job.
struct ExportJob {
    Project project;  // a copy; later edits do not reach the export
    std::optional<ExportSender> sender;
    std::vector<ExportOutput> outputs;
    DecodedAudioMap clips;
    uint64_t frames = 0;  // common length at 48000 Hz
    uint64_t rate = 48000;
    bool mono = false;
    uint8_t bits = 0;  // 0 16-bit, 1 24-bit, 2 32-bit float
    // Worker count for the renders; none: the render thread setting.
    std::optional<uint64_t> render_threads;
    // What sings; none: the engine dispatch.
    std::optional<RenderEngine> engine;
};

// The choices of the export window; the values are the sample form codes and
// destination numbers that the export and the window share.
enum class ExportBitDepth : uint8_t { Int16 = 0, Int24 = 1, Float32 = 2 };
enum class ExportDestination : uint8_t { OneMix = 0, Stems = 1, MixAndStems = 2 };

struct ExportDialog {
    std::string folder;
    std::string file_name = "untitled";
    std::vector<bool> ticks;  // one per project track
    bool mono = false;
    ExportBitDepth bit_depth = ExportBitDepth::Int16;
    uint32_t sample_rate = 48000;  // 44100, 48000 or 96000
    ExportDestination destination = ExportDestination::OneMix;
    bool apply_track_mix = true;  // each track's volume and pan on its stem
    bool open = false;
    std::string progress_text;                  // last progress line of the running export
    std::optional<ExportReceiver> progress_rx;  // present exactly while an export runs

    // The initial dialog: the "Music" folder in the user's profile (empty text
    // when there is no profile folder), 48000 Hz, 16-bit stereo, one mix.
    static ExportDialog with_defaults();

    // Ticks the audible tracks, takes the file name from the project name and
    // the folder when given, clears the progress and opens the dialog.
    void open_for(const Project& project, std::string_view project_name,
                  const std::optional<std::filesystem::path>& folder);
    // The files an export would write, mix first, then one stem per ticked
    // track. Stems whose cleaned names are equal (letter case aside) get
    // " (2)", " (3)" ... before ".wav", so no file overwrites another.
    std::vector<ExportOutput> build_outputs(const Project& project) const;
    // Takes every waiting message: progress lines replace `progress_text`; a final
    // message ends the export (receiver dropped, dialog closed) and is returned
    // as the status text.
    std::optional<std::string> poll();
    // Keeps `ticks` at one entry per project track (new entries false).
    void resize_ticks(const Project& project);
    // Starts an export of the current choices. Returns a status text when the
    // export could not start (the dialog is then closed and idle). `notify` is
    // called from the export thread whenever a message waits for `poll`.
    std::optional<std::string> start_export(const Project& project, const DecodedAudioMap& clips,
                                            std::optional<uint64_t> render_threads = std::nullopt,
                                            std::function<void()> notify = {});
    bool exporting() const { return progress_rx.has_value(); }
};

// Cleans a text into a Windows file name: reserved characters and control
// characters become "_", white space is trimmed, trailing full stops go, a
// reserved device name gets "_" appended, and nothing left gives "untitled".
std::string sanitize_file_name(std::string_view text);

// The common frame count at 48000 Hz of every file of an export: the latest
// end over the ticked tracks plus one second; 48000 with no tick.
uint64_t export_frame_count(const Project& project, const DecodedAudioMap& clips, const std::vector<bool>& ticks);

// The body of the export thread. Catches everything: any failure, also an
// unexpected one, ends as a failure message.
void export_render_thread(ExportJob job);
