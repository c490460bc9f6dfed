// Consonant recipes, ARPAbet consonant names and the romaji parser.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "consonants.h"

namespace {

using Loci = std::array<double, 3>;

// Adds up the durations of a recipe's segments. The sum carries binary rounding, so it has to be
// compared with a tolerance.
double total_dur(const std::vector<ConsonantSegment>& segs) {
    double sum = 0;
    for (const ConsonantSegment& s : segs) sum += s.dur;
    return sum;
}

TEST(ConsonantRecipes, HasExactlyTheEngineNames) {
    const std::set<std::string> expected = {"p",  "b",  "t",  "d",  "k",  "g",  "s",  "z",  "sh", "zh", "f",  "fe",
                                            "v",  "th", "dh", "h",  "hy", "ch", "j",  "ts", "m",  "n",  "ny", "ng",
                                            "r",  "rr", "l",  "w",  "y",  "ky", "gy", "by", "py", "my", "ry"};
    std::set<std::string> keys;
    for (const auto& [name, segs] : consonant_recipes()) {
        keys.insert(name);
        EXPECT_FALSE(segs.empty()) << name;
    }
    // Comparing whole sets catches both a missing recipe and an extra one, so adding a consonant
    // means adding its name to the list above.
    EXPECT_EQ(keys, expected);
    // Equal addresses show that the accessor hands out one shared table and does not build a new
    // one per call. The other tests rely on this when they keep references into it.
    EXPECT_EQ(&consonant_recipes(), &consonant_recipes());
    EXPECT_EQ(build_consonant_recipes(), consonant_recipes());
}

TEST(ConsonantRecipes, SegmentCountsAndDurationsTable) {
    struct Case {
        std::string name;
        size_t segments;
        double dur;
    };
    // The totals can be checked by hand: p is 0.04 + 0.012 + 0.03 = 0.082 with three segments. The
    // palatalised names add one glide of 0.035 to their base, so ky has 3 + 1 = 4 segments and
    // lasts 0.085 + 0.035 = 0.12.
    const Case cases[] = {
        {"p", 3, 0.082}, {"b", 2, 0.047}, {"t", 3, 0.069}, {"d", 2, 0.042}, {"k", 3, 0.085},
        {"g", 2, 0.042}, {"s", 1, 0.085}, {"z", 2, 0.075}, {"ch", 2, 0.105}, {"j", 2, 0.085},
        {"ts", 2, 0.1},  {"h", 1, 0.065}, {"hy", 1, 0.07}, {"ny", 1, 0.055}, {"ky", 4, 0.12},
        {"gy", 3, 0.077}, {"by", 3, 0.082}, {"py", 4, 0.117}, {"my", 2, 0.1}, {"ry", 2, 0.057},
        {"rr", 1, 0.06}, {"r", 1, 0.022}, {"y", 1, 0.05},
    };
    const ConsonantRecipes& r = consonant_recipes();
    for (const Case& c : cases) {
        // Stops the test on a missing name, because at() would throw otherwise.
        ASSERT_TRUE(r.contains(c.name)) << c.name;
        EXPECT_EQ(r.at(c.name).size(), c.segments) << c.name;
        EXPECT_NEAR(total_dur(r.at(c.name)), c.dur, 1e-12) << c.name;
    }
}

TEST(ConsonantRecipes, StopsAreBuiltByStopRecipe) {
    const ConsonantRecipes& r = consonant_recipes();
    const std::vector<ConsonantSegment>& p = r.at("p");
    const Loci labial{250, 850, 2200};
    // Closure, burst, aspiration.
    EXPECT_EQ(p[0], (ConsonantSegment{labial, std::nullopt, 0.04, 0, 0, 0, false}));
    EXPECT_EQ(p[1], (ConsonantSegment{labial, NoiseBand{1200, 2000, 0.13}, 0.012, 0, 0.35, 0, true}));
    EXPECT_EQ(p[2], (ConsonantSegment{std::nullopt, std::nullopt, 0.03, 0, 0.35, 0, false}));
    const std::vector<ConsonantSegment>& b = r.at("b");
    // b has only a closure and a burst, which add up to 0.035 + 0.012 = 0.047. Unlike in p, no
    // aspiration segment follows.
    EXPECT_EQ(b[0], (ConsonantSegment{labial, std::nullopt, 0.035, 0.22, 0, 0, false}));
    EXPECT_EQ(b[1], (ConsonantSegment{labial, NoiseBand{1200, 2000, 0.06}, 0.012, 0.3, 0, 0, true}));
    // The first argument is the closure time, the next three describe the burst noise and the
    // fifth is the aspiration time. For t the result lasts 0.035 + 0.012 + 0.022 = 0.069, the
    // burst length being added by the function itself. For d the aspiration is 0, so only two
    // segments come out.
    EXPECT_EQ(stop_recipe(0.03, 4000, 3000, 0.05, 0, true, Loci{280, 1700, 2600}), r.at("d"));
    EXPECT_EQ(stop_recipe(0.035, 4200, 3000, 0.11, 0.022, false, Loci{280, 1700, 2600}), r.at("t"));
    // A negative aspiration duration adds no segment.
    EXPECT_EQ(stop_recipe(0.03, 1, 1, 1, -0.5, false, labial).size(), 2u);
    // The velar bursts take their centre from the vowel.
    EXPECT_EQ(r.at("k")[1].noise->centre, 0.0);
    EXPECT_EQ(r.at("g")[1].noise->centre, 0.0);
    EXPECT_EQ(r.at("k")[1].noise->bandwidth, 1200.0);
}

TEST(ConsonantRecipes, DirectEntriesSample) {
    const ConsonantRecipes& r = consonant_recipes();
    const Loci alveolar{280, 1700, 2600};
    // z starts with 0.015 without noise and then runs 0.06 with it, both at the same loci.
    EXPECT_EQ(r.at("z")[0], (ConsonantSegment{alveolar, std::nullopt, 0.015, 0.3, 0, 0, false}));
    EXPECT_EQ(r.at("z")[1], (ConsonantSegment{alveolar, NoiseBand{6000, 3500, 0.11}, 0.06, 0.45, 0, 0, false}));
    EXPECT_EQ(r.at("fe")[0], (ConsonantSegment{Loci{250, 850, 2200}, NoiseBand{4500, 6000, 0.2}, 0.09, 0, 0.1, 0, false}));
    // h has neither loci nor a noise band, so readers of a segment must check both optionals
    // before opening them.
    EXPECT_EQ(r.at("h")[0], (ConsonantSegment{std::nullopt, std::nullopt, 0.065, 0, 0.45, 0, false}));
    EXPECT_EQ(r.at("hy")[0],
              (ConsonantSegment{Loci{280, 2100, 2900}, NoiseBand{3800, 2500, 0.18}, 0.07, 0, 0.2, 0, false}));
    EXPECT_EQ(r.at("ng")[0], (ConsonantSegment{Loci{260, 1900, 2300}, std::nullopt, 0.06, 0.35, 0, 1.0, false}));
    EXPECT_EQ(r.at("w")[0], (ConsonantSegment{Loci{310, 700, 2250}, std::nullopt, 0.065, 0.8, 0, 0, false}));
    for (const char* nasal : {"m", "n", "ny", "ng"}) EXPECT_EQ(r.at(nasal)[0].nasal, 1.0) << nasal;
}

TEST(ConsonantRecipes, PalatalisedEntriesAreBasePlusGlide) {
    const ConsonantRecipes& r = consonant_recipes();
    const ConsonantSegment glide{Loci{280, 2200, 2950}, std::nullopt, 0.035, 0.85, 0, 0, false};
    for (const char* base : {"k", "g", "b", "p", "m", "r"}) {
        // The expected recipe starts as a copy of the base entry in the table, so a change to a
        // base consonant must show up in its palatalised form too. The glide has to come last,
        // since vectors compare in order.
        std::vector<ConsonantSegment> expected = r.at(base);
        expected.push_back(glide);
        EXPECT_EQ(r.at(std::string(base) + "y"), expected) << base;
    }
}

TEST(ConsonantRecipes, LociAreTheThirteenPlaces) {
    // The tube renderer has one tract shape per distinct locus.
    const std::set<Loci> expected = {
        {250, 850, 2200},  {280, 1700, 2600}, {280, 1900, 2300}, {280, 2100, 2900}, {260, 1000, 2200},
        {260, 1600, 2600}, {260, 2000, 2800}, {260, 1900, 2300}, {300, 1500, 2300}, {320, 1200, 1650},
        {360, 1000, 2600}, {310, 700, 2250},  {280, 2200, 2950},
    };
    std::set<Loci> loci;
    // Segments without loci, such as h and the aspiration of p, add nothing. The set merges only
    // triples that are exactly equal, so altering a single value in one recipe creates a further
    // place and fails the comparison. A new place has to be added to the list above as well.
    for (const auto& [name, segs] : consonant_recipes())
        for (const ConsonantSegment& s : segs)
            if (s.loci) loci.insert(*s.loci);
    EXPECT_EQ(loci, expected);
}

TEST(ArpabetConsonants, NameTable) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // Names must match exactly: lower case, a trailing space and a stress digit as in HH0 are all
    // refused. Two results are easy to get wrong, because F maps to fe and R to rr, while f and r
    // are separate recipes.
    const Case cases[] = {
        {"B", "b"},   {"D", "d"},   {"F", "fe"},  {"G", "g"},   {"K", "k"},   {"L", "l"},   {"M", "m"},
        {"N", "n"},   {"P", "p"},   {"R", "rr"},  {"SH", "sh"}, {"CH", "ch"}, {"S", "s"},   {"T", "t"},
        {"V", "v"},   {"W", "w"},   {"Y", "y"},   {"Z", "z"},   {"NG", "ng"}, {"HH", "h"},  {"TH", "th"},
        {"DH", "dh"}, {"ZH", "zh"}, {"JH", "j"},  {"ng", std::nullopt},       {"r", std::nullopt},
        {"AA", std::nullopt},       {"", std::nullopt},         {"X", std::nullopt},
        {"B ", std::nullopt},       {"HH0", std::nullopt},      {"DX", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(arpabet_consonant_name(c.in), c.out) << c.in;
}

TEST(ArpabetConsonants, KnownConsonantTable) {
    struct Case {
        std::string in;
        bool known;
    };
    // A name counts as known when it is either an ARPAbet consonant or a recipe name. R passes as
    // the first and r as the second, while KY and Ky are neither, since case is not folded.
    const Case cases[] = {
        {"NG", true}, {"ng", true}, {"R", true},  {"r", true},   {"F", true},  {"f", true}, {"ky", true},
        {"HH", true}, {"h", true},  {"X", false}, {"", false},   {"AA", false}, {"q", false}, {"KY", false},
        {"a", false}, {"fe", true}, {"l", true},  {"Ky", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_known_consonant(c.in), c.known) << c.in;
}

TEST(Romaji, ConsonantNameTable) {
    struct Case {
        std::string part;
        std::optional<std::string> name;  // "" = no consonant
    };
    // An empty string and nullopt mean different things here: an empty part is a valid syllable
    // start without a consonant, while nullopt marks letters that have no mapping. Several
    // spellings share one sound, so sy gives sh, and zy, jy and dy all give j.
    const Case cases[] = {
        {"", ""},      {"k", "k"},    {"b", "b"},    {"f", "f"},    {"v", "v"},    {"y", "y"},
        {"l", "r"},    {"ch", "ch"},  {"sh", "sh"},  {"ts", "ts"},  {"ky", "ky"},  {"by", "by"},
        {"sy", "sh"},  {"zy", "j"},   {"jy", "j"},   {"dy", "j"},   {"ty", "ch"},  {"cy", "ch"},
        {"ly", "ry"},  {"dz", "z"},   {"kw", "k"},   {"gw", "g"},   {"c", std::nullopt},
        {"q", std::nullopt},          {"x", std::nullopt},          {"a", std::nullopt},
        {"kk", std::nullopt},         {"tsy", std::nullopt},        {"K", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(romaji_consonant_name(c.part), c.name) << c.part;
}

TEST(Romaji, VowelChars) {
    // Only the five lower-case ASCII vowels count. Capitals are refused, so text has to be
    // lower-cased before this check, and the kana U+3042 is not a vowel here either.
    for (char32_t c : {U'a', U'i', U'u', U'e', U'o'}) EXPECT_TRUE(is_vowel_char(c));
    for (char32_t c : {U'A', U'y', U'n', U'-', char32_t{0x3042}}) EXPECT_FALSE(is_vowel_char(c));
}

TEST(Romaji, ParseSyllableTable) {
    struct Case {
        std::string text;
        std::optional<RomajiSyllable> out;
    };
    // Builds an expected syllable. A nullopt consonant inside it means a bare vowel or N, which
    // differs from a nullopt result, meaning that the text holds no syllable at all.
    auto syl = [](std::optional<std::string> c, std::string v) { return RomajiSyllable{std::move(c), std::move(v)}; };
    // Separators matter: "a ka" and "a-ka" give k and a, but "aka" in one piece gives a bare a.
    // Before i, h and n become hy and ny while t stays t. Case and outer spaces are ignored.
    // Unmapped letters still yield a vowel, as xa does, whereas rest words such as sil and text
    // without letters such as 123 yield nothing.
    const Case cases[] = {
        {"ka", syl("k", "a")},
        {"hi", syl("hy", "i")},
        {"ni", syl("ny", "i")},
        {"shi", syl("sh", "i")},
        {"tsu", syl("ts", "u")},
        {"fu", syl("f", "u")},
        {"la", syl("r", "a")},
        {"ja", syl("j", "a")},
        {"ti", syl("t", "i")},
        {"kya", syl("ky", "a")},
        {"a", syl(std::nullopt, "a")},
        {" Ka ", syl("k", "a")},
        {"KA", syl("k", "a")},
        {"a ka", syl("k", "a")},
        {"a R", syl(std::nullopt, "a")},
        {"o n", syl(std::nullopt, "N")},
        {"n x", syl(std::nullopt, "N")},
        {"ik x", syl(std::nullopt, "a")},
        {"a-ka", syl("k", "a")},
        {"a\xE3\x80\x80ka", syl("k", "a")},
        {"n", syl(std::nullopt, "N")},
        {"nn", syl(std::nullopt, "N")},
        {"m", syl(std::nullopt, "N")},
        {"xyz", syl(std::nullopt, "a")},
        {"kan", syl(std::nullopt, "N")},
        {"lwa", syl("l", "a")},          // unmapped pair: its first letter as written
        {"xa", syl(std::nullopt, "a")},  // no mapping at all
        {"aka", syl(std::nullopt, "a")},
        {"k4a", syl("k", "a")},          // non-letters dropped
        {"sil", std::nullopt},
        {"pau", std::nullopt},
        {"br", std::nullopt},
        {"R", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"123", std::nullopt},
        {"\xF0\x9F\x98\x80", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_romaji_syllable(c.text), c.out) << c.text;
}

}  // namespace
