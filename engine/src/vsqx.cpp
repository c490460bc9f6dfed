/*
 * Loads XML into a pugixml document and looks things up in it by local name, handing back plain
 * strings and numbers. The lookups build on each other: xml_child_number() parses what
 * xml_child_text() returns, which in turn joins xml_child() and xml_text(). Something absent
 * travels up as an empty node, then as nullopt, until xml_child_number() turns it into the
 * fallback.
 */
#include "vsqx.h"

#include <fmt/format.h>

#include "text.h"

Status xml_load(std::string_view text, pugi::xml_document& doc) {
    // Text and CDATA as written, references resolved, line ends normalised;
    // whitespace-only text, comments and processing instructions kept.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                             pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!r) return fail(fmt::format("{} at offset {}", r.description(), r.offset));
    if (!doc.document_element()) return fail("no root element");
    return {};
}

// A name such as "a:note" gives "note". The view points into the document's memory, so it must not
// outlive the document.
std::string_view xml_local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node xml_child(const pugi::xml_node& element, std::string_view name) {
    // Processing instructions have names too, so the node type is tested before the name.
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && xml_local_name(c) == name) return c;
    return {};
}

std::string xml_text(const pugi::xml_node& element) {
    std::string out;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Stopping, not skipping, is the rule: for "ab", a comment, then "cd", the result is "ab".
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) break;
        out += c.value();
    }
    return text::to_valid_utf8(out);
}

std::optional<std::string> xml_child_text(const pugi::xml_node& element, std::string_view name) {
    if (!element) return std::nullopt;
    pugi::xml_node c = xml_child(element, name);
    if (!c) return std::nullopt;
    return xml_text(c);
}

double xml_child_number(const pugi::xml_node& element, std::string_view name, double fallback) {
    std::optional<std::string> t = xml_child_text(element, name);
    if (!t) return fallback;
    return parse_decimal(text::trim_white_space(*t), true).value_or(fallback);
}

std::optional<std::string> xml_id_attribute(const pugi::xml_node& element) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        size_t colon = name.rfind(':');
        // The first match in attribute order wins, so an "xml:id" standing before a plain "id" is
        // the one returned.
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == "id")
            return text::to_valid_utf8(a.value());
    }
    return std::nullopt;
}
