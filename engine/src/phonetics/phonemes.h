// Phonemes: lyric and phoneme texts to the syllables the engine sings.
//
// - English: words through the embedded CMU Pronouncing Dictionary, spelling
//   rules for words it lacks, words hyphenated over several notes ("hel-",
//   "lo"), and ARPAbet phoneme texts.
//
// Every path gives a list of `SylItem`: syllables with at most a few onset
// consonants, a vowel and coda consonants, plus the markers `Hold` ("-") and
// `Stop` ("cl"). Vowel names are the 15 upper-case ARPAbet vowels ("IY", "AH",
// ...), the Japanese "a", "i", "u", "e", "o", the moraic nasal "N", and "-"
// for a syllable of consonants only. Consonant names are keys of the recipe
// table in consonants.h.
//
// Nothing here fails: what cannot be read is dropped, and the worst case is an
// empty list. The functions are pure and may be called from any thread; the
// tables (dictionary, onset clusters) are built once on first use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

// One sung syllable.
struct Syllable {
    std::vector<std::string> onset;  // consonant names before the vowel, in order
    std::string vowel;
    std::vector<std::string> coda;  // consonant names after the vowel, in order
    bool devoiced = false;          // the vowel is sung without voice

    bool operator==(const Syllable&) const = default;
};

// "-": this note keeps singing the syllable of the note before it.
struct Hold {
    bool operator==(const Hold&) const = default;
};

// "cl": a glottal stop, the short silence of the Japanese small tsu.
struct Stop {
    bool operator==(const Stop&) const = default;
};

using SylItem = std::variant<Syllable, Hold, Stop>;

// A phone read from an ARPAbet list or typed in a note's phoneme text, in
// order: a vowel name or a consonant name.
struct PhoneEntry {
    bool is_vowel = false;
    std::string name;

    bool operator==(const PhoneEntry&) const = default;
};

// --- English ---

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Lower-case word -> its ARPAbet phones as the dictionary writes them.
using EnglishDictionary = std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>>;

// Parses a dictionary text in the CMU Pronouncing Dictionary's plain form: one
// "word PH ON ES" per line, " #" starting a comment, later pronunciations
// ("word(2) ...") ignored because the first one wins, lines without tokens
// skipped, a word without phones stored with an empty list.
EnglishDictionary load_english_dictionary(std::string_view text);

// The embedded dictionary as a map, parsed on first use (thread-safe).
const EnglishDictionary& english_dictionary();
// The embedded dictionary's word index that lyrics are looked up in, built on
// first use (thread-safe): a start may build it ahead of the first lyric.
void warm_english_dictionary();
// The phones of a lower-case word in the embedded dictionary (the same as
// english_dictionary() holds), or none.
std::optional<std::vector<std::string>> english_dictionary_phones(std::string_view word);

// True when the consonant names, in order, may begin an English syllable.
bool is_valid_onset(const std::vector<std::string>& names);

// Where a run of consonant names between two vowels divides so that the later
// syllable gets the longest valid onset: the index of that onset's first name,
// the run's size when no name may begin a syllable. Only the last three names
// are tried, so a long run costs no more than a short one.
size_t onset_split(std::span<const std::string> run);

// The syllables of one English word: the dictionary's pronunciation (trying
// apostrophe and contraction forms: "dont" is found as "don't"), else the
// spelling rules. Empty when the word holds no letter a-z.
std::vector<SylItem> english_word_syllables(std::string_view word);

// One entry per lyric. An entry is set only for the notes of a word that was
// hyphenated over two or more notes ("hel-", "lo") and is found whole in the
// dictionary; each such note gets its share of the word's syllables, the last
// note the rest. Every other entry is none.
std::vector<std::optional<std::vector<SylItem>>> english_lyrics_syllables(const std::vector<std::string>& lyrics);

// Syllables from ARPAbet phones separated by white space (an imported note's
// phoneme field), upper or lower case, stress digits optional; the pause and
// breath tokens "pau", "sil", "cl", "br" are ignored.
std::vector<SylItem> arpabet_text_syllables(std::string_view text);

// True when every white-space separated symbol of the text is one that
// `arpabet_text_syllables` knows (a vowel, a consonant, the glottal stop or a
// pause or breath token), in any case, stress digits allowed.
bool is_arpabet_text(std::string_view text);

// Syllables from a list of ARPAbet phones: one per vowel, the consonants
// between two vowels divided so that the later syllable gets the longest valid
// onset. Unknown phones are dropped; consonants without any vowel give one
// syllable with vowel "-".
std::vector<SylItem> arpabet_to_syllables(const std::vector<std::string>& phones);

// ARPAbet phones (without stress digits) spelled out from the letters a-z of
// `word` by the ordered letter-to-sound rules, with a silent final e.
std::vector<std::string> letter_to_sound(std::string_view word);

// --- Japanese ---

// Hiragana character -> its romaji ("か" -> "ka", "し" -> "shi", "ん" -> "n").
using KanaTable = std::unordered_map<char32_t, std::string>;

// The kana table, built on first use (thread-safe). Katakana are not keys:
// lookups fold them to hiragana first.
const KanaTable& kana_table();

// Katakana U+30A1..U+30F6 moved down to their hiragana; every other code point
// (the long-vowel mark among them) unchanged.
char32_t fold_katakana(char32_t cp);

// True when the text holds a kana (U+3040..U+30FF).
bool contains_kana(std::string_view text);

// True when the text, trimmed and lower-cased, is one romaji syllable:
// "ka", "kya", "tsu", "n" (not "nn", not "la").
bool is_romaji_syllable(std::string_view text);

// The romaji pieces of a kana text, one per mora ("きゃ" -> "kya", "ふぁ" ->
// "fa"), with "cl" for a small tsu and "-" for the long-vowel mark. Characters
// that are not kana of the table are skipped.
std::vector<std::string> kana_to_romaji_syllables(std::string_view text);

// The syllables of one Japanese lyric or phoneme text: kana through
// `kana_to_romaji_syllables`, any other text as one romaji piece. "-" gives
// `Hold`, "cl" `Stop`; rests and breaths ("sil", "pau", "br", "R") vanish.
std::vector<SylItem> japanese_lyric_syllables(std::string_view text);

// --- Language guesses and VOCALOID phonemes ---

// "ja" when more than 70 % of the lyrics that count are romaji syllables (or
// none counts, as in an all-kana song), else "en". Kana lyrics and rests ("",
// "R", "-", "br", "sil", ...) do not count; a two-part lyric "a ka" counts as
// Japanese by its first token (a vowel, "n" or "-") or else by its last.
std::string guess_lyrics_language(const std::vector<std::string>& lyrics);

// The same rule over views of lyric texts held elsewhere.
std::string guess_lyric_refs_language(const std::vector<std::string_view>& lyrics);

// "ja" when a song's VOCALOID phoneme symbols hold more Japanese-only symbols
// than English-only ones; "en" otherwise and for an empty list.
std::string guess_vocaloid_language(const std::vector<std::string>& symbols);

// The syllables of one note's VOCALOID phoneme text (symbols separated by
// white space). `language` "en" reads the English symbols, anything else the
// Japanese ones. Leading "-" symbols give `Hold` markers, except that a
// vowel-less syllable after them already continues the previous note. Unknown
// symbols are dropped; consonants without a vowel give one syllable with the
// vowel "-" (English) or "N" (Japanese).
std::vector<SylItem> vocaloid_phonemes_syllables(std::string_view text, std::string_view language);

// The items without their `Stop` markers, in the same order.
std::vector<SylItem> syl_items_without_stops(const std::vector<SylItem>& items);

// The same items in the same order, moved into the returned list.
std::vector<SylItem> collect_syl_items(std::vector<SylItem> items);
