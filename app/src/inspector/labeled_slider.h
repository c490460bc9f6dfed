// The inspector's one slider: a label and an editable number on one line, a
// thin drawn track with a round handle below it. It returns the new value with
// the two flags that tell the caller when to push undo and when to store.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "inspector/blocks.h"

struct SliderPoles {
    std::string_view left;
    std::string_view right;
};

// `id`, when given, names the widget in place of the label, for a slider whose
// label changes while it is dragged.
SliderResult labeled_slider(std::string_view label, std::optional<SliderPoles> poles, double value,
                            std::pair<double, double> range, int decimals, std::string_view suffix,
                            std::string_view id = {});

// The value of the track at pointer x, for a track whose usable part runs
// from x0 to x1: rounded to `decimals` places (halves away from zero) and
// limited to the range.
double slider_value_at(double pointer_x, double x0, double x1, std::pair<double, double> range, int decimals);
