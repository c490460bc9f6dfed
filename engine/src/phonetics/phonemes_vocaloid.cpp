// Language guesses for imported songs and VOCALOID phoneme symbols.
#include <algorithm>
#include <array>

#include "base/text.h"
#include "phonetics/phonemes.h"

namespace {

// Above this share of romaji lyrics a song is Japanese; exactly at it, English.
constexpr double JAPANESE_SHARE = 0.7;

// Compared exactly, case included, after trimming; a blank lyric matches the empty entry. Matches
// count neither for nor against Japanese.
constexpr std::array<std::string_view, 11> REST_LYRICS = {"", "R", "r", "-", "+", "br", "cl", "+~", "+*", "sil", "pau"};

// A template so that lists of strings and of string views share one body without copying the
// lyrics. The result is "ja" or "en".
template <class Lyrics>
std::string guess_language(const Lyrics& lyrics) {
    size_t counted = 0;
    size_t japanese = 0;
    for (const auto& lyric : lyrics) {
        std::string_view t = text::trim_white_space(lyric);
        // Kana lyrics stay out of both counts, so the share is measured over the remaining sung
        // lyrics. A song of nothing but kana and rests reaches the zero check below and is "ja".
        if (contains_kana(t)) continue;
        if (std::find(REST_LYRICS.begin(), REST_LYRICS.end(), t) != REST_LYRICS.end()) continue;
        std::vector<std::string_view> tokens = text::split_white_space(t);
        bool is_japanese;
        if (tokens.size() == 1) {
            is_japanese = is_romaji_syllable(tokens[0]);
        } else {
            // With several tokens, a first token that is a vowel, "n" or "-" is enough, and so is
            // a last token that is a romaji syllable: "k a" counts as Japanese through its "a".
            std::string first = text::to_lower(tokens.front());
            is_japanese = first == "a" || first == "i" || first == "u" || first == "e" || first == "o" ||
                          first == "n" || first == "-" || is_romaji_syllable(tokens.back());
        }
        ++counted;
        if (is_japanese) ++japanese;
    }
    // Also keeps the division below from dividing by zero.
    if (counted == 0) return "ja";
    // With ten counted lyrics, seven Japanese ones give "en" and eight give "ja".
    return static_cast<double>(japanese) / static_cast<double>(counted) > JAPANESE_SHARE ? "ja" : "en";
}

struct SymbolRow {
    std::string_view symbol, name;
};

// Symbols are case-sensitive and several may share one name: "I" is IH while "i:" is IY. For the
// two-character symbols ending in "@", this table holds only the vowel; symbols_to_syllables adds
// the "rr".
constexpr SymbolRow ENGLISH_VOWELS[] = {
    {"@", "AH"},  {"V", "AH"},  {"A", "AA"},  {"Q", "AA"},  {"A:", "AA"}, {"Q@", "AA"}, {"I", "IH"},
    {"I@", "IH"}, {"O", "AO"},  {"O:", "AO"}, {"O@", "AO"}, {"U", "UH"},  {"U@", "UH"}, {"e", "EH"},
    {"e@", "EH"}, {"{", "AE"},  {"i:", "IY"}, {"u:", "UW"}, {"@r", "ER"}, {"3:", "ER"}, {"3:r", "ER"},
    {"eI", "EY"}, {"aI", "AY"}, {"OI", "OY"}, {"@U", "OW"}, {"aU", "AW"},
};

// Input symbols and output names overlap without meaning the same: the symbol "r" becomes "rr",
// while "4" becomes "r".
constexpr SymbolRow ENGLISH_CONSONANTS[] = {
    {"b", "b"},  {"bh", "b"}, {"d", "d"},  {"dh", "d"},  {"g", "g"},  {"gh", "g"}, {"p", "p"},
    {"ph", "p"}, {"t", "t"},  {"th", "t"}, {"k", "k"},   {"kh", "k"}, {"h", "h"},  {"h\\", "h"},
    {"l", "l"},  {"l0", "l"}, {"m", "m"},  {"n", "n"},   {"s", "s"},  {"v", "v"},  {"w", "w"},
    {"z", "z"},  {"f", "fe"}, {"r", "rr"}, {"4", "r"},   {"j", "y"},  {"D", "dh"}, {"T", "th"},
    {"N", "ng"}, {"S", "sh"}, {"Z", "zh"}, {"tS", "ch"}, {"dZ", "j"},
};

// A devoiced symbol has the same name as its voiced partner and differs only in the flag, which
// ends up in Syllable::devoiced.
struct JapaneseVowelRow {
    std::string_view symbol, name;
    bool devoiced;
};

// "N" is listed as a vowel, so it always forms a syllable of its own and takes the consonants
// before it as onset.
constexpr JapaneseVowelRow JAPANESE_VOWELS[] = {
    {"a", "a", false},  {"i", "i", false},  {"e", "e", false},   {"o", "o", false},  {"M", "u", false},
    {"a_0", "a", true}, {"i_0", "i", true}, {"e_0", "e", true},  {"o_0", "o", true}, {"M_0", "u", true},
    {"M_)", "u", true}, {"N", "N", false},  {"N\\", "N", false},
};

// Sung as the moraic nasal when they stand alone, as consonants otherwise.
constexpr std::string_view JAPANESE_NASALS_ALONE[] = {"J", "n", "N'", "m'"};

// The nasals "J", "n", "N'" and "m'" are looked up here only when other symbols stand beside them.
// Case matters: "j" is "y" but "J" is "ny".
constexpr SymbolRow JAPANESE_CONSONANTS[] = {
    {"b", "b"},   {"d", "d"},   {"g", "g"},   {"h", "h"},   {"k", "k"},   {"m", "m"},    {"p", "p"},
    {"s", "s"},   {"t", "t"},   {"w", "w"},   {"z", "z"},   {"n", "n"},   {"j", "y"},    {"4", "r"},
    {"4'", "ry"}, {"C", "hy"},  {"J", "ny"},  {"N'", "ny"}, {"m'", "my"}, {"S", "sh"},   {"Z", "j"},
    {"dZ", "j"},  {"dz", "z"},  {"ts", "ts"}, {"tS", "ch"}, {"t'", "t"},  {"d'", "d"},   {"k'", "ky"},
    {"g'", "gy"}, {"b'", "by"}, {"p'", "py"}, {"h\\", "h"}, {"p\\", "f"}, {"p\\'", "f"},
};

// Returns a pointer into the static table, or null for an unknown symbol, which
// symbols_to_syllables then skips.
template <size_t N>
const SymbolRow* find_row(const SymbolRow (&rows)[N], std::string_view symbol) {
    for (const SymbolRow& row : rows)
        if (row.symbol == symbol) return &row;
    return nullptr;
}

// Evidence for guess_vocaloid_language. Symbols that both languages use, such as "s" or "k", are
// in neither list and do not sway the guess.
constexpr std::string_view JAPANESE_ONLY_SYMBOLS[] = {"a",  "M",  "o",  "C",  "J",  "4'", "p\\", "N\\", "k'",
                                                      "g'", "d'", "t'", "b'", "p'", "m'", "M_0", "i_0"};
constexpr std::string_view ENGLISH_ONLY_SYMBOLS[] = {
    "V", "@", "{", "D", "T", "Q", "I", "U", "i:", "u:", "@U", "aI", "eI", "aU", "OI", "@r", "O:"};

struct VocaloidPhone {
    bool is_vowel = false;
    std::string name;
    bool devoiced = false;
};

// The syllables of symbols that do not start with "-".
std::vector<SylItem> symbols_to_syllables(const std::vector<std::string_view>& symbols, bool english) {
    std::vector<VocaloidPhone> phones;
    for (size_t i = 0; i < symbols.size(); ++i) {
        std::string_view sym = symbols[i];
        if (english) {
            // "Q@" alone gives AA and "rr". "Q@ r" also gives AA and a single "rr", because the
            // spelled-out "r" supplies it on the next pass.
            if (const SymbolRow* v = find_row(ENGLISH_VOWELS, sym)) {
                phones.push_back({true, std::string(v->name), false});
                // "I@" and its kind are r-coloured: an "rr" follows unless the
                // text spells the r out.
                if (sym.size() == 2 && sym.back() == '@' && !(i + 1 < symbols.size() && symbols[i + 1] == "r"))
                    phones.push_back({false, "rr", false});
            } else if (const SymbolRow* c = find_row(ENGLISH_CONSONANTS, sym)) {
                phones.push_back({false, std::string(c->name), false});
            }
        } else {
            // Counts all symbols of the note, unknown ones included. A lone "n" becomes the vowel
            // "N", while in "n a" it is an onset, so the nasal test has to come before the
            // consonant table.
            const bool alone = symbols.size() == 1;
            auto vowel = std::find_if(std::begin(JAPANESE_VOWELS), std::end(JAPANESE_VOWELS),
                                      [&](const JapaneseVowelRow& row) { return row.symbol == sym; });
            if (vowel != std::end(JAPANESE_VOWELS)) {
                phones.push_back({true, std::string(vowel->name), vowel->devoiced});
            } else if (alone && std::find(std::begin(JAPANESE_NASALS_ALONE), std::end(JAPANESE_NASALS_ALONE), sym) !=
                                    std::end(JAPANESE_NASALS_ALONE)) {
                phones.push_back({true, "N", false});
            } else if (const SymbolRow* c = find_row(JAPANESE_CONSONANTS, sym)) {
                phones.push_back({false, std::string(c->name), false});
            }
        }
    }

    std::vector<SylItem> out;
    const bool any_vowel = std::any_of(phones.begin(), phones.end(), [](const VocaloidPhone& p) { return p.is_vowel; });
    // Without a vowel, all consonants become the coda of one syllable. English gives it the vowel
    // "-", the marker vocaloid_phonemes_syllables looks for: "s t" becomes "-" with coda s, t. If
    // no symbol was known, the result is empty.
    if (!any_vowel) {
        if (phones.empty()) return out;
        Syllable s;
        s.vowel = std::string(english ? std::string_view("-") : std::string_view("N"));
        for (VocaloidPhone& p : phones) s.coda.push_back(std::move(p.name));
        out.emplace_back(std::move(s));
        return out;
    }

    std::vector<Syllable> syls;
    // Consonants wait here until the next vowel takes them as its onset.
    std::vector<std::string> pending;
    for (VocaloidPhone& p : phones) {
        if (p.is_vowel) {
            Syllable s;
            s.onset = std::move(pending);
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            pending.clear();
            s.vowel = std::move(p.name);
            s.devoiced = p.devoiced;
            syls.push_back(std::move(s));
        } else {
            pending.push_back(std::move(p.name));
        }
    }
    // Consonants after the last vowel close its syllable. back() is valid because the vowel-less
    // case has already returned.
    for (std::string& c : pending) syls.back().coda.push_back(std::move(c));

    if (english) {
        // So far every consonant between two vowels sits in the later onset. onset_split says how
        // many of the first ones go back to the earlier coda: with n, t and a split of 1, n closes
        // the first syllable and t opens the second. Japanese keeps them all in the onset.
        for (size_t k = 0; k + 1 < syls.size(); ++k) {
            std::vector<std::string>& onset = syls[k + 1].onset;
            const size_t split = onset_split(onset);
            for (size_t i = 0; i < split; ++i) syls[k].coda.push_back(std::move(onset[i]));
            // Removes the strings just moved out, which would otherwise stay as leftover entries
            // at the front of the onset.
            onset.erase(onset.begin(), onset.begin() + static_cast<std::ptrdiff_t>(split));
        }
    }
    out.reserve(syls.size());
    for (Syllable& s : syls) out.emplace_back(std::move(s));
    return collect_syl_items(std::move(out));
}

}  // namespace

std::string guess_lyrics_language(const std::vector<std::string>& lyrics) { return guess_language(lyrics); }

std::string guess_lyric_refs_language(const std::vector<std::string_view>& lyrics) { return guess_language(lyrics); }

// A tie goes to English, including the case where no symbol is in either list. An empty list is
// also "en", unlike the lyric guess, which falls back to "ja".
std::string guess_vocaloid_language(const std::vector<std::string>& symbols) {
    if (symbols.empty()) return "en";
    size_t japanese = 0;
    size_t english = 0;
    for (const std::string& s : symbols) {
        if (std::find(std::begin(JAPANESE_ONLY_SYMBOLS), std::end(JAPANESE_ONLY_SYMBOLS), s) !=
            std::end(JAPANESE_ONLY_SYMBOLS))
            ++japanese;
        if (std::find(std::begin(ENGLISH_ONLY_SYMBOLS), std::end(ENGLISH_ONLY_SYMBOLS), s) !=
            std::end(ENGLISH_ONLY_SYMBOLS))
            ++english;
    }
    return english < japanese ? "ja" : "en";
}

// Any language other than exactly "en" is read as Japanese. Only leading "-" symbols become Holds;
// a later one is in no table and adds nothing.
std::vector<SylItem> vocaloid_phonemes_syllables(std::string_view text, std::string_view language) {
    const bool english = language == "en";
    std::vector<std::string_view> symbols = text::split_white_space(text);
    if (symbols.empty()) return {};

    // Each leading "-" holds the previous note's syllable. Read as nested
    // texts ("-" then the rest), a vowel-less syllable right after the holds
    // absorbs them all, and otherwise each "-" adds one Hold in front; counted
    // in one pass, so a long run of "-" costs no stack and no quadratic work.
    size_t holds = 0;
    while (holds < symbols.size() && symbols[holds] == "-") ++holds;
    if (holds == 0) return symbols_to_syllables(symbols, english);

    std::vector<SylItem> rest;
    // Skipped when the text is only "-" symbols, so "- -" gives two Holds and nothing else.
    if (holds < symbols.size()) {
        symbols.erase(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(holds));
        rest = symbols_to_syllables(symbols, english);
        if (!rest.empty()) {
            const Syllable* first = std::get_if<Syllable>(&rest.front());
            // Only English can get here, as vowel-less Japanese syllables carry "N". "- - s"
            // returns the single syllable with coda s and no Hold, while "- - V" gives two Holds
            // and then the syllable.
            if (first && first->vowel == "-") return rest;
        }
    }
    std::vector<SylItem> out(holds, SylItem{Hold{}});
    out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return out;
}

// Copies the items in order and leaves the input as it was; Holds are kept.
std::vector<SylItem> syl_items_without_stops(const std::vector<SylItem>& items) {
    std::vector<SylItem> out;
    out.reserve(items.size());
    for (const SylItem& item : items)
        if (!std::holds_alternative<Stop>(item)) out.push_back(item);
    return out;
}

// Hands the list back unchanged. As it is taken by value, a caller that moves its vector in pays
// for no copy.
std::vector<SylItem> collect_syl_items(std::vector<SylItem> items) { return items; }
