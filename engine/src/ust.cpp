/*
 * Reads section text in two stages: bytes of unknown encoding become UTF-8, then the text is split
 * into bracketed sections of key=value pairs. The lookups work on those sections and give an empty
 * result for an absent key. Values stay as written until the number lookup trims them; lyrics are
 * handed on untrimmed.
 */
#include "ust.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include "text.h"

namespace {

// Writes U+FFFD for every byte sequence the converter cannot map, whatever
// substitute the converter itself would use.
void to_unicode_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                            UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    // ICU calls in with the conversion error set; unless it is cleared first, the conversion would
    // stop here.
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Decodes with an ICU converter into UTF-8. Never fails: a converter that
// cannot be opened leaves the lossy UTF-8 reading.
std::string decode_with(const char* converter_name, std::string_view bytes, bool cp932_controls) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(converter_name, &err);
    if (U_FAILURE(err) || !conv) return text::to_valid_utf8(bytes);
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, to_unicode_replacement, nullptr, nullptr, nullptr, &err);

    // Enough for a single pass: no input byte yields more than one UTF-16 unit, replacements
    // included.
    std::u16string units(bytes.size() + 16, u'\0');
    const char* src = bytes.data();
    const char* src_end = bytes.data() + bytes.size();
    UChar* dst = reinterpret_cast<UChar*>(units.data());
    UChar* dst_end = dst + units.size();
    err = U_ZERO_ERROR;
    // The true flag marks the end of the input, so a sequence cut off at the last byte reaches the
    // callback instead of being held back.
    ucnv_toUnicode(conv, &dst, dst_end, &src, src_end, nullptr, true, &err);
    ucnv_close(conv);
    units.resize(static_cast<size_t>(dst - reinterpret_cast<UChar*>(units.data())));

    std::string out;
    out.reserve(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex). An unpaired
        // half goes on to append_utf8, which writes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // The else-if chain moves each code once; separate ifs would carry 1C to 1A and then on to
        // 7F.
        if (cp932_controls) {
            // ICU's table for this code page rotates three control codes
            // (bytes 1A, 1C, 7F); Windows maps them to themselves.
            if (cp == 0x1C) cp = 0x1A;
            else if (cp == 0x7F) cp = 0x1C;
            else if (cp == 0x1A) cp = 0x7F;
        }
        text::append_utf8(out, cp);
    }
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string ust_decode_text(std::string_view bytes) {
    // The mark has to go first, or it would stick to the first line and hide its "[#".
    if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // FF and FE never occur in valid UTF-8, so marked UTF-16 cannot be taken for it. The code page
    // comes last because no mark identifies it.
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    if (starts_with(bytes, "\xEF\xBB\xBF")) return text::to_valid_utf8(bytes.substr(3));
    if (starts_with(bytes, "\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2), false);
    if (starts_with(bytes, "\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2), false);
    return decode_with("windows-31j", bytes, true);
}

std::vector<UstSection> ust_sections(std::string_view text) {
    std::vector<UstSection> sections;
    size_t pos = 0;
    // A last line without a newline is still read; `pos` then becomes size + 1, which ends the
    // loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // "[#0001]" opens a section named "0001". Lines before the first header are dropped below.
        if (line.size() >= 3 && starts_with(line, "[#") && line.back() == ']') {
            sections.push_back({std::string(line.substr(2, line.size() - 3)), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || sections.empty()) continue;
        // Only the first '=' splits, so "a=b=c" stores "b=c" under "a". A repeated key keeps its
        // last value.
        sections.back().keys[std::string(text::trim_white_space(line.substr(0, eq)))] = std::string(line.substr(eq + 1));
    }
    return sections;
}

std::optional<double> ust_number(const UstSection& section, std::string_view key) {
    auto it = section.keys.find(std::string(key));
    if (it == section.keys.end()) return std::nullopt;
    return parse_decimal(text::trim_white_space(it->second), false);
}

// The result has one entry per section in the same order, so indexes match; a section without a
// lyric gives an empty string. The pointers must not be null.
std::vector<std::string> ust_collect_lyrics(const std::vector<const UstSection*>& note_sections) {
    std::vector<std::string> out;
    out.reserve(note_sections.size());
    for (const UstSection* s : note_sections) {
        auto it = s->keys.find("Lyric");
        out.push_back(it == s->keys.end() ? std::string() : it->second);
    }
    return out;
}
