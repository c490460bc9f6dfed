/*
 * Turns the dialog's choices into a list of WAV files and renders them one after another on a
 * detached thread. start_export packs the outputs, their length and copies of the data into a job,
 * whose sender goes to the thread while the receiver stays in the dialog. The two sides meet in
 * the channel's queue and alive flag, both guarded by its lock. When the thread ends, its job is
 * destroyed and the sender with it, which lets poll notice an export that stopped without a final
 * message.
 */
#include "player/export_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <thread>

#include "audio/file_names.h"
#include "audio/wav.h"
#include "base/heap.h"
#include "base/numeric.h"
#include "base/text.h"
#include "model/track_edits.h"
#include "platform/platform.h"
#include "player/workers.h"

namespace {

// ASCII lower case: the comparison of file names on Windows.
std::string name_key(const std::filesystem::path& path) { return text::to_lower(path.filename().string()); }

// Works from the path it is given, so counting on from the same original gives "a (2).wav" and
// then "a (3).wav", never "a (2) (3).wav".
std::filesystem::path numbered(const std::filesystem::path& path, int n) {
    std::filesystem::path stem = path.stem();
    return path.parent_path() / fmt::format("{} ({}){}", stem.string(), n, path.extension().string());
}

}  // namespace

// A sender that was moved from holds no state and must stay silent here; otherwise moving the
// sender into the job would already mark the channel as dead.
ExportSender::~ExportSender() {
    if (!state_) return;
    {
        std::lock_guard hold(state_->lock);
        state_->sender_alive = false;
    }
    // Called after the lock is released, because the callback may lead straight to try_receive or
    // disconnected, which take the same mutex.
    if (state_->notify) state_->notify();
}

void ExportSender::send(ExportMessage message) {
    {
        std::lock_guard hold(state_->lock);
        state_->queue.push_back(std::move(message));
    }
    if (state_->notify) state_->notify();
}

std::optional<ExportMessage> ExportReceiver::try_receive() {
    std::lock_guard hold(state_->lock);
    if (state_->queue.empty()) return std::nullopt;
    ExportMessage m = std::move(state_->queue.front());
    state_->queue.pop_front();
    return m;
}

// Both conditions are read under one lock. A last message still in the queue keeps the channel
// connected, so a sender that sends and goes at once does not lose its result.
bool ExportReceiver::disconnected() {
    std::lock_guard hold(state_->lock);
    return state_->queue.empty() && !state_->sender_alive;
}

std::pair<ExportSender, ExportReceiver> make_export_channel(std::function<void()> notify) {
    auto state = std::make_shared<ExportChannelState>();
    // Set before either end exists and not changed afterwards here, which is why the sender can
    // read it without the lock.
    state->notify = std::move(notify);
    return {ExportSender(state), ExportReceiver(state)};
}

ExportDialog ExportDialog::with_defaults() {
    ExportDialog d;
    const std::filesystem::path profile = platform::user_profile();
    // An empty profile stays empty text, since joining it with "Music" would give a folder
    // relative to the working directory.
    d.folder = profile.empty() ? std::string() : (profile / "Music").string();
    return d;
}

void ExportDialog::open_for(const Project& project, std::string_view project_name,
                            const std::optional<std::filesystem::path>& folder_path) {
    const bool any_solo =
        std::any_of(project.tracks.begin(), project.tracks.end(), [](const TrackData& t) { return t.solo; });
    ticks.clear();
    // With any solo in the project only soloed tracks are ticked, and mute wins over solo: a track
    // with both is left out. Without a solo, every unmuted track is ticked.
    for (const TrackData& t : project.tracks) ticks.push_back(any_solo ? !t.mute && t.solo : !t.mute);
    file_name = sanitize_file_name(project_name);
    if (folder_path) folder = folder_path->string();
    progress_text.clear();
    open = true;
}

std::vector<ExportOutput> ExportDialog::build_outputs(const Project& project) const {
    std::vector<ExportOutput> outputs;
    // No tick means no files at all, not even a silent mix.
    if (std::none_of(ticks.begin(), ticks.end(), [](bool b) { return b; })) return outputs;
    const std::filesystem::path base_folder(std::string(text::trim_white_space(folder)));
    const std::string base = sanitize_file_name(file_name);
    if (destination != ExportDestination::Stems)
        outputs.push_back(ExportOutput{base_folder / fmt::format("{}.wav", base), ticks, true});
    if (destination != ExportDestination::OneMix) {
        for (size_t i = 0; i < project.tracks.size(); ++i) {
            // The ticks can be shorter than the track list when tracks were added after the dialog
            // opened; a track without an entry counts as not ticked.
            if (i >= ticks.size() || !ticks[i]) continue;
            std::vector<bool> mask(project.tracks.size(), false);
            mask[i] = true;
            outputs.push_back(
                ExportOutput{base_folder / fmt::format("{}_{}.wav", base, sanitize_file_name(project.tracks[i].name)),
                             std::move(mask), apply_track_mix});
        }
    }
    // Equal names would make a later file overwrite an earlier one.
    std::set<std::string> used;
    // The first user of a name keeps it, and the mix comes first in the list. For example, stems
    // "song_Lead.wav" and "song_lead.wav" share a key, so the second becomes "song_lead (2).wav".
    // Each new name is entered in the set too, so a later track really called "lead (2)" is moved
    // on in turn.
    for (ExportOutput& out : outputs) {
        if (used.insert(name_key(out.path)).second) continue;
        for (int n = 2;; ++n) {
            std::filesystem::path candidate = numbered(out.path, n);
            if (used.insert(name_key(candidate)).second) {
                out.path = std::move(candidate);
                break;
            }
        }
    }
    return outputs;
}

// Drains the queue without waiting, so it can be called on each drawn frame. The check for a
// vanished sender comes after the drain; a message that arrives between the two keeps the channel
// connected and is picked up by the next call.
std::optional<std::string> ExportDialog::poll() {
    if (!progress_rx) return std::nullopt;
    std::optional<std::string> final_text;
    while (std::optional<ExportMessage> m = progress_rx->try_receive()) {
        if (!m->ok)
            final_text = fmt::format("Export failed: {}", m->text);
        else if (m->text.starts_with("done:"))
            final_text = m->text.substr(5);
        else
            progress_text = m->text;
    }
    if (!final_text && progress_rx->disconnected())
        final_text = std::string("Export failed: the export stopped without a result");
    if (final_text) {
        // Dropping the receiver is what makes exporting() false again.
        progress_rx.reset();
        open = false;
    }
    return final_text;
}

void ExportDialog::resize_ticks(const Project& project) { ticks.resize(project.tracks.size(), false); }

std::optional<std::string> ExportDialog::start_export(const Project& project, const DecodedAudioMap& clips,
                                                      std::optional<uint64_t> render_threads,
                                                      std::function<void()> notify) {
    ExportJob job;
    job.outputs = build_outputs(project);
    // Taken from the same ticks as the outputs, so the mix and the stems all get one length and
    // line up when loaded side by side.
    job.frames = export_frame_count(project, clips, ticks);
    job.project = project;
    job.clips = clips;
    job.rate = sample_rate;
    job.bits = static_cast<uint8_t>(bit_depth);
    job.mono = mono;
    job.render_threads = render_threads;
    auto [sender, channel] = make_export_channel(std::move(notify));
    job.sender.emplace(std::move(sender));
    progress_text = "Starting...";
    // The receiver is in place before the thread starts, so a poll prompted by the very first
    // message finds it.
    progress_rx.emplace(std::move(channel));
    try {
        std::thread(export_render_thread, std::move(job)).detach();
    } catch (const std::exception& e) {
        // No thread runs in this case, so the receiver is dropped here and the text is returned
        // directly instead of arriving through poll.
        progress_rx.reset();
        open = false;
        return fmt::format("Export failed: the export could not start ({})", e.what());
    }
    return std::nullopt;
}

// The reserved name check comes last because trimming can uncover such a name: "CON." first loses
// its full stop and only then matches. A text of nothing but full stops ends up as "untitled".
std::string sanitize_file_name(std::string_view text) {
    const std::string mapped = audio::map_file_name_char(text);
    std::string_view trimmed = text::trim_white_space(mapped);
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    if (trimmed.empty()) return "untitled";
    return audio::avoid_windows_reserved_name(trimmed);
}

uint64_t export_frame_count(const Project& project, const DecodedAudioMap& clips, const std::vector<bool>& ticks) {
    const TempoMap tempo = project_tempo_map(project);
    double latest = 0.0;
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        if (i >= ticks.size() || !ticks[i]) continue;
        const TrackData& t = project.tracks[i];
        double end = 0.0;
        if (!t.audio) {
            // Notes need not be sorted by their end, so each one is looked at. fmax also passes
            // over a NaN end.
            for (const NoteData& n : t.notes) end = std::fmax(end, tempo.ticks_to_seconds(n.tick + n.len));
        } else {
            auto found = clips.find(i);
            // An audio track whose clip is not decoded adds no length.
            if (found != clips.end() && found->second) {
                // The samples are interleaved stereo, so half their count is the number of frames.
                const double length = static_cast<double>(found->second->samples.size() / 2) / kRenderRate;
                const auto [from, to] = audio_clip_source_range(t.span, length);
                const double start = std::isfinite(t.span.at) ? tempo.ticks_to_seconds(std::fmax(t.span.at, 0.0)) : 0.0;
                // The clip ends at its start plus the part of the source it plays: placed at 4 s
                // and playing 1 s to 3 s of the source, it ends at 6 s.
                end = start + to - from;
            }
        }
        latest = std::fmax(latest, end);
    }
    // The extra second leaves room for sound that rings on after the last end. A latest end of 2.5
    // s gives 3.5 * 48000 = 168000 frames.
    return frames_of((latest + 1.0) * kRenderRate);
}

void export_render_thread(ExportJob job) {
    ExportSender& sender = *job.sender;
    const size_t total = job.outputs.size();
    // Declared outside the try block so that the handler can still name the file that was being
    // worked on.
    std::string name;
    try {
        size_t written = 0;
        bool note_cut = false;
        for (size_t k = 0; k < total; ++k) {
            const ExportOutput& out = job.outputs[k];
            name = text::to_valid_utf8(out.path.filename().string());
            sender.send({true, fmt::format("Rendering {}/{}: {}", k + 1, total, name)});
            // The limit is widened by kRenderRateFrames because the frame count already includes
            // the added second.
            if (job.frames > kMaxRenderFrames + kRenderRateFrames) {
                sender.send({false, fmt::format("{}: {}", name, kRenderTooLongText)});
                return;
            }
            TrackSelection selection{out.track_mask, out.apply_gain};
            Result<PreparedRender> prepared = prepare_render(job.project, 0.0, job.clips, selection, false, 0.0);
            if (!prepared) {
                sender.send({false, fmt::format("{}: {}", name, prepared.error())});
                return;
            }
            // Remembered across files, since one cut note in any of them adds the warning to the
            // final text.
            note_cut = note_cut || prepared->note_cut_at_plan_cap;
            // This handle is kept because the finished samples are taken out of the buffer after
            // render_phrases returns.
            std::shared_ptr<RenderBuffer> buffer = prepared->buffer;
            render_phrases(prepared->buffer, std::move(prepared->tracks), std::move(prepared->phrases), 0.0,
                           job.engine ? *job.engine : default_render_engine(), job.render_threads);
            // The workers' freed plans would otherwise stay beside the
            // limiter's and the writer's memory.
            heap::release_free_memory();
            SampleVector samples;
            {
                std::lock_guard hold(buffer->lock);
                samples = std::move(buffer->samples);
                buffer->samples.clear();
            }
            buffer.reset();
            const size_t rendered = samples.size();
            // Brings each file to the common length, two samples per frame, cutting or padding as
            // needed. With 96000 frames and 150000 rendered samples, the size becomes 192000 and
            // the last 42000 are set to silence.
            samples.resize(2 * job.frames);
            if (samples.size() > rendered) std::fill(samples.begin() + rendered, samples.end(), 0.0f);
            // Runs on the padded samples at the render rate, before the writer gets the chosen
            // rate, sample form and channel count.
            audio::limit_export_peaks(samples, audio::kExportCeiling);
            Result<void> w = audio::write_wav_file(
                out.path, samples, job.rate, static_cast<audio::WavBits>(std::min<uint8_t>(job.bits, 2)), job.mono);
            if (!w) {
                sender.send({false, fmt::format("{}: {}", name, w.error())});
                return;
            }
            ++written;
        }
        const std::string folder =
            total == 0 ? std::string() : text::to_valid_utf8(job.outputs.front().path.parent_path().string());
        // Each failure returns early, so this line is reached only when all files were written.
        // The "done:" prefix is how poll tells this text from a progress line.
        std::string done = fmt::format("done:Exported {} file{} to {}", written, written == 1 ? "" : "s", folder);
        if (note_cut) done = fmt::format("{}. {}", done, kNoteCutText);
        sender.send({true, std::move(done)});
    } catch (...) {
        try {
            sender.send({false, fmt::format("{}: {}", name, exception_text(std::current_exception()))});
        } catch (...) {
            // Nothing sent: the dialog sees the sender gone and reports the export as failed.
        }
    }
}
