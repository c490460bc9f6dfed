// The four inspector pages, each in a file of its own; each draws its own
// title and subtitle.
#pragma once

#include <optional>

#include "inspector/inspector.h"

std::optional<InspectorRequest> draw_voice_page(InspectorState& state, InspectorContext& context);
void draw_note_page(InspectorState& state, InspectorContext& context);
void draw_expression_page(InspectorState& state, InspectorContext& context);
void draw_tuning_page(InspectorState& state, InspectorContext& context);
