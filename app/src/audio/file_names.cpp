/*
 * Two separate passes over a name: one rebuilds it code point by code point, the other tests the
 * part before the first dot against the Windows device names. Neither calls the other, so a caller
 * that needs both applies both. The test and its repair cut the name with the same helper, so they
 * agree on where the stem ends.
 */
#include "audio/file_names.h"

#include <array>

#include "base/text.h"

namespace audio {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The part of a name before its first dot, without trailing spaces: Windows
// reserves "CON" and also "CON.txt", "con.tar.gz" and "CON " (it drops
// trailing spaces when it reads a name).
std::string_view stem_of(std::string_view name) {
    // Without a dot, find gives npos and substr takes the whole name; ".con" has an empty stem and
    // so is not reserved.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return stem;
}

}  // namespace

std::string map_file_name_char(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    size_t pos = 0;
    while (pos < input.size()) {
        const char32_t cp = text::next_code_point(input, pos);
        const bool banned = cp == '\\' || cp == '/' || cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' ||
                            cp == '>' || cp == '|' || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (banned) {
            out.push_back('_');
        } else {
            text::append_utf8(out, cp);
        }
    }
    return out;
}

bool is_windows_reserved_name(std::string_view name) {
    const std::string_view stem = stem_of(name);
    std::string upper;
    for (char c : stem) upper.push_back(ascii_upper(c));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view r : kPlain) {
        if (upper == r) return true;
    }
    // The size test comes first so that upper[3] exists; it also keeps "COM10" out, and the digit
    // range keeps "COM0" out.
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
        upper[3] <= '9') {
        return true;
    }
    return false;
}

std::string avoid_windows_reserved_name(std::string_view name) {
    if (!is_windows_reserved_name(name)) return std::string(name);
    const std::string_view stem = stem_of(name);
    std::string out(stem);
    out.push_back('_');
    // The rest starts right after the trimmed stem, so dropped spaces come back: "CON .txt"
    // becomes "CON_ .txt".
    out.append(name.substr(stem.size()));
    return out;
}

}  // namespace audio
