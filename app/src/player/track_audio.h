// The decoded clips of a project's audio tracks, found in the decoded-audio
// cache, for playback and export.
//
// Each audio track's stored path is resolved as the project loader resolved
// it (a relative path joined to the project file's folder, an absolute one as
// stored) and looked up by its display text; a track whose clip is not in the
// cache (its file was missing or failed to decode) is left out and is silent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "player/render.h"

// The App's cache of decoded clips, by the display text of the resolved path.
using DecodedAudioCache = std::unordered_map<std::string, audio::DecodedAudioHandle>;

// The path under which an audio track's clip is cached.
std::filesystem::path resolve_audio_path(const std::string& audio,
                                         const std::optional<std::filesystem::path>& project_path);

// Track index -> a new reference to that audio track's cached clip.
DecodedAudioMap collect_track_audio(const Project& project, const std::optional<std::filesystem::path>& project_path,
                                    const DecodedAudioCache& cache);
