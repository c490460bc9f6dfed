// The Voice page's Articulation sliders (single synthesis parameters) and its
// Blend section (a lean toward one of the presets).
#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>

#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "inspector/voice_page.h"

// Each key must be in VOICE_PARAMS: voice_param_spec stops the program on an unknown one, and both
// the sliders and past_human_range look up every row.
const std::array<ArticulationRow, 5> ARTICULATION_ROWS{{
    {"Organic wobble", "organic"},
    {"Lisp", "lisp"},
    {"k / t / p pop", "plosive_burst"},
    {"Consonant strength", "consonant_strength"},
    {"Growl", "growl"},
}};

// Searches the table by exact key; this page passes full as false and so gets the comfortable
// range.
std::pair<double, double> voice_param_spec(std::string_view key, bool full) {
    for (const VoiceParamSpec& spec : VOICE_PARAMS) {
        if (spec.key == key)
            return full ? std::pair{spec.full_min, spec.full_max}
                        : std::pair{spec.comfortable_min, spec.comfortable_max};
    }
    std::fprintf(stderr, "known parameter: %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
}

void voice_param_sliders(InspectorContext& context, const TrackData& shown) {
    for (const ArticulationRow& row : ARTICULATION_ROWS) {
        // The range is the comfortable one whatever the voice's mode is, though the stored value
        // may lie outside it.
        const SliderResult r = labeled_slider(row.label, std::nullopt, shown.voice.param(row.key),
                                              voice_param_spec(row.key, false), 2, "");
        if (r.started) context.push_undo(context.project);
        if (r.changed) {
            // Writes this one parameter and leaves track.sliders alone, so the Shape sliders do
            // not move with it.
            context.project.tracks[context.track].voice.set_param(row.key, r.value);
            context.edited = true;
        }
    }
}

void apply_blend_pick(TrackData& track, std::string_view pick) {
    if (pick == "Off") {
        track.blend.reset();
        return;
    }
    // Read before the old blend is replaced: a switch between presets at 0.8 stays at 0.8, while
    // "Off" and then a preset starts again at 0.5.
    const double amount = track.blend ? track.blend->amount : 0.5;
    track.blend = Blend{std::string(pick), preset_profile(pick).value_or(VoiceProfile{}), amount};
}

// The returned view points at a literal or into PRESET_NAMES, so it outlives the popup.
std::optional<std::string_view> blend_target_choices(const TrackData& shown) {
    std::optional<std::string_view> pick;
    if (ImGui::Selectable("Off", !shown.blend)) pick = "Off";
    note_control("blend Off");
    for (std::string_view name : PRESET_NAMES) {
        const std::string label(name);
        // Every line records its pick, the marked one too: picking the same
        // preset again refreshes the stored copy of its profile.
        if (ImGui::Selectable(label.c_str(), shown.blend && shown.blend->name == name)) pick = name;
        note_control("blend " + label);
    }
    return pick;
}

void draw_voice_blend(InspectorContext& context, const TrackData& shown) {
    const std::string face = fmt::format("Blend toward: {}", shown.blend ? shown.blend->name : "Off");
    std::optional<std::string_view> pick;
    // A tiny negative width stretches the combo to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##blend", face.c_str(), ImGuiComboFlags_HeightLargest)) {
        pick = blend_target_choices(shown);
        ImGui::EndCombo();
    }
    note_control("blend");
    if (pick) {
        context.push_undo(context.project);
        apply_blend_pick(context.project.tracks[context.track], *pick);
        context.edited = true;
    }
    // Decided from the frame's copy, so the Amount slider appears one frame after a blend is first
    // picked.
    if (!shown.blend) return;
    const SliderResult r = labeled_slider("Amount", SliderPoles{shown.voice.name, shown.blend->name},
                                          shown.blend->amount, {0.0, 1.0}, 2, "");
    if (r.started) context.push_undo(context.project);
    if (r.changed) {
        TrackData& track = context.project.tracks[context.track];
        // "Off" picked above in this same frame has already removed the live blend while the copy
        // still has one, so it is tested again before the write.
        if (track.blend) track.blend->amount = r.value;
        context.edited = true;
    }
}
