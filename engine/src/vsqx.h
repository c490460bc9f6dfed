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
// parts and notes into an ImportedSong. Its only error is
// "not a .vsqx file: {}" with the XML reader's description.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "result.h"
#include "sequence.h"

// Parses text into `doc`; the failure text is the XML reader's description.
Status xml_load(std::string_view text, pugi::xml_document& doc);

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
