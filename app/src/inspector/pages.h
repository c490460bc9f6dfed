// The four inspector pages. Each is drawn below its title (the frame draws
// the title) and fills in with the track list and inspector work.
#pragma once

#include <optional>

#include "inspector/inspector.h"

std::optional<InspectorRequest> draw_voice_page(InspectorState& state, InspectorContext& context);
void draw_note_page(InspectorState& state, InspectorContext& context);
void draw_expression_page(InspectorState& state, InspectorContext& context);
void draw_tuning_page(InspectorState& state, InspectorContext& context);
