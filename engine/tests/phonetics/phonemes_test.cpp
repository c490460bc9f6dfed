// Lyrics and phoneme texts to syllables.
#include "phonetics/phonemes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
}

// A syllable list in a compact form for tables: "onset/VOWEL/coda" per
// syllable, consonants joined by "+", "*" after a devoiced syllable, "(hold)"
// and "(stop)" for the markers, items separated by single spaces.
std::string render(const std::vector<SylItem>& items) {
    std::string out;
    for (const SylItem& item : items) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<Hold>(item)) {
            out += "(hold)";
        } else if (std::holds_alternative<Stop>(item)) {
            out += "(stop)";
        } else {
            const Syllable& s = std::get<Syllable>(item);
            out += join(s.onset) + "/" + s.vowel + "/" + join(s.coda) + (s.devoiced ? "*" : "");
        }
    }
    return out;
}

std::string render(const std::optional<std::vector<SylItem>>& entry) { return entry ? render(*entry) : "none"; }

std::vector<std::string> render(const std::vector<std::optional<std::vector<SylItem>>>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(render(e));
    return out;
}

// --- English ---

TEST(EnglishDictionary, LoaderRules) {
    const EnglishDictionary d = load_english_dictionary(
        "hello HH AH0 L OW1\n"
        "hello(2) HH EH0 L OW1\n"
        "tomato T AH0 M EY1 T OW2 # the usual one\n"
        "tomato(2) T AH0 M AA1 T OW2\n"
        "\n"
        "   \n"
        "lonely\n"
        "tab\tT AE1  B\r\n"
        "#notacomment X\n"
        " # only a comment\n"
        "hello HH IY\n"
        "last L AE1 S T");
    const EnglishDictionary expected = {
        {"hello", {"HH", "AH0", "L", "OW1"}},
        {"tomato", {"T", "AH0", "M", "EY1", "T", "OW2"}},
        {"lonely", {}},
        {"tab", {"T", "AE1", "B"}},
        {"#notacomment", {"X"}},
        {"last", {"L", "AE1", "S", "T"}},
    };
    EXPECT_EQ(d, expected);
}

TEST(EnglishDictionary, EmbeddedTableIsTheSystemDictionary) {
    const EnglishDictionary& d = english_dictionary();
    EXPECT_GT(d.size(), 100000u);
    ASSERT_TRUE(d.contains("hello"));
    EXPECT_EQ(d.at("hello"), (std::vector<std::string>{"HH", "AH", "L", "OW"}));
    EXPECT_FALSE(d.contains("hello(2)"));
    EXPECT_EQ(&d, &english_dictionary());  // built once
}

TEST(EnglishOnsets, IsValidOnsetTable) {
    struct Case {
        std::vector<std::string> names;
        bool valid;
    };
    const Case cases[] = {
        {{}, true},
        {{"ng"}, false},
        {{"s"}, true},
        {{"zh"}, true},
        {{"s", "t", "rr"}, true},
        {{"s", "k", "y"}, true},
        {{"t", "l"}, false},
        {{"l", "t"}, false},
        {{"fe", "rr"}, true},
        {{"rr", "fe"}, false},
        {{"d", "y"}, true},
        {{"s", "t", "l"}, false},
        {{"s", "p", "rr", "y"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_onset(c.names), c.valid) << join(c.names);
}

TEST(EnglishOnsets, SplitGivesTheLaterSyllableTheLongestValidOnset) {
    struct Case {
        std::vector<std::string> run;
        size_t split;
    };
    const Case cases[] = {
        {{}, 0},
        {{"s", "t", "rr"}, 0},       // "s t rr" begins a syllable whole
        {{"n", "s", "t", "rr"}, 1},  // four never do
        {{"ng", "k"}, 1},
        {{"ng"}, 1},  // nothing valid: all of it closes the earlier syllable
        {{"l", "t", "l"}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(onset_split(c.run), c.split) << join(c.run);
    // A long run is looked at only at its end.
    std::vector<std::string> run(100000, "t");
    run.push_back("rr");
    EXPECT_EQ(onset_split(run), run.size() - 2);
}

TEST(EnglishLetters, LetterToSoundTable) {
    struct Case {
        std::string word;
        std::vector<std::string> phones;
    };
    const Case cases[] = {
        {"", {}},
        {"123", {}},
        {"yex", {"Y", "EH", "K", "S"}},  // initial y is a consonant
        {"gym", {"G", "IY", "M"}},       // y elsewhere a vowel
        {"blorf", {"B", "L", "AO", "R", "F"}},
        {"zake", {"Z", "EY", "K"}},  // silent final e
        {"mylove", {"M", "IY", "L", "OW", "V"}},
        {"eave", {"IY", "V"}},  // "ea" consumes the long vowel's place
        {"eye", {"EY", "EH"}},  // no silent e after y
        {"the", {"TH", "EH"}},  // no silent e after a consonant
        {"bike", {"B", "AY", "K"}},
        {"cute", {"K", "UW", "T"}},
        {"though", {"TH", "AO"}},
        {"night", {"N", "AY", "T"}},
        {"quick", {"K", "W", "IH", "K"}},
        {"watch", {"W", "AE", "CH"}},
        {"Don't", {"D", "AA", "N", "T"}},  // apostrophe dropped
        {"KNIGHT", {"N", "AY", "T"}},
        {"box", {"B", "AA", "K", "S"}},
        // Silent final e: a plain vowel, then one letter that is not a vowel
        // or y, then e; each vowel has its long sound.
        {"theme", {"TH", "IY", "M"}},
        {"phone", {"F", "OW", "N"}},
        {"gene", {"G", "IY", "N"}},
        {"queue", {"K", "W", "EH", "UW"}},  // a vowel before the final e: no silent e
        {"tuba", {"T", "AH", "B", "AE"}},   // only a final e is silent
        {"me", {"M", "EH"}},                // too short
        {"tree", {"T", "R", "IY"}},         // "ee" is no plain vowel before a consonant
        // One word for each remaining row, in table order.
        {"taught", {"T", "AO", "T"}},
        {"ship", {"SH", "IH", "P"}},
        {"chin", {"CH", "IH", "N"}},
        {"sing", {"S", "IH", "NG"}},
        {"back", {"B", "AE", "K"}},
        {"when", {"W", "EH", "N"}},
        {"ghost", {"G", "AA", "S", "T"}},
        {"wrap", {"R", "AE", "P"}},
        {"pie", {"P", "IY"}},
        {"moon", {"M", "UW", "N"}},
        {"out", {"AW", "T"}},
        {"low", {"L", "OW"}},
        {"rain", {"R", "EY", "N"}},
        {"day", {"D", "EY"}},
        {"aegis", {"EY", "G", "IH", "S"}},
        {"key", {"K", "EY"}},
        {"coin", {"K", "OY", "N"}},
        {"boy", {"B", "OY"}},
        {"haul", {"HH", "AO", "L"}},
        {"saw", {"S", "AO"}},
        {"boat", {"B", "OW", "T"}},
        {"blue", {"B", "L", "UW"}},
        {"new", {"N", "UW"}},
        {"car", {"K", "AA", "R"}},
        {"her", {"HH", "ER"}},
        {"bird", {"B", "ER", "D"}},
        {"turn", {"T", "ER", "N"}},
        {"fork", {"F", "AO", "R", "K"}},
        {"cup", {"K", "AH", "P"}},
        {"jolt", {"JH", "AA", "L", "T"}},
        {"qat", {"K", "AE", "T"}},
        {"vex", {"V", "EH", "K", "S"}},
        {"zest", {"Z", "EH", "S", "T"}},
    };
    for (const Case& c : cases) EXPECT_EQ(letter_to_sound(c.word), c.phones) << c.word;
}

TEST(EnglishArpabet, ToSyllablesTable) {
    struct Case {
        std::vector<std::string> phones;
        std::string syllables;
    };
    const Case cases[] = {
        {{}, ""},
        {{"AX0", "DX", "AXR"}, "/AH/ r/ER/"},
        {{"HH", "M"}, "/-/h+m"},
        {{"EH", "K", "S", "T", "R", "AH"}, "/EH/k s+t+rr/AH/"},  // longest valid onset
        {{"S", "IH1", "NG", "ER0"}, "s/IH/ng /ER/"},             // "ng" may not begin a syllable
        {{"hh", "ah0", "l", "ow1"}, "h/AH/ l/OW/"},              // lower case accepted
        {{"IX", "UX", "AXH"}, "/IH/ /UW/ /AH/"},
        {{"Q", "AA", "XX", "QQQ", "ABCD", "", "T"}, "/AA/t"},  // unknown phones dropped
        {{"K", "AA1", "N", "S", "T", "R", "AH0", "K", "T"}, "k/AA/n s+t+rr/AH/k+t"},
        {{"AA", "NG", "K", "R", "IY"}, "/AA/ng k+rr/IY/"},
        {{"M", "Y", "UW"}, "m+y/UW/"},
        {{"AY", "Z", "D", "L", "OY"}, "/AY/z+d l/OY/"},
        {{"EH1", "L", "M"}, "/EH/l+m"},
        {{"Q"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(render(arpabet_to_syllables(c.phones)), c.syllables) << join(c.phones);
}

TEST(EnglishArpabet, TextSyllablesTable) {
    struct Case {
        std::string text, syllables;
    };
    const Case cases[] = {
        {"pau hh ah0 l ow1 br", "h/AH/ l/OW/"},
        {"HH AH L OW", "h/AH/ l/OW/"},
        {"SIL HH\tAH\xE3\x80\x80L\xC2\xA0OW CL", "h/AH/ l/OW/"},
        {"", ""},
        {"pau br", ""},
        {"k \xF0\x9F\x98\x80 aa", "k/AA/"},  // an emoji is not a phone
    };
    for (const Case& c : cases) EXPECT_EQ(render(arpabet_text_syllables(c.text)), c.syllables) << c.text;
}

TEST(EnglishWords, WordSyllablesTable) {
    struct Case {
        std::string word, syllables;
    };
    const Case cases[] = {
        {"", ""},
        {"123", ""},
        {"  \xC2\xA0 ", ""},
        {"hello", "h/AH/ l/OW/"},
        {"  Hello! ", "h/AH/ l/OW/"},
        {"afraid", "/AH/ fe+rr/EY/d"},
        {"don't", "d/OW/n+t"},
        {"Don\xE2\x80\x99t", "d/OW/n+t"},  // typographic apostrophe
        {"dont", "d/OW/n+t"},              // found as "don't"
        {"youre", "y/UH/rr"},              // "you're"
        {"theyll", "dh/EY/l"},
        {"weve", "w/IY/v"},
        {"hed", "h/IY/d"},              // "he'd"
        {"im", "/IH/m"},                // a word itself; too short for "i'm"
        {"o'clock'", "/AH/ k+l/AA/k"},  // trailing apostrophe removed
        {"goin'", "g/OW/ /AH/n"},       // the apostrophe form is its own word
        {"my love", "m/IY/ l/OW/v"},    // looked up as "mylove", spelled out
        {"blorf", "b+l/AO/rr+fe"},
        {"zake", "z/EY/k"},
        {"gym", "j/IH/m"},
        {"hmm", "/-/h+m"},
        {"extra", "/EH/k s+t+rr/AH/"},
        {"singer", "s/IH/ng /ER/"},
        {"caf\xC3\xA9", "k/AE/fe"},  // é dropped: "caf" spelled out
        {"\xE2\x84\xAA"
         "ITE",
         "k/AY/t"},  // KELVIN SIGN lower-cases to k: "kite"
    };
    for (const Case& c : cases) EXPECT_EQ(render(english_word_syllables(c.word)), c.syllables) << c.word;
}

TEST(EnglishLyrics, HyphenatedWordsTable) {
    struct Case {
        std::vector<std::string> lyrics;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {{}, {}},
        {{"hel-", "lo"}, {"h/AH/", "l/OW/"}},
        {{"hel-", "-", "lo"}, {"h/AH/", "none", "l/OW/"}},
        {{"hel-", " - ", "-", "lo"}, {"h/AH/", "none", "none", "l/OW/"}},
        {{"hel-", "la la"}, {"none", "none"}},
        {{"hel-"}, {"none"}},
        {{"hel-", "lo-"}, {"none", "none"}},                  // the word never ends
        {{"hel", "lo"}, {"none", "none"}},                    // not hyphenated
        {{"he-", "l-", "lo"}, {"none", "none", "none"}},      // more pieces than syllables
        {{"xx-", "hel-", "lo"}, {"none", "h/AH/", "l/OW/"}},  // a later piece starts its own word
        {{"HEL-", "LO"}, {"h/AH/", "l/OW/"}},
        {{"\xC2\xA0hel-\xC2\xA0", "lo\xE3\x80\x80"}, {"h/AH/", "l/OW/"}},
        {{"hel--", "lo"}, {"h/AH/", "l/OW/"}},
        {{"sing-", "ing"}, {"s/IH/ng", "/IH/ng"}},
        {{"ev-", "ery-", "thing"}, {"/EH/v", "rr/IY/", "th/IH/ng"}},
        {{"ev-", "erything"}, {"/EH/v", "rr/IY/ th/IH/ng"}},  // the last piece takes the rest
        {{"hel-", "lo", "hel-", "lo"}, {"h/AH/", "l/OW/", "h/AH/", "l/OW/"}},
        {{"hel-", "l0"}, {"none", "none"}},  // a digit is not a letter
        {{"-", "hel-", "lo"}, {"none", "h/AH/", "l/OW/"}},
        {{"dont-", "s"}, {"none", "none"}},  // no contraction forms here
        {{"hel-", "lo", "x"}, {"h/AH/", "l/OW/", "none"}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& l : c.lyrics) label += "[" + l + "]";
        EXPECT_EQ(render(english_lyrics_syllables(c.lyrics)), c.entries) << label;
    }
}

TEST(EnglishLyrics, LongestDictionaryWordIsStillFound) {
    // Gathering stops once the pieces are longer than any dictionary word; a
    // word exactly as long as the longest one must still be assigned.
    const std::vector<std::string> lyrics = {"an-",  "ti-",  "dis-", "es-", "tab-", "lish-",
                                             "men-", "tar-", "i-",   "an-", "ism"};
    const auto entries = english_lyrics_syllables(lyrics);
    ASSERT_EQ(entries.size(), lyrics.size());
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(entries[i].has_value()) << i;
    const std::vector<SylItem> whole = english_word_syllables("antidisestablishmentarianism");
    ASSERT_EQ(whole.size(), 12u);
    EXPECT_EQ(render(entries.front()), "/AE/n");
    EXPECT_EQ(render(entries.back()), render(std::vector<SylItem>(whole.begin() + 10, whole.end())));
}

TEST(EnglishLyrics, LongHyphenRunsEndQuickly) {
    // Thousands of unfinished pieces: every start would otherwise gather to
    // the end of the song.
    std::vector<std::string> lyrics(20000, "la-");
    lyrics.push_back("lo");
    const auto entries = english_lyrics_syllables(lyrics);
    ASSERT_EQ(entries.size(), lyrics.size());
    for (const auto& e : entries) EXPECT_FALSE(e.has_value());

    std::vector<std::string> holds = {"hel-"};
    holds.insert(holds.end(), 20000, "-");
    holds.push_back("lo");
    const auto held = english_lyrics_syllables(holds);
    EXPECT_EQ(render(held.front()), "h/AH/");
    EXPECT_EQ(render(held.back()), "l/OW/");
}

TEST(EnglishWords, HostileTextGivesSyllablesOrNone) {
    std::string long_word(10000, 'a');
    EXPECT_FALSE(english_word_syllables(long_word).empty());
    std::string mixed;
    for (int i = 0; i < 2000; ++i) mixed += "ab\xFF\xF0\x9F\x98\x80\xE3\x82\xAB-";
    EXPECT_FALSE(english_word_syllables(mixed).empty());
    EXPECT_TRUE(english_word_syllables("\xF0\x9F\x98\x80\xF0\x9F\x98\x80").empty());
    EXPECT_TRUE(english_word_syllables("\xC0\xAF\xED\xA0\x80").empty());
    const auto entries = english_lyrics_syllables({mixed, "\xFF-", "lo"});
    EXPECT_EQ(render(entries), (std::vector<std::string>{"none", "none", "none"}));
}

TEST(EnglishArpabet, LongConsonantRunsBetweenVowels) {
    // Only the last three names can begin the next syllable; a run of
    // thousands must be divided as quickly as a short one.
    std::vector<std::string> phones = {"AA"};
    phones.insert(phones.end(), 20000, "B");
    for (const char* p : {"S", "T", "R", "IY"}) phones.emplace_back(p);
    const std::vector<SylItem> syls = arpabet_to_syllables(phones);
    ASSERT_EQ(syls.size(), 2u);
    EXPECT_EQ(std::get<Syllable>(syls[0]).coda, std::vector<std::string>(20000, "b"));
    EXPECT_EQ(std::get<Syllable>(syls[1]).onset, (std::vector<std::string>{"s", "t", "rr"}));

    const std::vector<SylItem> word = english_word_syllables("a" + std::string(20000, 'b') + "a");
    ASSERT_EQ(word.size(), 2u);
    EXPECT_EQ(std::get<Syllable>(word[0]).coda.size(), 19999u);
    EXPECT_EQ(std::get<Syllable>(word[1]).onset, std::vector<std::string>{"b"});

    std::string symbols = "@";
    for (int i = 0; i < 20000; ++i) symbols += " b";
    symbols += " s k w i:";
    const std::vector<SylItem> vocaloid = vocaloid_phonemes_syllables(symbols, "en");
    ASSERT_EQ(vocaloid.size(), 2u);
    EXPECT_EQ(std::get<Syllable>(vocaloid[0]).coda.size(), 20000u);
    EXPECT_EQ(std::get<Syllable>(vocaloid[1]).onset, (std::vector<std::string>{"s", "k", "w"}));
}

// --- Japanese ---

TEST(JapaneseKana, TableHasTheSeventyNineKana) {
    const KanaTable& t = kana_table();
    EXPECT_EQ(t.size(), 79u);
    struct Case {
        char32_t kana;
        std::string romaji;
    };
    const Case cases[] = {
        {U'あ', "a"},  {U'か', "ka"}, {U'し', "shi"}, {U'ち', "chi"}, {U'つ', "tsu"}, {U'ふ', "fu"},
        {U'じ', "ji"}, {U'ぢ', "ji"}, {U'づ', "zu"},  {U'を', "o"},   {U'ゐ', "i"},   {U'ゑ', "e"},
        {U'ん', "n"},  {U'ゔ', "vu"}, {U'ぁ', "a"},   {U'ぉ', "o"},   {U'や', "ya"},  {U'よ', "yo"},
        {U'わ', "wa"}, {U'ぽ', "po"}, {U'ぜ', "ze"},  {U'ひ', "hi"},  {U'る', "ru"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(t.contains(c.kana)) << static_cast<uint32_t>(c.kana);
        EXPECT_EQ(t.at(c.kana), c.romaji);
    }
    for (char32_t absent : {U'ゃ', U'ゅ', U'ょ', U'っ', U'ー', U'カ', U'ゎ'}) EXPECT_FALSE(t.contains(absent));
}

TEST(JapaneseKana, FoldAndContains) {
    EXPECT_EQ(fold_katakana(U'カ'), U'か');
    EXPECT_EQ(fold_katakana(U'ッ'), U'っ');
    EXPECT_EQ(fold_katakana(U'ヴ'), U'ゔ');
    EXPECT_EQ(fold_katakana(U'ァ'), U'ぁ');
    EXPECT_EQ(fold_katakana(0x30F6), 0x3096u);
    EXPECT_EQ(fold_katakana(0x30F7), 0x30F7u);
    EXPECT_EQ(fold_katakana(U'ー'), U'ー');
    EXPECT_EQ(fold_katakana(U'a'), U'a');
    EXPECT_TRUE(contains_kana("ラ"));
    EXPECT_TRUE(contains_kana("la\xE3\x82\x9F"));  // U+309F, inside the kana blocks
    EXPECT_TRUE(contains_kana("\xE3\x83\xBF"));    // U+30FF
    EXPECT_FALSE(contains_kana("la"));
    EXPECT_FALSE(contains_kana("\xE3\x90\x80"));  // U+3400 (a CJK ideograph)
    EXPECT_FALSE(contains_kana("\xE3\x81"));      // truncated sequence
    EXPECT_FALSE(contains_kana(""));
}

TEST(JapaneseKana, ToRomajiTable) {
    struct Case {
        std::string kana;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"きゃっ", {"kya", "cl"}},
        {"ガッコー", {"ga", "cl", "ko", "-"}},
        {"しゃ", {"sha"}},
        {"じょ", {"jo"}},
        {"ぢゃ", {"ja"}},
        {"ちゅ", {"chu"}},
        {"いゃ", {"ya"}},
        {"つゃ", {"tsya"}},
        {"ふぁ", {"fa"}},
        {"てぃ", {"ti"}},
        {"でぃ", {"di"}},
        {"ちぇ", {"che"}},
        {"ヴァ", {"va"}},
        {"うぃ", {"u", "i"}},  // a plain vowel is not merged
        {"あぁ", {"a", "a"}},
        {"ぅぃ", {"wi"}},
        {"つぁ", {"tsa"}},
        {"くぁ", {"ka"}},
        {"ゐぇ", {"e"}},
        {"ん", {"n"}},
        {"ゃ", {}},
        {"あx", {"a"}},
        {"かゎ", {"ka"}},
        {"さくら", {"sa", "ku", "ra"}},
        {"カタカナ", {"ka", "ta", "ka", "na"}},
        {"きっ\xFF"
         "て",
         {"ki", "cl", "te"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(kana_to_romaji_syllables(c.kana), c.pieces) << c.kana;
}

TEST(JapaneseRomaji, IsRomajiSyllableTable) {
    struct Case {
        std::string text;
        bool romaji;
    };
    const Case cases[] = {
        {" Ka ", true}, {"kya", true},  {"n", true},     {"nn", false}, {"la", false},
        {"tsu", true},  {"ti", true},   {"a", true},     {"chi", true}, {"shi", true},
        {"fu", true},   {"vu", true},   {"ka ", true},   {"ry", false}, {"ka\n", true},
        {"kaa", false}, {"", false},    {"a ka", false}, {"xa", false}, {"\xC2\xA0ja\xE3\x80\x80", true},
        {"cha", true},  {"cya", false}, {"KYA", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_romaji_syllable(c.text), c.romaji) << c.text;
}

TEST(JapaneseRomaji, EveryConsonantBeforeEveryVowel) {
    const std::vector<std::string> allowed = {"",   "k",  "g",  "s",  "z",  "t",  "d",  "n",  "h",  "b",
                                              "p",  "m",  "y",  "r",  "w",  "f",  "j",  "v",  "ch", "sh",
                                              "ts", "ky", "gy", "ny", "hy", "by", "py", "my", "ry"};
    const std::vector<std::string> refused = {"c",  "q",  "x",  "l",  "sy", "zy",  "ty",  "dy",  "jy",
                                              "cy", "ly", "dz", "kw", "gw", "tsy", "shy", "chy", "kk"};
    for (const char* vowel : {"a", "i", "u", "e", "o"}) {
        for (const std::string& part : allowed) EXPECT_TRUE(is_romaji_syllable(part + vowel)) << part + vowel;
        for (const std::string& part : refused) EXPECT_FALSE(is_romaji_syllable(part + vowel)) << part + vowel;
    }
}

TEST(JapaneseLyrics, YGlidesOfEveryRow) {
    struct Row {
        std::string kana, consonant;
    };
    const Row rows[] = {{"き", "ky"}, {"ぎ", "gy"}, {"し", "sh"}, {"じ", "j"},  {"ち", "ch"}, {"に", "ny"},
                        {"ひ", "hy"}, {"び", "by"}, {"ぴ", "py"}, {"み", "my"}, {"り", "ry"}};
    const std::pair<std::string, std::string> smalls[] = {{"ゃ", "a"}, {"ゅ", "u"}, {"ょ", "o"}};
    for (const Row& row : rows) {
        for (const auto& [small, vowel] : smalls) {
            const std::string kana = row.kana + small;
            const std::string romaji = row.consonant + vowel;
            const std::string sung = row.consonant + "/" + vowel + "/";
            EXPECT_EQ(kana_to_romaji_syllables(kana), std::vector<std::string>{romaji}) << kana;
            EXPECT_TRUE(is_romaji_syllable(romaji)) << romaji;
            EXPECT_EQ(render(japanese_lyric_syllables(kana)), sung) << kana;
            EXPECT_EQ(render(japanese_lyric_syllables(romaji)), sung) << romaji;
        }
    }
}

TEST(JapaneseLyrics, SyllablesTable) {
    struct Case {
        std::string text, syllables;
    };
    const Case cases[] = {
        {"きゃっ", "ky/a/ (stop)"},
        {"ガッコー", "g/a/ (stop) k/o/ (hold)"},
        {"ふぁ", "f/a/"},
        {"ん", "/N/"},
        {"nn", "/N/"},
        {"m", "/N/"},
        {"ka", "k/a/"},
        {"hi", "hy/i/"},
        {"ni", "ny/i/"},
        {"shi", "sh/i/"},
        {"tsu", "ts/u/"},
        {"fu", "f/u/"},
        {"la", "r/a/"},
        {"ja", "j/a/"},
        {"a ka", "k/a/"},
        {"a R", "/a/"},
        {"o n", "/N/"},
        {"xyz", "/a/"},
        {"kan", "/N/"},
        {"-", "(hold)"},
        {"cl", "(stop)"},
        {" - ", ""},  // only an exact "-" holds; the parser sees a rest
        {"sil", ""},
        {"R", ""},
        {"br", ""},
        {"", ""},
        {"ゃ", ""},
        {"さくら", "s/a/ k/u/ r/a/"},
        {"ひ", "hy/i/"},
        {"にゃ", "ny/a/"},
        {"ヴ", "v/u/"},
        {"ka\xE3\x83\xBC", "(hold)"},  // a kana text: the romaji letters are skipped
        {"\xF0\x9F\x98\x80", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(render(japanese_lyric_syllables(c.text)), c.syllables) << c.text;
}

TEST(JapaneseLyrics, LongTextsStayLinear) {
    std::string kana;
    for (int i = 0; i < 3000; ++i) kana += "きゃっー";
    const std::vector<SylItem> items = japanese_lyric_syllables(kana);
    EXPECT_EQ(items.size(), 9000u);
    std::string junk;
    for (int i = 0; i < 2000; ++i) junk += "\xFF\xE3\x82\xF0\x9F\x98\x80 a-";
    EXPECT_EQ(render(japanese_lyric_syllables(junk)), "/a/");
    EXPECT_FALSE(is_romaji_syllable(std::string(10000, 'a')));
}

// --- Language guesses and VOCALOID phonemes ---

TEST(LanguageGuess, LyricsTable) {
    struct Case {
        std::vector<std::string> lyrics;
        std::string language;
    };
    const Case cases[] = {
        {{"ka", "su", "ki", "la"}, "ja"},                                        // 3 of 4 = 0.75
        {{"ka", "su", "la"}, "en"},                                              // 2 of 3 is below 0.7
        {{"ka", "ka", "ka", "ka", "ka", "ka", "ka", "la", "la", "la"}, "en"},    // exactly 0.7
        {{"さ", "く", "ら"}, "ja"},                                              // all kana: nothing counted
        {{"R", "-", "br", "sil", "pau", "", "+", "+~", "+*", "cl", "r"}, "ja"},  // all rests
        {{}, "ja"},
        {{"a ka", "u ta"}, "ja"},  // two-part form, by the first token
        {{"- ka", "- ka"}, "ja"},
        {{"x ka", "x ta"}, "ja"},  // by the last token
        {{"x la", "x yo"}, "en"},  // 1 of 2
        {{"N ka", "E mo"}, "ja"},  // the first token in lower case
        {{"hello", "world", "ka"}, "en"},
        {{" Ka ", "\xC2\xA0shi", "tsu\xE3\x80\x80"}, "ja"},
        {{"SIL", "Pau", "ka"}, "en"},               // rests compare with case: "SIL" counts
        {{"さ", "hello", "ka", "ki", "ku"}, "ja"},  // kana skipped: 3 of 4
        {{"\xF0\x9F\x98\x80", "\xFF"}, "en"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& l : c.lyrics) label += "[" + l + "]";
        EXPECT_EQ(guess_lyrics_language(c.lyrics), c.language) << label;
        std::vector<std::string_view> refs(c.lyrics.begin(), c.lyrics.end());
        EXPECT_EQ(guess_lyric_refs_language(refs), c.language) << label;
    }
}

TEST(LanguageGuess, VocaloidSymbolsTable) {
    struct Case {
        std::vector<std::string> symbols;
        std::string language;
    };
    const Case cases[] = {
        {{"a", "k", "@"}, "en"},  // one each: equal counts
        {{"a", "M", "@"}, "ja"},
        {{}, "en"},
        {{"k", "s", "t"}, "en"},  // nothing decides
        {{"p\\", "N\\", "k'"}, "ja"},
        {{"M_0", "i_0", "V", "{"}, "en"},
        {{"M_0", "i_0", "4'", "V", "{"}, "ja"},
        {{"O:", "@r", "aU"}, "en"},
        {{"e", "i", "N"}, "en"},  // shared symbols count for neither
    };
    for (const Case& c : cases) EXPECT_EQ(guess_vocaloid_language(c.symbols), c.language);
}

TEST(VocaloidPhonemes, EnglishTable) {
    struct Case {
        std::string text, syllables;
    };
    const Case cases[] = {
        {"h @ l @U", "h/AH/ l/OW/"},
        {"f l aI", "fe+l/AY/"},
        {"e k s t r @", "/EH/k s+t+rr/AH/"},
        {"I@", "/IH/rr"},
        {"I@ r", "/IH/rr"},  // the spelled-out r alone
        {"e@ l", "/EH/rr+l"},
        {"Q@ @", "/AA/ rr/AH/"},  // the added "rr" may begin the next syllable
        {"3:r", "/ER/"},          // not an r-coloured pair: nothing added
        {"s", "/-/s"},
        {"- s", "/-/s"},  // a vowel-less syllable absorbs the hold
        {"-", "(hold)"},
        {"- - -", "(hold) (hold) (hold)"},
        {"- k @", "(hold) k/AH/"},
        {"- - s t", "/-/s+t"},
        {"- x", "(hold)"},
        {"x", ""},
        {"Q' x", ""},
        {"", ""},
        {"   ", ""},
        {"D @ T i:", "dh/AH/ th/IY/"},
        {"tS aI l dZ", "ch/AY/l+j"},
        {"s I N @r", "s/IH/ng /ER/"},  // "ng" may not begin a syllable
        {"h\\ aU", "h/AW/"},
        {"4 {", "r/AE/"},
        {"j u:", "y/UW/"},
        {"a", ""},  // a Japanese symbol only
        {"k\tO:\xE3\x80\x80l", "k/AO/l"},
        {"s @ m_0", "s/AH/"},  // m_0 is no English symbol
    };
    for (const Case& c : cases) EXPECT_EQ(render(vocaloid_phonemes_syllables(c.text, "en")), c.syllables) << c.text;
}

TEST(VocaloidPhonemes, JapaneseTable) {
    struct Case {
        std::string text, syllables;
    };
    const Case cases[] = {
        {"k a", "k/a/"},
        {"k M_0", "k/u/*"},
        {"s i_0", "s/i/*"},
        {"M_)", "/u/*"},
        {"N", "/N/"},
        {"N\\", "/N/"},
        {"n", "/N/"},
        {"J", "/N/"},
        {"N'", "/N/"},
        {"m'", "/N/"},
        {"n a", "n/a/"},
        {"J a", "ny/a/"},
        {"m' a", "my/a/"},
        {"s", "/N/s"},
        {"- k a", "(hold) k/a/"},
        {"- n", "(hold) /N/"},  // alone once the holds are read
        {"-", "(hold)"},
        {"- s", "(hold) /N/s"},  // "N" is a vowel: the hold stays
        {"k' a", "ky/a/"},
        {"p\\ M", "f/u/"},
        {"p\\' M", "f/u/"},
        {"ts M", "ts/u/"},
        {"4' o", "ry/o/"},
        {"C i", "hy/i/"},
        {"dZ a", "j/a/"},
        {"s a k M 4 a", "s/a/ k/u/ r/a/"},
        {"s a k M r a", "s/a/ k/u/ /a/"},  // "r" is no Japanese symbol
        {"4 a", "r/a/"},
        {"k a N", "k/a/ /N/"},
        {"k a t", "k/a/t"},
        {"x", ""},
        {"Q'", ""},
        {"@", ""},
        {"s t a", "s+t/a/"},  // Japanese keeps every consonant in the onset
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(vocaloid_phonemes_syllables(c.text, "ja")), c.syllables) << c.text;
        EXPECT_EQ(render(vocaloid_phonemes_syllables(c.text, "")), c.syllables) << c.text;
    }
}

TEST(VocaloidPhonemes, LongHoldRunsNeedNoRecursion) {
    // A .vsqx may hold a long run of "-": read in one pass, no deep call
    // chain and no re-joined text per symbol.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "- ";
    const std::vector<SylItem> holds = vocaloid_phonemes_syllables(text, "ja");
    ASSERT_EQ(holds.size(), 200000u);
    EXPECT_TRUE(
        std::all_of(holds.begin(), holds.end(), [](const SylItem& i) { return std::holds_alternative<Hold>(i); }));
    const std::vector<SylItem> absorbed = vocaloid_phonemes_syllables(text + "s", "en");
    EXPECT_EQ(render(absorbed), "/-/s");
    const std::vector<SylItem> then_sung = vocaloid_phonemes_syllables(text + "k a", "ja");
    ASSERT_EQ(then_sung.size(), 200001u);
    EXPECT_EQ(render(std::vector<SylItem>(then_sung.end() - 2, then_sung.end())), "(hold) k/a/");
}

TEST(SylItems, WithoutStopsAndCollect) {
    const Syllable ka{{"k"}, "a", {}, false};
    const std::vector<SylItem> items = {ka, Stop{}, Hold{}, Stop{}, ka};
    EXPECT_EQ(syl_items_without_stops(items), (std::vector<SylItem>{ka, Hold{}, ka}));
    EXPECT_EQ(syl_items_without_stops({}), std::vector<SylItem>{});
    EXPECT_EQ(collect_syl_items(items), items);
}

}  // namespace

// The index that lyrics are looked up in holds every word of the table with
// the same phones, and nothing else.
TEST(EnglishDictionary, TheLookupIndexAgreesWithTheTable) {
    warm_english_dictionary();
    const EnglishDictionary& d = english_dictionary();
    for (const auto& [word, phones] : d) {
        const std::optional<std::vector<std::string>> found = english_dictionary_phones(word);
        ASSERT_TRUE(found) << word;
        ASSERT_EQ(*found, phones) << word;
    }
    for (const char* missing : {"hello(2)", "", "zzzzqqq", "Hello", "hello "})
        EXPECT_FALSE(english_dictionary_phones(missing)) << missing;
}
