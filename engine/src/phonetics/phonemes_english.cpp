// English lyrics: dictionary, spelling rules, ARPAbet syllabification and
// words hyphenated over several notes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/embedded.h"
#include "base/text.h"
#include "phonetics/consonants.h"
#include "phonetics/phonemes.h"

TESSARYN_EMBEDDED_DECLARE(cmudict_en_us_dict)

namespace {

// Room for every word of the dictionary, so the map never rehashes while it is built.
constexpr size_t DICTIONARY_RESERVE = 140000;

// The longest cluster that may begin an English syllable.
constexpr size_t MAX_ONSET = 3;

constexpr std::array<std::string_view, 15> ENGLISH_VOWELS = {"IY", "IH", "EH", "AE", "AA", "AO", "UH", "UW",
                                                             "AH", "ER", "AY", "EY", "OW", "AW", "OY"};

// The consonant clusters that may begin an English syllable.
constexpr std::array<std::array<std::string_view, 2>, 39> ONSET_PAIRS = {{
    {"s", "p"},  {"s", "t"},  {"s", "k"},  {"s", "m"},   {"s", "n"},   {"s", "l"},   {"s", "w"},  {"s", "fe"},
    {"p", "l"},  {"b", "l"},  {"k", "l"},  {"g", "l"},   {"fe", "l"},  {"p", "rr"},  {"b", "rr"}, {"t", "rr"},
    {"d", "rr"}, {"k", "rr"}, {"g", "rr"}, {"fe", "rr"}, {"th", "rr"}, {"sh", "rr"}, {"t", "w"},  {"d", "w"},
    {"k", "w"},  {"g", "w"},  {"th", "w"}, {"p", "y"},   {"b", "y"},   {"k", "y"},   {"g", "y"},  {"fe", "y"},
    {"v", "y"},  {"m", "y"},  {"h", "y"},  {"n", "y"},   {"l", "y"},   {"t", "y"},   {"d", "y"},
}};
constexpr std::array<std::array<std::string_view, 3>, 8> ONSET_TRIPLES = {{
    {"s", "p", "rr"},
    {"s", "t", "rr"},
    {"s", "k", "rr"},
    {"s", "p", "l"},
    {"s", "k", "w"},
    {"s", "k", "l"},
    {"s", "p", "y"},
    {"s", "k", "y"},
}};

struct LetterRule {
    std::string_view pattern;
    std::array<std::string_view, 2> phones;  // an empty second phone is absent
};

// Ordered: at each position the first matching row wins, even where a later
// row is longer. Every letter has a one-letter row, so some row always matches.
constexpr std::array<LetterRule, 63> LETTER_RULES = {{
    {"tch", {"CH"}},     {"igh", {"AY"}},   {"ough", {"AO"}},    {"augh", {"AO"}}, {"th", {"TH"}}, {"sh", {"SH"}},
    {"ch", {"CH"}},      {"ph", {"F"}},     {"ng", {"NG"}},      {"ck", {"K"}},    {"wh", {"W"}},  {"qu", {"K", "W"}},
    {"gh", {"G"}},       {"kn", {"N"}},     {"wr", {"R"}},       {"ee", {"IY"}},   {"ea", {"IY"}}, {"ie", {"IY"}},
    {"oo", {"UW"}},      {"ou", {"AW"}},    {"ow", {"OW"}},      {"ai", {"EY"}},   {"ay", {"EY"}}, {"ae", {"EY"}},
    {"ey", {"EY"}},      {"oi", {"OY"}},    {"oy", {"OY"}},      {"au", {"AO"}},   {"aw", {"AO"}}, {"oa", {"OW"}},
    {"ue", {"UW"}},      {"ew", {"UW"}},    {"ar", {"AA", "R"}}, {"er", {"ER"}},   {"ir", {"ER"}}, {"ur", {"ER"}},
    {"or", {"AO", "R"}}, {"a", {"AE"}},     {"e", {"EH"}},       {"i", {"IH"}},    {"o", {"AA"}},  {"u", {"AH"}},
    {"y", {"IY"}},       {"b", {"B"}},      {"c", {"K"}},        {"d", {"D"}},     {"f", {"F"}},   {"g", {"G"}},
    {"h", {"HH"}},       {"j", {"JH"}},     {"k", {"K"}},        {"l", {"L"}},     {"m", {"M"}},   {"n", {"N"}},
    {"p", {"P"}},        {"q", {"K"}},      {"r", {"R"}},        {"s", {"S"}},     {"t", {"T"}},   {"v", {"V"}},
    {"w", {"W"}},        {"x", {"K", "S"}}, {"z", {"Z"}},
}};

bool is_plain_vowel_letter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The letters a-z (and, when asked, "'") of the root-locale lower case of `s`.
std::string ascii_letters_of(std::string_view s, bool keep_apostrophe) {
    std::string lower = text::to_lower(s);
    std::string out;
    out.reserve(lower.size());
    for (char c : lower)
        if ((c >= 'a' && c <= 'z') || (keep_apostrophe && c == '\'')) out.push_back(c);
    return out;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Where a " #" comment begins in a dictionary line (the line's length when it
// has none). Searching for the rarer "#" first keeps the scan quick.
size_t comment_start(std::string_view line) {
    size_t hash = line.find('#');
    while (hash != std::string_view::npos && (hash == 0 || line[hash - 1] != ' ')) hash = line.find('#', hash + 1);
    return hash == std::string_view::npos ? line.size() : hash - 1;
}

// Splits one dictionary line at white space. Dictionary lines are ASCII; a
// line with any other byte goes through the Unicode splitter.
void split_line(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_ascii_space(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_ascii_space(line[i])) {
            if (static_cast<unsigned char>(line[i]) >= 0x80) {
                tokens = text::split_white_space(line);
                return;
            }
            ++i;
        }
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
}

// Calls `line(key, tokens)` for each dictionary line that holds a word, in
// file order: the comment cut off, the tokens split, the key without its
// "(2)"-style alternate mark; tokens[1..] are the phones.
template <typename Line>
void for_each_dictionary_line(std::string_view text, Line&& line_of) {
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        line = line.substr(0, comment_start(line));
        split_line(line, tokens);
        if (tokens.empty()) continue;
        line_of(tokens[0].substr(0, tokens[0].find('(')), tokens);
    }
}

// The embedded dictionary as an index into its text: per word (the first
// pronunciation of each), where its key and its phones lie, sorted by key.
// 12 bytes a word instead of a map node and a vector of strings (2 MB instead
// of 36 MB for the 126,000 words); the phones are split when a word is looked up.
struct DictionaryEntry {
    uint32_t key = 0;
    uint32_t phones = 0;
    uint16_t key_length = 0;
    uint16_t phones_length = 0;
};

struct EmbeddedDictionary {
    std::string_view text;
    std::vector<DictionaryEntry> entries;
    size_t longest_word = 0;  // bytes of the longest key: no longer text can be a word

    std::string_view key(const DictionaryEntry& e) const { return text.substr(e.key, e.key_length); }
    const DictionaryEntry* find(std::string_view word) const {
        auto it = std::lower_bound(entries.begin(), entries.end(), word,
                                   [this](const DictionaryEntry& e, std::string_view w) { return key(e) < w; });
        return it != entries.end() && key(*it) == word ? &*it : nullptr;
    }
};

// The same lines and first-pronunciation rule as load_english_dictionary.
void index_dictionary(EmbeddedDictionary& d) {
    const std::string_view text = d.text;
    for_each_dictionary_line(text, [&](std::string_view key, const std::vector<std::string_view>& tokens) {
        DictionaryEntry e;
        const size_t phones_from = tokens.size() > 1 ? static_cast<size_t>(tokens[1].data() - text.data()) : 0;
        const size_t phones_to =
            tokens.size() > 1 ? static_cast<size_t>(tokens.back().data() + tokens.back().size() - text.data()) : 0;
        const size_t key_at = static_cast<size_t>(key.data() - text.data());
        // A line too long for the index's fields is not a dictionary word.
        if (key_at > UINT32_MAX || phones_from > UINT32_MAX || key.size() > UINT16_MAX ||
            phones_to - phones_from > UINT16_MAX)
            return;
        e.key = static_cast<uint32_t>(key_at);
        e.key_length = static_cast<uint16_t>(key.size());
        e.phones = static_cast<uint32_t>(phones_from);
        e.phones_length = static_cast<uint16_t>(phones_to - phones_from);
        d.entries.push_back(e);
    });
    // Sorted by key, the first line of a key before its later ones; then one entry a key.
    std::stable_sort(d.entries.begin(), d.entries.end(),
                     [&d](const DictionaryEntry& a, const DictionaryEntry& b) { return d.key(a) < d.key(b); });
    auto last = std::unique(d.entries.begin(), d.entries.end(),
                            [&d](const DictionaryEntry& a, const DictionaryEntry& b) { return d.key(a) == d.key(b); });
    d.entries.erase(last, d.entries.end());
    d.entries.shrink_to_fit();
    for (const DictionaryEntry& e : d.entries) d.longest_word = std::max<size_t>(d.longest_word, e.key_length);
}

const EmbeddedDictionary& embedded_dictionary() {
    // Never destroyed: a render thread may still read it while the process exits.
    static const EmbeddedDictionary& table = *[] {
        auto* d = new EmbeddedDictionary;
        d->text = TESSARYN_EMBEDDED(cmudict_en_us_dict);
        index_dictionary(*d);
        return d;
    }();
    return table;
}

bool in_dictionary(std::string_view word) { return embedded_dictionary().find(word) != nullptr; }

std::optional<std::vector<std::string>> dictionary_phones(std::string_view word) {
    const EmbeddedDictionary& d = embedded_dictionary();
    const DictionaryEntry* e = d.find(word);
    if (!e) return std::nullopt;
    std::vector<std::string_view> tokens;
    split_line(d.text.substr(e->phones, e->phones_length), tokens);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace

EnglishDictionary load_english_dictionary(std::string_view text) {
    EnglishDictionary words;
    words.reserve(DICTIONARY_RESERVE);
    for_each_dictionary_line(text, [&](std::string_view key, const std::vector<std::string_view>& tokens) {
        // One hash per line; a word already present keeps its first pronunciation.
        auto [it, added] = words.try_emplace(std::string(key));
        if (!added) return;
        it->second.reserve(tokens.size() - 1);
        for (size_t i = 1; i < tokens.size(); ++i) it->second.emplace_back(tokens[i]);
    });
    return words;
}

const EnglishDictionary& english_dictionary() {
    // Never destroyed, as the index. Lookups go through the index; this map
    // is for callers that want the whole table.
    static const EnglishDictionary& words =
        *new EnglishDictionary(load_english_dictionary(TESSARYN_EMBEDDED(cmudict_en_us_dict)));
    return words;
}

void warm_english_dictionary() { embedded_dictionary(); }

std::optional<std::vector<std::string>> english_dictionary_phones(std::string_view word) {
    return dictionary_phones(word);
}

namespace {

bool valid_onset(std::span<const std::string> names) {
    switch (names.size()) {
        case 0:
            return true;
        case 1:
            return names[0] != "ng";
        case 2:
            return std::any_of(ONSET_PAIRS.begin(), ONSET_PAIRS.end(),
                               [&](const auto& p) { return p[0] == names[0] && p[1] == names[1]; });
        case 3:
            return std::any_of(ONSET_TRIPLES.begin(), ONSET_TRIPLES.end(),
                               [&](const auto& t) { return t[0] == names[0] && t[1] == names[1] && t[2] == names[2]; });
        default:
            return false;
    }
}

}  // namespace

bool is_valid_onset(const std::vector<std::string>& names) { return valid_onset(names); }

size_t onset_split(std::span<const std::string> run) {
    // Four or more names never begin a syllable, so the search starts three
    // from the end (a long run of consonants stays linear).
    size_t split = run.size() > MAX_ONSET ? run.size() - MAX_ONSET : 0;
    while (split < run.size() && !valid_onset(run.subspan(split))) ++split;
    return split;
}

std::vector<std::string> letter_to_sound(std::string_view word) {
    std::string letters = ascii_letters_of(word, false);
    std::vector<std::string> phones;
    size_t n = letters.size();
    if (n == 0) return phones;

    // Silent final e: "make" sounds its a long and its e not at all.
    constexpr size_t NO_MARK = static_cast<size_t>(-1);
    size_t marked = NO_MARK;
    if (n >= 3 && is_plain_vowel_letter(letters[n - 3]) && !is_plain_vowel_letter(letters[n - 2]) &&
        letters[n - 2] != 'y' && letters[n - 1] == 'e') {
        letters.pop_back();
        marked = n - 3;
    }

    std::string_view rest(letters);
    size_t i = 0;
    while (i < rest.size()) {
        if (i == marked) {
            static constexpr std::string_view LONG_VOWELS[] = {"EY", "IY", "AY", "OW", "UW"};
            static constexpr std::string_view VOWEL_LETTERS = "aeiou";
            phones.emplace_back(LONG_VOWELS[VOWEL_LETTERS.find(rest[i])]);
            ++i;
            continue;
        }
        for (const LetterRule& rule : LETTER_RULES) {
            if (rest.substr(i, rule.pattern.size()) != rule.pattern) continue;
            if (rule.pattern == "y" && i == 0) {
                phones.emplace_back("Y");
            } else {
                for (std::string_view phone : rule.phones)
                    if (!phone.empty()) phones.emplace_back(phone);
            }
            i += rule.pattern.size();
            break;
        }
    }
    return phones;
}

namespace {

// One ARPAbet phone as the syllable reader takes it: an entry, nothing for a
// known phone that is not sung (the glottal stop Q), or `known` false.
std::optional<PhoneEntry> arpabet_phone_entry(std::string_view raw, bool& known) {
    known = true;
    std::string p;
    p.reserve(raw.size());
    for (char c : raw) {
        if (c >= '0' && c <= '9') continue;  // stress marks
        p.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (p == "Q") return std::nullopt;  // the glottal stop is not sung
    if (p.size() == 2) {
        if (p == "AX")
            p = "AH";
        else if (p == "IX")
            p = "IH";
        else if (p == "UX")
            p = "UW";
        if (std::find(ENGLISH_VOWELS.begin(), ENGLISH_VOWELS.end(), p) != ENGLISH_VOWELS.end())
            return PhoneEntry{true, p};
        if (p == "DX") return PhoneEntry{false, "r"};
    } else if (p.size() == 3) {
        if (p == "AXH") return PhoneEntry{true, "AH"};
        if (p == "AXR") return PhoneEntry{true, "ER"};
        known = false;
        return std::nullopt;
    }
    if (p.size() == 1 || p.size() == 2)
        if (std::optional<std::string> name = arpabet_consonant_name(p)) return PhoneEntry{false, std::move(*name)};
    known = false;
    return std::nullopt;
}

bool is_pause_token(std::string_view token) {
    const std::string lower = text::to_lower(token);
    return lower == "pau" || lower == "sil" || lower == "cl" || lower == "br";
}

}  // namespace

std::vector<SylItem> arpabet_to_syllables(const std::vector<std::string>& phones) {
    // 1. Phones to entries.
    std::vector<PhoneEntry> entries;
    entries.reserve(phones.size());
    for (const std::string& raw : phones) {
        bool known = false;
        if (std::optional<PhoneEntry> entry = arpabet_phone_entry(raw, known)) entries.push_back(std::move(*entry));
    }

    std::vector<size_t> vowel_at;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].is_vowel) vowel_at.push_back(i);

    // 2. Consonants only: one syllable without a vowel.
    std::vector<SylItem> out;
    if (vowel_at.empty()) {
        if (entries.empty()) return out;
        Syllable s;
        s.vowel = "-";
        for (PhoneEntry& e : entries) s.coda.push_back(std::move(e.name));
        out.emplace_back(std::move(s));
        return out;
    }

    // 3.-5. One syllable per vowel; the consonants between two vowels give the
    // later syllable the longest valid onset.
    std::vector<Syllable> syls(vowel_at.size());
    for (size_t v = 0; v < vowel_at.size(); ++v) syls[v].vowel = entries[vowel_at[v]].name;
    for (size_t i = 0; i < vowel_at.front(); ++i) syls.front().onset.push_back(entries[i].name);
    for (size_t i = vowel_at.back() + 1; i < entries.size(); ++i) syls.back().coda.push_back(entries[i].name);
    for (size_t v = 0; v + 1 < vowel_at.size(); ++v) {
        std::vector<std::string> between;
        for (size_t i = vowel_at[v] + 1; i < vowel_at[v + 1]; ++i) between.push_back(entries[i].name);
        const size_t split = onset_split(between);
        for (size_t i = 0; i < between.size(); ++i)
            (i < split ? syls[v].coda : syls[v + 1].onset).push_back(std::move(between[i]));
    }
    out.reserve(syls.size());
    for (Syllable& s : syls) out.emplace_back(std::move(s));
    return out;
}

std::vector<SylItem> arpabet_text_syllables(std::string_view text) {
    std::vector<std::string> phones;
    for (std::string_view token : text::split_white_space(text))
        if (!is_pause_token(token)) phones.emplace_back(token);
    return arpabet_to_syllables(phones);
}

bool is_arpabet_text(std::string_view text) {
    for (std::string_view token : text::split_white_space(text)) {
        if (is_pause_token(token)) continue;
        bool known = false;
        arpabet_phone_entry(token, known);
        if (!known) return false;
    }
    return true;
}

std::vector<SylItem> english_word_syllables(std::string_view word) {
    // 1.-2. Trim, lower-case, typographic apostrophe to "'", keep a-z and "'".
    std::string lower = text::to_lower(text::trim_white_space(word));
    std::string w;
    w.reserve(lower.size());
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        if ((c >= 'a' && c <= 'z') || c == '\'') {
            w.push_back(c);
        } else if (lower.compare(i, 3, "\xE2\x80\x99") == 0) {  // U+2019 RIGHT SINGLE QUOTATION MARK
            w.push_back('\'');
            i += 2;
        }
    }
    if (w.empty()) return {};

    // 3. Candidate keys, in order.
    std::vector<std::string> candidates;
    candidates.push_back(w);
    std::string bare;
    for (char c : w)
        if (c != '\'') bare.push_back(c);
    candidates.push_back(bare);
    std::string untailed = w;
    while (!untailed.empty() && untailed.back() == '\'') untailed.pop_back();
    candidates.push_back(untailed);
    for (std::string_view suffix : {"nt", "re", "ll", "ve", "s", "d", "m"}) {
        if (bare.size() < suffix.size() + 2 || !std::string_view(bare).ends_with(suffix)) continue;
        size_t cut = suffix == "nt" ? bare.size() - 1 : bare.size() - suffix.size();
        candidates.push_back(bare.substr(0, cut) + "'" + bare.substr(cut));
    }

    // 4.-5. The dictionary, else the spelling rules.
    for (const std::string& key : candidates)
        if (const std::optional<std::vector<std::string>> phones = dictionary_phones(key))
            return arpabet_to_syllables(*phones);
    return arpabet_to_syllables(letter_to_sound(w));
}

std::vector<std::optional<std::vector<SylItem>>> english_lyrics_syllables(const std::vector<std::string>& lyrics) {
    std::vector<std::optional<std::vector<SylItem>>> result(lyrics.size());
    // No key is longer than this, so a word whose pieces already are longer
    // cannot be found, and gathering more of its pieces is wasted work (with
    // thousands of "la-" notes it would make the walk quadratic).
    const size_t longest_word = embedded_dictionary().longest_word;

    struct Piece {
        size_t index;
        std::string_view text;
    };
    std::vector<Piece> pieces;
    size_t j = 0;
    while (j < lyrics.size()) {
        pieces.clear();
        size_t word_bytes = 0;
        bool finished = false;
        bool too_long = false;
        for (size_t i = j; i < lyrics.size(); ++i) {
            std::string_view t = text::trim_white_space(lyrics[i]);
            if (t == "-" && !pieces.empty()) continue;
            std::string_view p = t;
            while (!p.empty() && p.back() == '-') p.remove_suffix(1);
            if (p.empty()) break;
            bool letters_only = true;
            size_t pos = 0;
            while (pos < p.size()) {
                char32_t cp = text::next_code_point(p, pos);
                if (cp != '\'' && !text::is_alphabetic(cp)) {
                    letters_only = false;
                    break;
                }
            }
            if (!letters_only) break;
            pieces.push_back(Piece{i, p});
            word_bytes += text::to_lower(p).size();
            if (word_bytes > longest_word) {
                too_long = true;
                break;
            }
            if (!t.ends_with('-')) {
                finished = true;
                break;
            }
        }

        bool assigned = false;
        if (!too_long && finished && pieces.size() >= 2) {
            std::string joined;
            for (const Piece& piece : pieces) joined += piece.text;
            if (in_dictionary(text::to_lower(joined))) {
                std::vector<SylItem> syls = english_word_syllables(joined);
                if (syls.size() >= pieces.size()) {
                    for (size_t k = 0; k < pieces.size(); ++k) {
                        auto from = syls.begin() + static_cast<std::ptrdiff_t>(k);
                        auto to = k + 1 == pieces.size() ? syls.end() : from + 1;
                        result[pieces[k].index] = std::vector<SylItem>(from, to);
                    }
                    assigned = true;
                }
            }
        }
        j = assigned ? pieces.back().index + 1 : j + 1;
    }
    return result;
}
