// The decoded clip of each audio track, found in the application's
// decoded-audio cache: what playback and export mix in. Clip paths come from
// project files, possibly shared ones; they are only ever looked up here (the
// cache was filled by decode_audio_file, which opens them as plain files).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "audio/decoded_audio.h"
#include "model/project.h"

namespace audio {

// Resolved clip path's display text to its decoded clip.
using DecodedAudioCache = std::unordered_map<std::string, DecodedAudioHandle>;

// The path a track's clip is read from: a relative clip path is joined to the
// folder of the project file when the project has one; an absolute path, or
// any path of a project never saved, stays as stored. `..` is allowed: users
// move projects and their clips.
std::filesystem::path resolve_clip_path(const std::string& clip,
                                        const std::optional<std::filesystem::path>& project_path);

// Track index to the cached clip of every audio track whose resolved path is in
// the cache (the App's collect_track_audio). Tracks without a cached clip are
// left out: they are silent. Never fails; changes nothing.
DecodedAudioMap collect_track_audio(const Project& project, const std::optional<std::filesystem::path>& project_path,
                                    const DecodedAudioCache& cache);

}  // namespace audio
