// The body of the "toolbar" panel.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "roll/roll_state.h"

struct App;
namespace ui {
class Frame;
}

void top_bar(App& app, ui::Frame& frame);
void tool_buttons(ui::Frame& frame, ImVec2 size, Tool& tool);
void edit_layer_buttons(ui::Frame& frame, ImVec2 size, App& app);
void transport_buttons(ui::Frame& frame, ImVec2 size, App& app, bool playing, bool has_loop);
// The position label and the first tempo's field; true when the tempo changed.
bool tempo_field(const std::string& position, App& app);
// The song position while a main playback runs: the moved cursor while its
// restart waits, else where the playback has got to; none when stopped.
std::optional<double> shown_position(const App& app);
