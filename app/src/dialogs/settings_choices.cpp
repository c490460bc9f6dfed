/*
 * Fills the drop-down lists for output device, language, interface size and render threads. Each
 * function draws one selectable line per option, marks the one in force, and writes the setting
 * through its reference on a click. `changed` is only ever raised here, never lowered, so one flag
 * can be passed through several lists and has to be cleared by the caller.
 */
#include "dialogs/settings_choices.h"

#include <fmt/format.h>
#include <imgui.h>

#include "dialogs/settings_rules.h"
#include "inspector/blocks.h"

void output_device_choices(std::optional<std::string>& output_device, std::span<const OutputDeviceEntry> devices,
                           bool& changed) {
    // The current choice as it was before the list was drawn, so that a click
    // marks against that and not against an entry chosen above it this frame.
    const std::optional<std::string> before = output_device;
    const bool system = ImGui::Selectable("System default", !before.has_value());
    note_control("System default");
    if (system && before.has_value()) {
        output_device.reset();
        changed = true;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const OutputDeviceEntry& d = devices[i];
        // Two devices may share a name, and ImGui derives an item's identity from its label; the
        // index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        // Compared by id, not by name. A stored id that no listed device has leaves every line
        // unmarked.
        const bool selected = before && *before == d.id;
        const bool clicked = ImGui::Selectable(d.name.c_str(), selected);
        note_control(d.name);
        if (clicked && !selected) {
            output_device = d.id;
            changed = true;
        }
        ImGui::PopID();
    }
}

void language_choices(Language& new_language, bool& changed) {
    for (Language l : {Language::English, Language::Japanese}) {
        const bool selected = new_language == l;
        const char* word = l == Language::English ? "English" : "Japanese";
        const bool clicked = ImGui::Selectable(word, selected);
        note_control(word);
        if (clicked && !selected) {
            new_language = l;
            changed = true;
        }
    }
}

void ui_scale_choices(float& ui_scale, bool& changed) {
    for (float f : kUiScaleChoices) {
        // An exact float comparison: a stored value outside the list, such as 1.2, marks no line
        // until one is chosen.
        const bool selected = ui_scale == f;
        const std::string label = ui_scale_label(f);
        const bool clicked = ImGui::Selectable(label.c_str(), selected);
        note_control(label);
        if (clicked && !selected) {
            ui_scale = f;
            changed = true;
        }
    }
}

void render_thread_choices(uint64_t& render_threads, uint64_t automatic, uint64_t largest, bool& changed) {
    const std::string automatic_text = fmt::format("Automatic ({})", automatic);
    // 0 is the stored value for automatic; the number in brackets is only shown, not stored.
    const bool automatic_clicked = ImGui::Selectable(automatic_text.c_str(), render_threads == 0);
    note_control(automatic_text);
    if (automatic_clicked && render_threads != 0) {
        render_threads = 0;
        changed = true;
    }
    // Starts at 1 because 0 is taken by the line above; a `largest` of 0 adds no lines.
    for (uint64_t n = 1; n <= largest; ++n) {
        const std::string text = fmt::format("{}", n);
        const bool selected = render_threads == n;
        const bool clicked = ImGui::Selectable(text.c_str(), selected);
        note_control("threads " + text);
        if (clicked && !selected) {
            render_threads = n;
            changed = true;
        }
    }
}
