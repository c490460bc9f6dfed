/*
 * Matches tracks to decoded clips by the text of their resolved paths. The text is not normalised,
 * so a cache key must be built by the same resolution: "a/../b.wav" does not find "b.wav".
 */
#include "audio/track_audio.h"

namespace audio {

std::filesystem::path resolve_clip_path(const std::string& clip,
                                        const std::optional<std::filesystem::path>& project_path) {
    const std::filesystem::path stored(clip);
    // A project path that is a bare file name has no parent, so the clip stays relative.
    if (project_path && project_path->has_parent_path() && !stored.is_absolute()) {
        return project_path->parent_path() / stored;
    }
    return stored;
}

DecodedAudioMap collect_track_audio(const Project& project, const std::optional<std::filesystem::path>& project_path,
                                    const DecodedAudioCache& cache) {
    DecodedAudioMap out;
    if (cache.empty()) return out;
    for (size_t i = 0; i < project.tracks.size(); ++i) {
        const auto& clip = project.tracks[i].audio;
        if (!clip) continue;
        const auto found = cache.find(resolve_clip_path(*clip, project_path).string());
        // Keyed by position in project.tracks, so skipped tracks leave gaps in the indices.
        if (found != cache.end()) out[i] = found->second;
    }
    return out;
}

}  // namespace audio
