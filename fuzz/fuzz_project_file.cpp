// Fuzz target: a project text through the whole loader (parse, format check,
// repairs, language pass), then the saved form of what loaded must load again
// and give the same tracks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "model/automation.h"
#include "model/engine_notes.h"
#include "model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Project> project = project_from_text(text);
    if (!project) return 0;
    Result<Project> again = project_from_text(project_to_text(*project));
    fuzz_require(again.has_value(), "a saved project opens again");
    fuzz_require(project_to_text(*again) == project_to_text(*project), "a saved project opens as it was");
    // what the player builds from a loaded project must not crash either
    for (size_t i = 0; i < again->tracks.size() && i < 4; ++i) {
        std::vector<EngineNote> notes = build_track_engine_notes(*again, i);
        (void)notes;
        double end_tick = 0.0;
        for (const NoteData& n : again->tracks[i].notes) end_tick = std::fmax(end_tick, n.tick + n.len);
        // a long song is valid but slow to sample; keep the fuzzer fast
        if (project_tempo_map(*again).ticks_to_seconds(end_tick) < 120.0) {
            std::optional<AutoCurves> automation = build_track_automation(*again, i);
            (void)automation;
        }
    }
    return 0;
}
