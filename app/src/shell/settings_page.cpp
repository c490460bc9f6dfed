/*
 * Draws the settings form from top to bottom on every frame, with each control reading its value
 * from the record and writing an edit back at once. The small helpers tie a control to its
 * `note_control` call and hover text, and the drop-downs hand their entries to callbacks. All
 * controls share one `changed` flag, which the code here raises but does not lower. The caller
 * therefore has to clear it beforehand and cannot tell from it which setting was edited.
 */
#include "shell/settings_page.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "dialogs/settings_choices.h"
#include "dialogs/settings_rules.h"
#include "inspector/blocks.h"
#include "inspector/labeled_slider.h"
#include "model/enum_json.h"

namespace {

// Tests the item drawn last, so no other item may come between a control and this call.
void hover(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void check_box(const char* label, bool& value, const char* hover_text, bool& changed) {
    // The flag is set and not assigned, so an edit made by an earlier control is not lost.
    if (ImGui::Checkbox(label, &value)) changed = true;
    note_control(label);
    hover(hover_text);
}

// A drop-down with its face; the popup's entries are drawn by `body`.
template <class Body>
void combo(const char* id, const std::string& face, Body&& body) {
    // A width of minus FLT_MIN stretches the control to the right edge; it applies to the next
    // item only.
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool open = ImGui::BeginCombo(id, face.c_str());
    note_control(id);
    // ImGui wants EndCombo only after a BeginCombo that returned true, so the body and the end
    // share this test.
    if (open) {
        body();
        ImGui::EndCombo();
    }
}

}  // namespace

std::string output_device_face(const std::optional<std::string>& output_device,
                               std::span<const OutputDeviceEntry> devices) {
    if (!output_device) return "System default";
    for (const OutputDeviceEntry& d : devices) {
        // Devices are matched by id, and the name is only shown. A stored id without a match stays
        // in the record, so the choice is found again once the device is back in the list.
        if (d.id == *output_device) return d.name;
    }
    return "Not connected (system default is used)";
}

void settings_page(Settings& s, const SettingsPageInputs& in, bool& changed) {
    // Paired with the PopItemWidth at the end; an early return in between would leave ImGui's
    // width stack unbalanced.
    ImGui::PushItemWidth(-FLT_MIN);
    strong_label("Settings", "For Tessaryn on this PC");
    section_title("Sound");

    heading_label("Output");
    combo("##out_dev", output_device_face(s.output_device, in.devices),
          [&] { output_device_choices(s.output_device, in.devices, changed); });
    add_space(6);
    const SliderResult volume =
        labeled_slider("Listening volume", SliderPoles{"quieter", "louder; exports are not changed"}, s.master_db,
                       {-24.0, 6.0}, 1, " dB");
    if (volume.changed) {
        s.master_db = volume.value;
        changed = true;
    }

    separator_gap("Editor");
    check_box("Follow the playhead", s.follow_playhead, "Scroll the piano roll along while playing", changed);
    check_box("Mouse wheel scrolls time", s.wheel_scrolls_time,
              "Shift+wheel then scrolls pitch. Off: the other way round", changed);
    heading_label("Language of new projects");
    combo("##new_lang", std::string(language_name(s.new_language)).c_str(),
          [&] { language_choices(s.new_language, changed); });
    heading_label("Lyric of new notes");
    {
        // The field edits a copy. The record and the flag change only when the text really differs
        // from the stored lyric.
        std::string text = s.default_lyric;
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool edited = ImGui::InputText("##default_lyric", &text);
        note_control("##default_lyric");
        if (edited && text != s.default_lyric) {
            s.default_lyric = std::move(text);
            changed = true;
        }
    }
    heading_label("Ctrl+V pastes");
    // The numbers 1 and 0 stand for `paste_at_cursor` being true and false. They have to agree
    // with the two conversions below.
    const ChoiceEntry paste[] = {{"At the cursor", "At the play cursor", 1},
                                 {"Where copied", "Where the notes were copied from", 0}};
    if (auto picked = choice_row(s.paste_at_cursor ? 1 : 0, paste)) {
        s.paste_at_cursor = *picked == 1;
        changed = true;
    }

    separator_gap("Interface");
    heading_label("Size");
    combo("##ui_scale", ui_scale_label(s.ui_scale), [&] { ui_scale_choices(s.ui_scale, changed); });
    add_space(4);
    check_box("Show the start window", s.show_start, "When Tessaryn opens", changed);
    // Kept in a named string because the check box receives only a pointer into it.
    const std::string updates_hover =
        fmt::format("At start, from {}. Nothing about you or your songs is sent.", in.feed_host);
    check_box("Look for updates and news", s.check_updates, updates_hover.c_str(), changed);
    // Zero means that no engine is skipped. A click sets it to zero, so the button is gone on the
    // next frame.
    if (s.skip_engine != 0) {
        const bool clicked = ImGui::Button(fmt::format("Stop skipping engine v{}", s.skip_engine).c_str());
        // Noted under a fixed name, because the visible label changes with the version.
        note_control("Stop skipping engine");
        if (clicked) {
            s.skip_engine = 0;
            changed = true;
        }
    }
    if (!s.skip_version.empty()) {
        const bool clicked = ImGui::Button(fmt::format("Stop skipping {}", s.skip_version).c_str());
        note_control("Stop skipping version");
        if (clicked) {
            s.skip_version.clear();
            changed = true;
        }
    }

    separator_gap("Rendering");
    heading_label("Render threads");
    const uint64_t automatic = automatic_render_threads(in.processors);
    const uint64_t largest = largest_render_threads(in.processors);
    // Zero stands for automatic. With 8 processors the face reads "Automatic (7)", and the largest
    // choice is 8.
    const std::string threads_face =
        s.render_threads == 0 ? fmt::format("Automatic ({})", automatic) : fmt::format("{}", s.render_threads);
    combo("##threads", threads_face, [&] { render_thread_choices(s.render_threads, automatic, largest, changed); });

    separator_gap("Recent projects");
    // An empty list disables the button, so it cannot raise `changed` for nothing. EndDisabled
    // must follow in either case.
    ImGui::BeginDisabled(s.recent.empty());
    const bool clear = ImGui::Button("Clear the list");
    note_control("Clear the list");
    if (clear) {
        s.recent.clear();
        changed = true;
    }
    ImGui::EndDisabled();
    ImGui::PopItemWidth();
}
