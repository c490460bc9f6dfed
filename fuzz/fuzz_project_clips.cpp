// Fuzz target: a project text with audio tracks, through the loader, the clip
// lookup and the render preparation that mixes the clips in. Every audio
// track's clip is in the cache (a short tone), so each must be found; the
// saved form must keep every placement; a render that is prepared must hold
// exactly its frames, all finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "model/project_file.h"
#include "player/export_job.h"
#include "player/render.h"
#include "player/track_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const audio::DecodedAudioHandle clip = [] {
        std::vector<float> samples(2 * 24000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
        return std::make_shared<const audio::DecodedAudio>(audio::DecodedAudio::from_samples(std::move(samples)));
    }();
    Result<Project> project = project_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!project) return 0;
    Result<Project> again = project_from_text(project_to_text(*project));
    fuzz_require(again.has_value(), "a saved project opens again");
    fuzz_require(again->tracks.size() == project->tracks.size(), "the saved project keeps its tracks");
    for (size_t i = 0; i < project->tracks.size(); ++i) {
        fuzz_require(again->tracks[i].audio == project->tracks[i].audio, "a saved track keeps its clip");
        fuzz_require(again->tracks[i].span == project->tracks[i].span, "a saved clip keeps its placement");
    }

    const std::optional<std::filesystem::path> project_path = std::filesystem::path("/songs/song.tsn");
    DecodedAudioCache cache;
    size_t audio_tracks = 0;
    for (const TrackData& t : project->tracks) {
        if (!t.audio) continue;
        ++audio_tracks;
        cache[resolve_audio_path(*t.audio, project_path).string()] = clip;
    }
    const DecodedAudioMap clips = collect_track_audio(*project, project_path, cache);
    fuzz_require(clips.size() == audio_tracks, "every cached clip is found");

    const std::vector<bool> ticks(project->tracks.size(), true);
    const uint64_t frames = export_frame_count(*project, clips, ticks);
    // A long song is valid but slow to prepare; keep the fuzzer fast.
    if (frames > 120 * kRenderRateFrames) return 0;
    Result<PreparedRender> render = prepare_render(*project, 0.0, clips, TrackSelection{}, false, 0.0);
    if (!render) return 0;
    const RenderBuffer& buffer = *render->buffer;
    fuzz_require(buffer.samples.size() == 2 * buffer.total_frames, "a render holds exactly its frames");
    for (float v : buffer.samples) fuzz_require(std::isfinite(v), "every mixed sample is finite");
    return 0;
}
