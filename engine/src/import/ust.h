// UTAU song reader (.ust): a text of "[#NAME]" sections holding key=value
// lines, decoded from UTF-8, UTF-16 (with a byte-order mark) or Shift_JIS.
//
// `import_ust` lays the note sections end to end at 480 ticks per quarter
// note under the file's tempo changes and returns a song of one track. Its
// errors are "not a .ust file (no note sections)" and the budget's refusals;
// everything else falls back to defaults (undecodable bytes become U+FFFD,
// unreadable numbers take defaults).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "import/sequence.h"

// The file's text as UTF-8: a UTF-8 byte-order mark is dropped; valid UTF-8 is
// taken as it is; otherwise FF FE / FE FF select UTF-16 LE / BE (mark
// dropped) and anything else is Shift_JIS as Windows writes it (code page
// 932). Malformed sequences become U+FFFD.
std::string ust_decode_text(std::string_view bytes);

struct UstSection {
    std::string name;                                      // between "[#" and "]"
    std::map<std::string, std::string, std::less<>> keys;  // key (trimmed) -> value (untrimmed)
};

// The sections of the text in file order (lines before the first header and
// lines without "=" are skipped).
std::vector<UstSection> ust_sections(std::string_view text);

// The key's value as a number; none when absent or not a number.
std::optional<double> ust_number(const UstSection& section, std::string_view key);

// One lyric per note section: the "Lyric" value unchanged, "" when absent.
std::vector<std::string> ust_collect_lyrics(const std::vector<const UstSection*>& note_sections);

// `source` names the file in the refusals of a song it will not import whole.
Result<ImportedSong> import_ust(std::string_view bytes, std::string_view source = {});
