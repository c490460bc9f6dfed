// VOCALOID song reader (.vsqx, an XML document) and the XML helpers under it.
//
// The document is parsed by pugixml as UTF-8 whatever its declaration says
// (the bytes were made valid UTF-8 first), with no document type or external
// entity loaded. Whitespace-only text, comments and processing instructions
// are kept as nodes, because an element's text ends at the first of them.
// Elements and the `id` attribute are found by their local name, whatever the
// namespace prefix.
//
// `import_vsqx` reads the tempo changes, resolution, mixer and every track's
// parts and notes into an ImportedSong. Its errors: "not a .vsqx file: {}"
// with the XML reader's description; "this .vsqx version is not supported
// ({})" for a document of another version; the budget's refusals.
#pragma once

#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "import/sequence.h"

// Parses text into `doc`; the failure text is the XML reader's description.
Result<void> xml_load(std::string_view text, pugi::xml_document& doc);

// A node's name without its namespace prefix.
std::string_view xml_local_name(const pugi::xml_node& node);

// The first child element with that local name (an empty node when none).
pugi::xml_node xml_child(const pugi::xml_node& element, std::string_view name);

// The element's text: the character data (text and CDATA) at the start of its
// content up to its first child element, comment or processing instruction,
// made valid UTF-8.
std::string xml_text(const pugi::xml_node& element);

// None when the element is empty or has no such child; else the child's text.
std::optional<std::string> xml_child_text(const pugi::xml_node& element, std::string_view name);

// The child's text trimmed and read as a number ("inf", "nan" accepted);
// `fallback` when the element or child is missing or the text does not parse.
double xml_child_number(const pugi::xml_node& element, std::string_view name, double fallback);

// The value of the element's first attribute whose local name is "id".
std::optional<std::string> xml_id_attribute(const pugi::xml_node& element);

// A control lane of a part: points (absolute tick, value) sorted by tick and
// then value (stable, IEEE total order), read as a step function.
struct StepControl {
    std::vector<std::pair<double, double>> points;
    double fallback = 0.0;

    // The value of the last point whose tick is at most x; `fallback` when none
    // is (also for a NaN x).
    double value_at(double x) const;
};

// What a part's pitch-delta provider holds; shared by every note of the part.
struct VsqxPitchBend {
    StepControl bend;         // units of 1/8192 of the sensitivity, default 0
    StepControl sensitivity;  // semitones, default 2
    std::shared_ptr<const TempoMap> tempo;
    bool has_bend = false;
};

// The provider of a part: 5 ms samples of bend x sensitivity in cents over a
// span, none when the part has no bend or every sample lies within +-0.5 cents.
CurveFn vsqx_curve_fn(std::shared_ptr<const VsqxPitchBend> bend, std::shared_ptr<ImportBudget> budget = nullptr);

// What makes the document a version of the format this reader does not read
// (its notes would all be missed): the root `vsq3`, or `musicalPart`s holding
// notes. None for a document it reads.
std::optional<std::string> vsqx_unsupported_version(const pugi::xml_node& root);

// `source` names the file in the refusals of a song it will not import whole.
Result<ImportedSong> import_vsqx(std::string_view bytes, std::string_view source = {});
