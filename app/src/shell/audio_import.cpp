// Importing an audio file: the choice, the worker that decodes it, and the
// frame's intake of its one result.
#include <fmt/format.h>

#include "base/text.h"
#include "shell/app.h"
#include "shell/file_actions.h"
#include "ui/frame.h"

namespace {
void import_audio_thread(updates::Sender<Result<audio::DecodedAudioHandle>> sender_end, std::filesystem::path path,
                         const std::function<Result<audio::DecodedAudioHandle>(const std::filesystem::path&)>& decode,
                         const ui::RepaintHandle& repaint) {
    {
        updates::Sender<Result<audio::DecodedAudioHandle>> sender = std::move(sender_end);
        try {
            sender.send(decode(path));
        } catch (const std::exception&) {
            sender.send(fail(exception_text(std::current_exception())));
        } catch (...) {
            // The receiver then finds the sender gone.
        }
    }
    // The result (or the sender's end) shows in the next frame, input or not.
    repaint.request();
}
}  // namespace

void App::import_audio() {
    if (audio_import) return;
    const platform::FileFilter filter{"Audio (WAV, MP3, M4A, FLAC, OGG)",
                                      {"wav", "mp3", "m4a", "mp4", "aac", "flac", "ogg"}};
    std::optional<std::filesystem::path> chosen = file_dialogs().open_file(filter);
    if (!chosen) return;
    auto [sender, receiver] = updates::make_channel<Result<audio::DecodedAudioHandle>>();
    auto decode = services.decode_audio ? services.decode_audio : audio::decode_audio_file;
    try {
        import_threads.emplace_back([sender = std::move(sender), path = *chosen, decode, repaint = repaint]() mutable {
            import_audio_thread(std::move(sender), std::move(path), decode, repaint);
        });
    } catch (const std::exception& e) {
        // No worker, no result to wait for.
        status_text = fmt::format("Could not import {}: {}", path_to_string(*chosen), e.what());
        return;
    }
    status_text = fmt::format("Importing {}...", path_to_string(*chosen));
    audio_import = AudioImportJob{*chosen, std::move(receiver)};
}

bool App::take_audio_import() {
    if (!audio_import) return false;
    std::optional<Result<audio::DecodedAudioHandle>> message;
    const updates::Look look = audio_import->receiver.try_receive(message);
    if (look == updates::Look::Waiting) return true;
    AudioImportJob job = std::move(*audio_import);
    audio_import.reset();
    // Only one import runs at a time, so its worker is the one still held:
    // it has sent its result and ends now.
    import_threads.clear();
    // The title was set before this step; the next frame shows the change.
    repaint.request();
    const std::string path_text = path_to_string(job.path);
    if (look == updates::Look::Gone || !message) {
        status_text = fmt::format("Could not import {}", path_text);
        return false;
    }
    if (!*message) {
        status_text = fmt::format("Could not import {}: {}", path_text, message->error());
        return false;
    }
    audio::DecodedAudioHandle decoded = std::move(**message);
    undo_history.push(project);
    const std::string key = job.path.string();
    audio_cache[key] = decoded;
    std::string stem = job.path.stem().string();
    if (stem.empty() || !text::is_valid_utf8(stem)) stem = "Audio";
    const double seconds = static_cast<double>(decoded->samples.size() / 2) / 48000.0;
    status_text = fmt::format("Imported {} ({:.1f} s). It is saved as a WAV next to the project.", path_text, seconds);
    project.tracks.push_back(TrackData::new_named(std::move(stem), key));
    changed = true;
    return false;
}
