/*
 * Creates default projects and tracks and keeps the process-wide list of engine versions. Every
 * track made here passes through TrackData::new_default, which takes the first entry of that list,
 * so a version announced earlier affects tracks made later but not those that already exist.
 */
#include "model/project.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace {

// The preset that every new track sings with; it is built in and always exists.
constexpr std::string_view kNewTrackPreset = "Bright female";

}  // namespace

namespace {

// Never destroyed: render and download threads may still ask at exit.
struct VersionList {
    std::mutex mutex;
    std::vector<uint32_t> versions{kBuiltinEngineVersion};  // newest first
};
VersionList& version_list() {
    static VersionList* list = new VersionList();
    return *list;
}

}  // namespace

// Returns a copy made under the lock, so a caller can walk it while another thread announces a
// version.
std::vector<uint32_t> available_engine_versions() {
    VersionList& list = version_list();
    std::lock_guard lock(list.mutex);
    return list.versions;
}

void announce_engine_version(uint32_t version) {
    VersionList& list = version_list();
    std::lock_guard lock(list.mutex);
    // std::greater matches the descending order. With 22, 20 in the list, 21 goes between them,
    // while a second 20 is found and ignored.
    auto at = std::lower_bound(list.versions.begin(), list.versions.end(), version, std::greater<>());
    if (at != list.versions.end() && *at == version) return;
    list.versions.insert(at, version);
}

TempoMap project_tempo_map(const Project& project) { return TempoMap(project.tempos, kProjectResolution); }

TrackData TrackData::new_default(std::string name) {
    TrackData track;
    track.name = std::move(name);
    track.voice = preset_profile(kNewTrackPreset).value_or(VoiceProfile{});
    track.sliders = preset_sliders(kNewTrackPreset);
    track.engine = EngineKind::Tube;
    track.language = Language::English;
    // front() needs a non-empty list: it starts with the built-in version and is only ever
    // inserted into.
    track.engine_version = available_engine_versions().front();
    return track;
}

TrackData TrackData::new_named(std::string name, std::string audio) {
    TrackData track = new_default(std::move(name));
    track.audio = std::move(audio);
    return track;
}

Project Project::new_default() {
    Project project;
    project.format = std::string(kProjectFormat);
    project.version = kProjectVersion;
    project.tempos = {TempoPoint{0.0, 120.0}};
    project.tracks.push_back(TrackData::new_default("Track 1"));
    return project;
}

TrackData Project::add_numbered_track(const Project& project) {
    // With k tracks at most k candidates can be taken, so the loop ends. For tracks "Track 1" and
    // "Track 3", n starts at 3, which is taken, and the result is "Track 4".
    uint64_t n = project.tracks.size() + 1;
    for (;;) {
        std::string candidate = fmt::format("Track {}", n);
        bool taken = false;
        for (const TrackData& track : project.tracks) {
            if (track.name == candidate) {
                taken = true;
                break;
            }
        }
        if (!taken) return TrackData::new_default(std::move(candidate));
        ++n;
    }
}

bool tracks_equal(const std::vector<TrackData>& a, const std::vector<TrackData>& b) { return a == b; }
bool syllables_equal(const std::vector<SylData>& a, const std::vector<SylData>& b) { return a == b; }
bool engine_notes_equal(const std::vector<EngineNote>& a, const std::vector<EngineNote>& b) { return a == b; }
