/*
 * Converts `EngineKind` and `Language` to and from JSON through one name table per enumeration,
 * shared by readers and writers, so a written value reads back by the same name. The writers go
 * through the name functions, and the `read_json` overloads forward to the named readers.
 */
#include "model/enum_json.h"

#include <array>
#include <string_view>

namespace {

// A name's position is its enumerator's numeric value, so adding or moving an enumerator needs the
// same change here.
constexpr std::array<std::string_view, 2> kEngineKindNames = {"Tube", "Formant"};
constexpr std::array<std::string_view, 3> kLanguageNames = {"Auto", "English", "Japanese"};

}  // namespace

// The value indexes the table without a range check, so it must be a declared enumerator.
std::string_view engine_kind_name(EngineKind kind) { return kEngineKindNames[static_cast<size_t>(kind)]; }
std::string_view language_name(Language language) { return kLanguageNames[static_cast<size_t>(language)]; }

Result<void> read_engine_kind(json::Reader& r, EngineKind& out) { return json::read_enum(r, out, kEngineKindNames); }
Result<void> read_language(json::Reader& r, Language& out) { return json::read_enum(r, out, kLanguageNames); }
Result<void> read_json(json::Reader& r, EngineKind& out) { return read_engine_kind(r, out); }
Result<void> read_json(json::Reader& r, Language& out) { return read_language(r, out); }
void write_json(json::Writer& w, const EngineKind& value) { w.string(engine_kind_name(value)); }
void write_json(json::Writer& w, const Language& value) { w.string(language_name(value)); }
