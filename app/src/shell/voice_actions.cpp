// The App's voice library actions: install a shared voice file, put a library
// voice on the current track, and rescan the folder.
#include <fmt/format.h>

#include "base/text.h"
#include "shell/app.h"
#include "shell/file_actions.h"

namespace {
// Without a voices folder the library is simply empty, which is not reported as an error.
std::vector<LibraryVoice> scan_library() {
    std::optional<std::filesystem::path> folder = voice_library::voices_folder();
    if (!folder) return {};
    return voice_library::scan_voice_library(*folder);
}
}  // namespace

void App::install_voice(const std::filesystem::path& path) {
    Result<std::string> installed = voice_library::install_voice_file(path);
    if (!installed) {
        status_text = fmt::format("Could not install the voice {}: {}", path_to_string(path), installed.error());
        return;
    }
    // The list is read again from disk so that the new voice shows up in it.
    library_voices = scan_library();
    status_text =
        fmt::format("Installed the voice \"{}\". Pick it in the Voice tab: Start from > My voices.", *installed);
}

void App::use_voice_file(const std::filesystem::path& path) {
    Result<VoiceFile> loaded = load_voice_file(path);
    // The file is read before anything is touched, so a failed load leaves the project and its
    // undo history as they were.
    if (!loaded) {
        status_text = fmt::format("Could not use the voice: {}", loaded.error());
        return;
    }
    if (current_track >= project.tracks.size()) return;
    // The state before the change goes into the history, so this must come before the first write
    // to the track.
    undo_history.push(project);
    VoiceProfile profile = loaded->profile;
    // A blank name is replaced by the file's stem, or by "Voice" when the stem is not valid UTF-8.
    if (text::trim_white_space(profile.name).empty()) {
        const std::string stem = path.stem().string();
        profile.name = text::is_valid_utf8(stem) ? stem : "Voice";
    }
    TrackData& track = project.tracks[current_track];
    // Copied for the status line, because the profile is moved away next.
    const std::string name = profile.name;
    track.voice = std::move(profile);
    track.sliders = loaded->sliders;
    track.voice_base = loaded->base;
    // A blend belongs to the previous voice and would otherwise go on colouring the new one.
    track.blend.reset();
    changed = true;
    status_text = fmt::format("Voice: {}", name);
}

void App::rescan_voices() {
    library_voices = scan_library();
    // An open rename or delete question refers to a voice of the old list, so both are dropped.
    voice_rename.reset();
    voice_delete_confirm.reset();
    my_voices_open = true;
}
