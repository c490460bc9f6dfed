// The JSON form of the two enumerations stored by name: `EngineKind` ("Tube",
// "Formant") and `Language` ("Auto", "English", "Japanese"). Readers accept the
// string and the object form {"Formant":null}; other names fail with
// "unknown variant `x`, expected `Tube` or `Formant`" (for languages
// "expected one of `Auto`, `English`, `Japanese`").
#pragma once

#include "base/json.h"
#include "model/project.h"

// The stored names, for writers and for showing a value.
std::string_view engine_kind_name(EngineKind kind);
std::string_view language_name(Language language);

Result<void> read_engine_kind(json::Reader& r, EngineKind& out);
Result<void> read_language(json::Reader& r, Language& out);

Result<void> read_json(json::Reader& r, EngineKind& out);
void write_json(json::Writer& w, const EngineKind& value);
Result<void> read_json(json::Reader& r, Language& out);
void write_json(json::Writer& w, const Language& value);
