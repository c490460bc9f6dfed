// The Tuning page: the song's key shift and pitch shift, the concert pitch
// they give, and a reset.
#include "inspector/tuning_page.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

#include "base/numeric.h"
#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "inspector/pages.h"
#include "widgets/fonts.h"

// Edits two song-wide values, a key shift in semitones and a pitch shift in cents, and shows where
// they put A4. The formula turns the key into cents, 100 a semitone, and raises 2 to their share
// of the 1200 in an octave: key 12 with 0 cents gives 880 Hz, key -12 gives 220 Hz. The page draws
// both sliders first, then writes their changes, then draws the pitch row, so the row shows the
// new pitch in the same frame.
double concert_pitch_hz(int32_t key_shift, double pitch_shift) {
    return 440.0 * std::pow(2.0, (static_cast<double>(key_shift) * 100.0 + pitch_shift) / 1200.0);
}

std::string concert_pitch_text(int32_t key_shift, double pitch_shift) {
    return fmt::format("{:.2f} Hz", concert_pitch_hz(key_shift, pitch_shift));
}

int32_t key_shift_from_slider(double value) { return numeric::saturate_cast<int32_t>(std::round(value)); }

namespace {

void concert_pitch_row(const Project& project) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(ui::Colour::MutedText).packed());
    ImGui::TextUnformatted("A4");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    {
        FontScope font(FontFamily::Monospace, ui::kDefaultFontSize);
        ImGui::TextUnformatted(concert_pitch_text(project.key_shift, project.pitch_shift).c_str());
    }
    note_control("concert pitch");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Concert pitch after key shift and pitch shift (follows them, not set directly)");
}

}  // namespace

void draw_tuning_page(InspectorState&, InspectorContext& context) {
    ImGui::PushID("tuning_page");
    strong_label("Tuning", "For the whole song");
    Project& project = context.project;
    const SliderResult key = labeled_slider("Key shift", SliderPoles{"down", "up"},
                                            static_cast<double>(project.key_shift), {-24.0, 24.0}, 0, " st");
    const SliderResult cents =
        labeled_slider("Pitch shift", SliderPoles{"flat", "sharp"}, project.pitch_shift, {-100.0, 100.0}, 0, " cents");
    // One snapshot serves both sliders, and it must come before the writes below so that an undo
    // brings back the old values.
    if (key.started || cents.started) context.push_undo(project);
    // Each slider writes only its own field: a stored value outside a
    // slider's range stays until that slider is moved.
    if (key.changed) project.key_shift = key_shift_from_slider(key.value);
    if (cents.changed) project.pitch_shift = cents.value;
    if (key.changed || cents.changed) context.edited = true;
    concert_pitch_row(project);
    const bool reset = ImGui::Button("Reset tuning");
    note_control("Reset tuning");
    // With both shifts already at zero a click does nothing, which keeps an empty step out of the
    // undo history.
    if (reset && (project.key_shift != 0 || project.pitch_shift != 0.0)) {
        context.push_undo(project);
        project.key_shift = 0;
        project.pitch_shift = 0.0;
        context.edited = true;
    }
    ImGui::PopID();
}
