#include "model/enum_json.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 2> kEngineKindNames = {"Tube", "Formant"};
constexpr std::array<std::string_view, 3> kLanguageNames = {"Auto", "English", "Japanese"};

}  // namespace

Status read_engine_kind(json::Reader& r, EngineKind& out) { return json::read_enum(r, out, kEngineKindNames); }
Status read_language(json::Reader& r, Language& out) { return json::read_enum(r, out, kLanguageNames); }
Status read_json(json::Reader& r, EngineKind& out) { return read_engine_kind(r, out); }
Status read_json(json::Reader& r, Language& out) { return read_language(r, out); }
void write_json(json::Writer& w, const EngineKind& value) { w.string(kEngineKindNames[static_cast<size_t>(value)]); }
void write_json(json::Writer& w, const Language& value) { w.string(kLanguageNames[static_cast<size_t>(value)]); }
