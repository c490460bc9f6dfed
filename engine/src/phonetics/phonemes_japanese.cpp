// Japanese lyrics: kana to romaji pieces, romaji pieces to syllables.
#include <regex>

#include "base/text.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

namespace {

// Both ends count as kana in contains_kana, and the range takes in the long mark ー. A lyric of
// just ー therefore goes down the kana route and ends as one Hold.
constexpr char32_t KANA_FIRST = 0x3040;
constexpr char32_t KANA_LAST = 0x30FF;
// The foldable katakana sit exactly 0x60 above their hiragana: ァ at 0x30A1 becomes ぁ at 0x3041.
// The range stops short of ー, which must stay unfolded to match LONG_VOWEL_MARK.
constexpr char32_t KATAKANA_FOLD_FIRST = 0x30A1;  // ァ
constexpr char32_t KATAKANA_FOLD_LAST = 0x30F6;   // ヶ
constexpr char32_t KATAKANA_TO_HIRAGANA = 0x60;

constexpr char32_t SMALL_TSU = U'っ';
constexpr char32_t LONG_VOWEL_MARK = U'ー';

// Fills the regular grid of consonant plus vowel first, then lets the special readings overwrite
// it, so し is stored as "si" and ends as "shi". The order of the two loops matters. Small ゃ, ゅ, ょ
// and っ get no entry.
KanaTable build_kana_table() {
    struct Row {
        const char* consonant;
        char32_t kana[5];  // columns a, i, u, e, o; 0 for a missing kana
    };
    static constexpr Row rows[] = {
        {"", {U'あ', U'い', U'う', U'え', U'お'}},  {"k", {U'か', U'き', U'く', U'け', U'こ'}},
        {"s", {U'さ', U'し', U'す', U'せ', U'そ'}}, {"t", {U'た', U'ち', U'つ', U'て', U'と'}},
        {"n", {U'な', U'に', U'ぬ', U'ね', U'の'}}, {"h", {U'は', U'ひ', U'ふ', U'へ', U'ほ'}},
        {"m", {U'ま', U'み', U'む', U'め', U'も'}}, {"y", {U'や', 0, U'ゆ', 0, U'よ'}},
        {"r", {U'ら', U'り', U'る', U'れ', U'ろ'}}, {"w", {U'わ', U'ゐ', 0, U'ゑ', U'を'}},
        {"g", {U'が', U'ぎ', U'ぐ', U'げ', U'ご'}}, {"z", {U'ざ', U'じ', U'ず', U'ぜ', U'ぞ'}},
        {"d", {U'だ', U'ぢ', U'づ', U'で', U'ど'}}, {"b", {U'ば', U'び', U'ぶ', U'べ', U'ぼ'}},
        {"p", {U'ぱ', U'ぴ', U'ぷ', U'ぺ', U'ぽ'}},
    };
    static constexpr char VOWELS[5] = {'a', 'i', 'u', 'e', 'o'};
    KanaTable table;
    for (const Row& row : rows)
        for (int col = 0; col < 5; ++col)
            if (row.kana[col] != 0) table[row.kana[col]] = std::string(row.consonant) + VOWELS[col];

    struct Special {
        char32_t kana;
        const char* romaji;
    };
    static constexpr Special specials[] = {
        {U'し', "shi"}, {U'ち', "chi"}, {U'つ', "tsu"}, {U'ふ', "fu"}, {U'じ', "ji"}, {U'ぢ', "ji"},
        {U'づ', "zu"},  {U'を', "o"},   {U'ゐ', "i"},   {U'ゑ', "e"},  {U'ん', "n"},  {U'ゔ', "vu"},
        {U'ぁ', "a"},   {U'ぃ', "i"},   {U'ぅ', "u"},   {U'ぇ', "e"},  {U'ぉ', "o"},
    };
    for (const Special& s : specials) table[s.kana] = s.romaji;
    return table;
}

// Returns a pointer into the shared table, or null when the character has no reading. Callers must
// test for null before using it.
const std::string* kana_romaji(char32_t c) {
    const KanaTable& table = kana_table();
    auto it = table.find(c);
    return it == table.end() ? nullptr : &it->second;
}

bool is_small_y(char32_t c) { return c == U'ゃ' || c == U'ゅ' || c == U'ょ'; }

bool is_small_vowel(char32_t c) { return c == U'ぁ' || c == U'ぃ' || c == U'ぅ' || c == U'ぇ' || c == U'ぉ'; }

bool is_plain_vowel_kana(char32_t c) { return c == U'あ' || c == U'い' || c == U'う' || c == U'え' || c == U'お'; }

// "きゃ": the consonant of き before a small ya, yu or yo.
std::string consonant_before_small_y(const std::string& r) {
    // These three readings take no "y": じゃ gives "j" and later "ja", not "jya".
    if (r == "ji") return "j";
    if (r == "shi") return "sh";
    if (r == "chi") return "ch";
    // Swaps the final vowel for "y": "ki" becomes "ky", and the caller adds the vowel of the small
    // kana to get "kya".
    return r.substr(0, r.size() - 1) + "y";
}

// "ふぁ": the consonant of ふ before a small vowel.
std::string consonant_before_small_vowel(const std::string& r) {
    if (r.size() == 1) return r == "u" ? "w" : "";
    if (r.size() == 2) {
        if (r == "fu") return "f";
        if (r == "ji") return "j";
        if (r == "te") return "t";
        if (r == "de") return "d";
        if (r == "vu") return "v";
        // Regular two-letter readings just lose their vowel, as "ka" to "k".
        return r.substr(0, 1);
    }
    if (r == "tsu") return "ts";
    if (r == "chi") return "ch";
    if (r == "shi") return "sh";
    return r.substr(0, 2);
}

}  // namespace

// The table is built on the first call; the language makes that initialisation thread-safe, and
// callers get only const access afterwards.
const KanaTable& kana_table() {
    // Never destroyed: a render thread may still read it while the process exits.
    static const KanaTable& table = *new KanaTable(build_kana_table());
    return table;
}

char32_t fold_katakana(char32_t cp) {
    return cp >= KATAKANA_FOLD_FIRST && cp <= KATAKANA_FOLD_LAST ? cp - KATAKANA_TO_HIRAGANA : cp;
}

// Stops at the first kana, so a single one decides for a mixed lyric. Empty text gives false.
bool contains_kana(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = text::next_code_point(text, pos);
        if (cp >= KANA_FIRST && cp <= KANA_LAST) return true;
    }
    return false;
}

// Accepts exactly one syllable, ignoring case and outer white space: an optional consonant with
// one vowel, or a bare "n". "Kya" and "tsu" pass; "kaka", "cl" and empty text do not.
bool is_romaji_syllable(std::string_view text) {
    // Never destroyed: a render thread may still read it while the process exits.
    static const std::regex& pattern = *new std::regex("^(?:[kgsztdnhbpmyrwfjv]?|ch|sh|ts|[kgnhbpmr]y)[aiueo]$|^n$");
    std::string s = text::to_lower(text::trim_white_space(text));
    return std::regex_match(s, pattern);
}

std::vector<std::string> kana_to_romaji_syllables(std::string_view text) {
    std::vector<char32_t> chars;
    // The byte count is an upper bound, as a code point takes at least one byte.
    chars.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) chars.push_back(fold_katakana(text::next_code_point(text, pos)));

    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < chars.size()) {
        char32_t c = chars[i];
        // Past the end this is 0, which matches no small kana, so the last character is never read
        // as the start of a pair.
        char32_t c2 = i + 1 < chars.size() ? chars[i + 1] : 0;
        // っ and ー have no table entry, so they must be handled before the lookup or they would be
        // dropped. Their pieces "cl" and "-" become Stop and Hold in japanese_lyric_syllables.
        if (c == SMALL_TSU) {
            pieces.emplace_back("cl");
            i += 1;
            continue;
        }
        if (c == LONG_VOWEL_MARK) {
            pieces.emplace_back("-");
            i += 1;
            continue;
        }
        const std::string* r = kana_romaji(c);
        if (r && is_small_y(c2)) {
            const char vowel = c2 == U'ゃ' ? 'a' : c2 == U'ゅ' ? 'u' : 'o';
            pieces.push_back(consonant_before_small_y(*r) + vowel);
            i += 2;
            continue;
        }
        // "ふぁ" goes from "fu" to "f" plus "a" and consumes both characters. The second lookup can
        // be dereferenced unchecked because build_kana_table has an entry for each of the five
        // small vowels.
        if (r && is_small_vowel(c2) && !is_plain_vowel_kana(c)) {
            pieces.push_back(consonant_before_small_vowel(*r) + *kana_romaji(c2));
            i += 2;
            continue;
        }
        // Characters without a reading, such as kanji, Latin letters or a stray small ゃ, add no
        // piece, but the index still moves on.
        if (r) pieces.push_back(*r);
        i += 1;
    }
    return pieces;
}

// Text without kana is passed on whole as one piece, so a typed "-" or "cl" takes the same Hold
// and Stop branches as ー and っ. Pieces that do not parse add nothing, so the result can be empty.
std::vector<SylItem> japanese_lyric_syllables(std::string_view text) {
    std::vector<std::string> pieces;
    if (contains_kana(text))
        pieces = kana_to_romaji_syllables(text);
    else
        pieces.emplace_back(text);

    std::vector<SylItem> items;
    items.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        if (piece == "-") {
            items.emplace_back(Hold{});
        } else if (piece == "cl") {
            items.emplace_back(Stop{});
        } else if (std::optional<RomajiSyllable> parsed = parse_romaji_syllable(piece)) {
            Syllable s;
            if (parsed->consonant) s.onset.push_back(std::move(*parsed->consonant));
            s.vowel = std::move(parsed->vowel);
            items.emplace_back(std::move(s));
        }
    }
    return items;
}
