// The JSON form of what engine libraries receive: engine notes, curves and
// track automation, and the field writers of an engine request's own keys.
// Compact form, keys in the fixed order below, every key always present, a
// non-finite number written as null (nothing reads these forms back).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "synth/engine.h"

// {"t":[...],"c":[...]}; also the form of a note's curves in project files.
Result<void> read_json(json::Reader& r, Curve& out);
void write_json(json::Writer& w, const Curve& value);
// The 22 keys "pitch" .. "coda_adj" in declaration order.
void write_json(json::Writer& w, const EngineNote& value);
// Every lane under its key, in the order of AUTO_LANES ("pitch" .. "growl"),
// each a curve or null.
void write_json(json::Writer& w, const AutoCurves& value);

std::string engine_note_to_text(const EngineNote& note);
std::string auto_curves_to_text(const AutoCurves& curves);

// Field writers of a request object: key, then value.
void write_field_str(json::Writer& w, std::string_view key, std::string_view value);
void write_field_f64(json::Writer& w, std::string_view key, double value);
void write_field_u64(json::Writer& w, std::string_view key, uint64_t value);
void write_field_engine_notes(json::Writer& w, std::string_view key, const std::vector<EngineNote>& notes);
void write_field_opt_auto(json::Writer& w, std::string_view key, const std::optional<AutoCurves>& curves);
