// Consonant recipes, ARPAbet consonant names and the romaji parser.
#include "phonetics/consonants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Loci = std::array<double, 3>;

// Sums the lengths of a recipe's segments in seconds. The result is a floating-point sum, so the
// durations table compares it with a 1e-12 tolerance rather than for equality.
double total_dur(const std::vector<ConsonantSegment>& segs) {
    double sum = 0;
    for (const ConsonantSegment& s : segs) sum += s.dur;
    return sum;
}

// An empty list joins to nullopt, not to an empty string, and splitting nullopt or pure white
// space gives an empty list, so "no consonant" survives a round trip. Runs of separators collapse:
// space, tab and the ideographic space U+3000 all divide names, and leading or trailing ones add
// no empty entry.
TEST(ConsonantNameText, JoinAndSplit) {
    EXPECT_EQ(join_consonant_names({}), std::nullopt);
    EXPECT_EQ(join_consonant_names({"s"}), "s");
    EXPECT_EQ(join_consonant_names({"s", "t", "rr"}), "s t rr");
    EXPECT_TRUE(split_consonant_names(std::nullopt).empty());
    EXPECT_TRUE(split_consonant_names(std::string(" \t ")).empty());
    EXPECT_EQ(split_consonant_names(std::string(" s\t t\u3000rr ")), (std::vector<std::string>{"s", "t", "rr"}));
    EXPECT_EQ(split_consonant_names(join_consonant_names({"k", "w"})), (std::vector<std::string>{"k", "w"}));
}

TEST(ConsonantRecipes, HasExactlyTheEngineNames) {
    // The comparison is for the exact set, so adding, renaming or removing a recipe fails here
    // until this list is changed as well.
    const std::set<std::string> expected = {"p", "b",  "t",  "d", "k",  "g",  "s",  "z",  "sh", "zh", "f",  "fe",
                                            "v", "th", "dh", "h", "hy", "ch", "j",  "ts", "m",  "n",  "ny", "ng",
                                            "r", "rr", "l",  "w", "y",  "ky", "gy", "by", "py", "my", "ry"};
    std::set<std::string> keys;
    for (const auto& [name, segs] : consonant_recipes()) {
        keys.insert(name);
        EXPECT_FALSE(segs.empty()) << name;
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(&consonant_recipes(), &consonant_recipes());  // built once
}

// Pins the segment count and total length of a sample of the recipes. The totals feed the timing
// tests below: "t" at 0.069 s and "s" at 0.085 s are the figures that the squeeze and coda
// examples start from.
TEST(ConsonantRecipes, SegmentCountsAndDurationsTable) {
    struct Case {
        std::string name;
        size_t segments;
        double dur;
    };
    const Case cases[] = {
        {"p", 3, 0.082}, {"b", 2, 0.047},  {"t", 3, 0.069},  {"d", 2, 0.042},  {"k", 3, 0.085},  {"g", 2, 0.042},
        {"s", 1, 0.085}, {"z", 2, 0.075},  {"ch", 2, 0.105}, {"j", 2, 0.085},  {"ts", 2, 0.1},   {"h", 1, 0.065},
        {"hy", 1, 0.07}, {"ny", 1, 0.055}, {"ky", 4, 0.12},  {"gy", 3, 0.077}, {"by", 3, 0.082}, {"py", 4, 0.117},
        {"my", 2, 0.1},  {"ry", 2, 0.057}, {"rr", 1, 0.06},  {"r", 1, 0.022},  {"y", 1, 0.05},
    };
    const ConsonantRecipes& r = consonant_recipes();
    for (const Case& c : cases) {
        // ASSERT rather than EXPECT, because the at() calls below would throw on a missing name.
        ASSERT_TRUE(r.contains(c.name)) << c.name;
        EXPECT_EQ(r.at(c.name).size(), c.segments) << c.name;
        EXPECT_NEAR(total_dur(r.at(c.name)), c.dur, 1e-12) << c.name;
    }
}

// The segment initialisers read in the order loci, noise, dur, voicing, aspiration, nasal, burst.
// A voiceless stop such as "p" has three segments with a silent closure; a voiced one such as "b"
// has two, keeps voicing in both and has no aspiration segment.
TEST(ConsonantRecipes, StopsAreBuiltByStopRecipe) {
    const ConsonantRecipes& r = consonant_recipes();
    const std::vector<ConsonantSegment>& p = r.at("p");
    const Loci labial{250, 850, 2200};
    // Closure, burst, aspiration.
    EXPECT_EQ(p[0], (ConsonantSegment{labial, std::nullopt, 0.04, 0, 0, 0, false}));
    EXPECT_EQ(p[1], (ConsonantSegment{labial, NoiseBand{1200, 2000, 0.13}, 0.012, 0, 0.35, 0, true}));
    EXPECT_EQ(p[2], (ConsonantSegment{std::nullopt, std::nullopt, 0.03, 0, 0.35, 0, false}));
    const std::vector<ConsonantSegment>& b = r.at("b");
    EXPECT_EQ(b[0], (ConsonantSegment{labial, std::nullopt, 0.035, 0.22, 0, 0, false}));
    EXPECT_EQ(b[1], (ConsonantSegment{labial, NoiseBand{1200, 2000, 0.06}, 0.012, 0.3, 0, 0, true}));
    // Rebuilds two recipes from raw arguments: closure length, the three noise-band numbers,
    // aspiration length, voiced flag, loci. With aspiration 0, "d" comes to 0.03 + 0.012 = 0.042 s
    // in two segments; "t" gets a third one and comes to 0.035 + 0.012 + 0.022 = 0.069 s.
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
    // "z" starts with a 0.015 s voiced lead-in without noise, followed by 0.06 s of voiced noise
    // at the same loci, which gives the 0.075 s in the durations table.
    EXPECT_EQ(r.at("z")[0], (ConsonantSegment{alveolar, std::nullopt, 0.015, 0.3, 0, 0, false}));
    EXPECT_EQ(r.at("z")[1], (ConsonantSegment{alveolar, NoiseBand{6000, 3500, 0.11}, 0.06, 0.45, 0, 0, false}));
    EXPECT_EQ(r.at("fe")[0],
              (ConsonantSegment{Loci{250, 850, 2200}, NoiseBand{4500, 6000, 0.2}, 0.09, 0, 0.1, 0, false}));
    // "h" has neither loci nor a noise band, just aspiration. Code that reads a segment must
    // therefore check both optionals before using them.
    EXPECT_EQ(r.at("h")[0], (ConsonantSegment{std::nullopt, std::nullopt, 0.065, 0, 0.45, 0, false}));
    EXPECT_EQ(r.at("hy")[0],
              (ConsonantSegment{Loci{280, 2100, 2900}, NoiseBand{3800, 2500, 0.18}, 0.07, 0, 0.2, 0, false}));
    EXPECT_EQ(r.at("ng")[0], (ConsonantSegment{Loci{260, 1900, 2300}, std::nullopt, 0.06, 0.35, 0, 1.0, false}));
    EXPECT_EQ(r.at("w")[0], (ConsonantSegment{Loci{310, 700, 2250}, std::nullopt, 0.065, 0.8, 0, 0, false}));
    for (const char* nasal : {"m", "n", "ny", "ng"}) EXPECT_EQ(r.at(nasal)[0].nasal, 1.0) << nasal;
}

// The glide is appended to an unchanged copy of the base, so a change to "k" has to show up in
// "ky" too. For example "k" has 3 segments and 0.085 s, which makes "ky" 4 segments and 0.085 +
// 0.035 = 0.12 s. "hy" and "ny" are absent from the loop because they are single-segment recipes
// of their own.
TEST(ConsonantRecipes, PalatalisedEntriesAreBasePlusGlide) {
    const ConsonantRecipes& r = consonant_recipes();
    // This glide lasts 0.035 s, shorter than the 0.05 s of the standalone "y" recipe.
    const ConsonantSegment glide{Loci{280, 2200, 2950}, std::nullopt, 0.035, 0.85, 0, 0, false};
    for (const char* base : {"k", "g", "b", "p", "m", "r"}) {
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
    // Collecting into a set removes repeats, and segments without loci, such as the aspiration of
    // "p", are skipped. The match is exact on all three doubles, so nudging one formant in one
    // recipe counts as a new place and fails the test.
    for (const auto& [name, segs] : consonant_recipes())
        for (const ConsonantSegment& s : segs)
            if (s.loci) loci.insert(*s.loci);
    EXPECT_EQ(loci, expected);
}

// Matching is exact and case-sensitive: a trailing space, a stress digit or a lower-case engine
// name gives nullopt. The result is not always the lower-cased input: "F" becomes "fe", "R"
// becomes "rr", "HH" becomes "h" and "JH" becomes "j".
TEST(ArpabetConsonants, NameTable) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"B", "b"},
        {"D", "d"},
        {"F", "fe"},
        {"G", "g"},
        {"K", "k"},
        {"L", "l"},
        {"M", "m"},
        {"N", "n"},
        {"P", "p"},
        {"R", "rr"},
        {"SH", "sh"},
        {"CH", "ch"},
        {"S", "s"},
        {"T", "t"},
        {"V", "v"},
        {"W", "w"},
        {"Y", "y"},
        {"Z", "z"},
        {"NG", "ng"},
        {"HH", "h"},
        {"TH", "th"},
        {"DH", "dh"},
        {"ZH", "zh"},
        {"JH", "j"},
        {"ng", std::nullopt},
        {"r", std::nullopt},
        {"AA", std::nullopt},
        {"", std::nullopt},
        {"X", std::nullopt},
        {"B ", std::nullopt},
        {"HH0", std::nullopt},
        {"DX", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(arpabet_consonant_name(c.in), c.out) << c.in;
}

// A name is known if it is either an engine recipe name or an ARPAbet consonant, both
// case-sensitive. "ky" passes as an engine name and "HH" as ARPAbet, while "KY" and "Ky" belong to
// neither set and fail.
TEST(ArpabetConsonants, KnownConsonantTable) {
    struct Case {
        std::string in;
        bool known;
    };
    const Case cases[] = {
        {"NG", true}, {"ng", true},  {"R", true},  {"r", true},  {"F", true}, {"f", true},
        {"ky", true}, {"HH", true},  {"h", true},  {"X", false}, {"", false}, {"AA", false},
        {"q", false}, {"KY", false}, {"a", false}, {"fe", true}, {"l", true}, {"Ky", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_known_consonant(c.in), c.known) << c.in;
}

// The result has three outcomes: a recipe name, an empty string for a syllable without a
// consonant, and nullopt for letters that have no mapping. Callers must not treat the last two
// alike. Several spellings share one result: "sy" gives "sh", "zy", "jy" and "dy" give "j", and
// "kw" loses its glide and gives "k".
TEST(Romaji, ConsonantNameTable) {
    struct Case {
        std::string part;
        std::optional<std::string> name;  // "" = no consonant
    };
    const Case cases[] = {
        {"", ""},
        {"b", "b"},
        {"d", "d"},
        {"f", "f"},
        {"g", "g"},
        {"h", "h"},
        {"j", "j"},
        {"k", "k"},
        {"m", "m"},
        {"n", "n"},
        {"p", "p"},
        {"r", "r"},
        {"s", "s"},
        {"t", "t"},
        {"v", "v"},
        {"w", "w"},
        {"y", "y"},
        {"z", "z"},
        {"l", "r"},
        {"ch", "ch"},
        {"sh", "sh"},
        {"ts", "ts"},
        {"ky", "ky"},
        {"gy", "gy"},
        {"ny", "ny"},
        {"hy", "hy"},
        {"my", "my"},
        {"ry", "ry"},
        {"py", "py"},
        {"by", "by"},
        {"sy", "sh"},
        {"zy", "j"},
        {"jy", "j"},
        {"dy", "j"},
        {"ty", "ch"},
        {"cy", "ch"},
        {"ly", "ry"},
        {"dz", "z"},
        {"kw", "k"},
        {"gw", "g"},
        {"c", std::nullopt},
        {"q", std::nullopt},
        {"x", std::nullopt},
        {"a", std::nullopt},
        {"kk", std::nullopt},
        {"tsy", std::nullopt},
        {"K", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(romaji_consonant_name(c.part), c.name) << c.part;
}

// Takes one code point and accepts just the five lower-case letters. Upper case is refused, so
// text has to be lower-cased before this check, and the hiragana letter U+3042 does not count as a
// vowel either.
TEST(Romaji, VowelChars) {
    for (char32_t c : {U'a', U'i', U'u', U'e', U'o'}) EXPECT_TRUE(is_vowel_char(c));
    for (char32_t c : {U'A', U'y', U'n', U'-', char32_t{0x3042}}) EXPECT_FALSE(is_vowel_char(c));
}

// Two kinds of "nothing" must stay apart: nullopt means that the text holds no syllable, as for
// "sil", "pau" or "-", whereas a syllable with a null consonant is still sung on its vowel. Lone
// nasals such as "n" or "m" give the vowel "N" with no consonant.
TEST(Romaji, ParseSyllableTable) {
    struct Case {
        std::string text;
        std::optional<RomajiSyllable> out;
    };
    // Passing nullopt as the first argument builds a syllable that starts directly on its vowel.
    auto syl = [](std::optional<std::string> c, std::string v) { return RomajiSyllable{std::move(c), std::move(v)}; };
    // Before "i", "h" and "n" turn into the palatal "hy" and "ny", but "t" stays "t". Case and
    // outer spaces do not matter. "la" goes through the romaji mapping and gives "r", whereas the
    // fallback for "lwa" keeps the letter "l".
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
        {"k4a", syl("k", "a")},  // non-letters dropped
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

// --- Consonant events ---

EngineNote note_at(double start, double dur, std::optional<std::string> consonant = std::nullopt,
                   std::optional<std::string> coda = std::nullopt) {
    // Times are in seconds. The adjustment lists keep their defaults, so a test that needs length
    // or strength factors sets onset_adj or coda_adj afterwards.
    EngineNote n;
    n.start = start;
    n.dur = dur;
    n.vowel = "a";
    n.consonant = std::move(consonant);
    n.coda = std::move(coda);
    return n;
}

// name start end note coda
struct Placed {
    std::string name;
    double start, end;
    // Index into the input notes, not into the event list. One note can own both onset and coda
    // events, which the coda flag tells apart.
    size_t note;
    bool coda;
};

// Compares events in the order returned, so sorting is checked along with the times. The size
// ASSERT leaves just this helper, which protects the indexing below it and still lets the calling
// loop go on to its next case.
void expect_placed(const std::vector<ConsonantEvent>& events, const std::vector<Placed>& expected,
                   const std::string& label) {
    ASSERT_EQ(events.size(), expected.size()) << label;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, expected[i].name) << label << " #" << i;
        EXPECT_NEAR(events[i].start, expected[i].start, 1e-12) << label << " #" << i;
        EXPECT_NEAR(events[i].end, expected[i].end, 1e-12) << label << " #" << i;
        EXPECT_EQ(events[i].note, expected[i].note) << label << " #" << i;
        EXPECT_EQ(events[i].coda, expected[i].coda) << label << " #" << i;
    }
}

TEST(ConsonantEvents, WorkedTimingsTable) {
    struct Case {
        std::string label;
        std::vector<EngineNote> notes;
        std::vector<Placed> events;
    };
    // Scale for a coda that may fill 45 % of its note: a 0.1 s note leaves 0.045 s for the 0.085 s
    // "s", so the coda runs from 0.055 to 0.1 s.
    const double last_s = 0.045 / 0.085;
    // Unclipped start of the onset "t s" on a note at 0.05 s. The recipes add up to 0.154 s, or
    // 0.0539 s at the 0.35 limit, so t0 is -0.0039. The closure then ends at 0.00835 and the burst
    // at 0.01255, both before g = 0.02, so neither yields an event. The aspiration ends at 0.02025
    // and keeps its last 0.00025 s.
    const double t0 = 0.05 - (0.035 + 0.012 + 0.022 + 0.085) * 0.35;
    const Case cases[] = {
        {"onset ends on the beat", {note_at(0.5, 1.0, "s")}, {{"s", 0.415, 0.5, 0, false}}},
        {"onset squeezed to 0.35 and clipped at 0", {note_at(0.02, 1.0, "s")}, {{"s", 0.0, 0.02, 0, false}}},
        {"coda ends the note",
         {note_at(1.0, 0.5, std::nullopt, "t"), note_at(1.5, 0.5)},
         {{"t", 1.431, 1.466, 0, true}, {"t", 1.466, 1.478, 0, true}, {"t", 1.478, 1.5, 0, true}}},
        {"coda gives way to the next onset",
         {note_at(0.0, 0.5, std::nullopt, "t"), note_at(0.5, 0.5, "s")},
         {{"t", 0.346, 0.381, 0, true},
          {"t", 0.381, 0.393, 0, true},
          {"t", 0.393, 0.415, 0, true},
          {"s", 0.415, 0.5, 1, false}}},
        {"coda of a short last note compressed",
         {note_at(0.0, 0.1, std::nullopt, "s")},
         {{"s", 0.1 - 0.085 * last_s, 0.1, 0, true}}},
        {"onset reaches back to 40 % of the previous note",
         {note_at(0.0, 0.1), note_at(0.1, 1.0, "s")},
         {{"s", 0.04, 0.1, 1, false}}},  // g = 0.04, K = 0.06 / 0.085
        {"palatalised onset",
         {note_at(1.0, 1.0, "ky")},
         {{"k", 0.88, 0.918, 0, false},
          {"k", 0.918, 0.93, 0, false},
          {"k", 0.93, 0.965, 0, false},
          {"y", 0.965, 1.0, 0, false}}},
        {"hy is its own consonant", {note_at(1.0, 1.0, "hy")}, {{"hy", 0.93, 1.0, 0, false}}},
        {"ARPAbet names map", {note_at(1.0, 1.0, "F")}, {{"fe", 0.91, 1.0, 0, false}}},
        {"no recipe, no event", {note_at(1.0, 1.0, "q x")}, {}},
        {"white space only", {note_at(1.0, 1.0, " \xE3\x80\x80\t", "\xC2\xA0")}, {}},
        {"zero-length note gets no coda", {note_at(1.0, 0.0, std::nullopt, "s")}, {}},
        {"negative-length note gets no coda", {note_at(1.0, -1.0, std::nullopt, "s")}, {}},
        {"onset squeezed and clipped at the earliest start",
         {note_at(0.0, 0.05), note_at(0.05, 1.0, "t s")},
         // g = 0.02, K = 0.35; the closure and burst of "t" fall before g.
         {{"t", 0.02, t0 + 0.35 * 0.035 + 0.35 * 0.012 + 0.35 * 0.022, 1, false},
          {"s", t0 + 0.35 * 0.035 + 0.35 * 0.012 + 0.35 * 0.022, 0.05, 1, false}}},
    };
    for (const Case& c : cases) expect_placed(plan_consonant_events(c.notes), c.events, c.label);
}

TEST(ConsonantEvents, SharedRoomFollowsTheDurations) {
    // The previous note's coda reserves part of the onset's reach.
    const std::vector<EngineNote> notes = {note_at(0.0, 0.5, std::nullopt, "t"), note_at(0.5, 0.5, "s")};
    // The coda fits its note, so its full recipe length is reported: 0.035 + 0.012 + 0.022. A note
    // without a coda reports exactly 0, and the result is indexed like the notes.
    EXPECT_NEAR(coda_durations(notes)[0], 0.069, 1e-12);
    EXPECT_EQ(coda_durations(notes)[1], 0.0);
    // A squeezed onset shows where g lies: move the second note close.
    const std::vector<EngineNote> tight = {note_at(0.0, 0.5, std::nullopt, "t"), note_at(0.36, 0.5, "s")};
    const auto events = plan_consonant_events(tight);
    // Onset and coda events share one list sorted by start, so the onset has to be searched for by
    // its flag.
    const auto onset = std::find_if(events.begin(), events.end(), [](const ConsonantEvent& e) { return !e.coda; });
    ASSERT_NE(onset, events.end());
    // share = 0.6 x 0.085 / (0.069 + 0.085) = 0.3312, g = 0.5 x (1 - share) = 0.3344 s
    EXPECT_NEAR(onset->start, 0.3344, 5e-5);  // squeezed to 0.35, then cut at g
    EXPECT_NEAR(onset->end, 0.36, 1e-12);
}

TEST(ConsonantEvents, EventCarriesTheSegment) {
    const auto events = plan_consonant_events({note_at(0.5, 1.0, "s")});
    ASSERT_EQ(events.size(), 1u);
    const ConsonantEvent& e = events[0];
    EXPECT_EQ(e.loci, (Loci{280, 1700, 2600}));
    EXPECT_EQ(e.noise, (NoiseBand{6500, 3500, 0.2}));
    // dur holds the segment's own length, while end - start is the time really given to it. The
    // two differ once an onset is squeezed or clipped: the note at 0.02 s below has dur 0.085 but
    // lasts 0.02 s.
    EXPECT_EQ(e.dur, 0.085);
    EXPECT_EQ(e.voicing, 0.0);
    EXPECT_EQ(e.aspiration, 0.0);
    EXPECT_EQ(e.nasal, 0.0);
    EXPECT_FALSE(e.burst);
    // The squeeze leaves dur alone.
    const auto squeezed = plan_consonant_events({note_at(0.02, 1.0, "s")});
    ASSERT_EQ(squeezed.size(), 1u);
    EXPECT_EQ(squeezed[0].dur, 0.085);
}

// Adjustments pair up with names by position. Length factors are floored at 0.05, and NaN ends up
// on that floor too; strength factors that are negative or NaN become 0. Strength scales noise
// level and aspiration, so "s" with {2.0, 0.5} gets 0.17 s and level 0.2 x 0.5 = 0.1.
TEST(ConsonantEvents, SegmentsForAdjustmentsTable) {
    const double nan = std::nan("");
    struct Case {
        std::string label;
        std::vector<std::string> names;
        // First the length factor, then the strength factor. A list shorter than the names leaves
        // the rest unadjusted, and surplus pairs are ignored.
        std::vector<std::pair<double, double>> adj;
        // One tag per segment, not per name. The palatalised "ky" yields "k" for its base segments
        // and "y" for the glide, while "ny" keeps its own name.
        std::vector<std::string> tags;
        std::vector<double> durs;
        double first_level;  // noise level of the first segment with noise, -1 for none
        double first_aspiration;
    };
    const Case cases[] = {
        {"plain", {"s"}, {}, {"s"}, {0.085}, 0.2, 0},
        {"length and strength", {"s"}, {{2.0, 0.5}}, {"s"}, {0.17}, 0.1, 0},
        {"length 0 floors", {"s"}, {{0.0, 1.0}}, {"s"}, {0.085 * 0.05}, 0.2, 0},
        {"length -1 floors", {"s"}, {{-1.0, 1.0}}, {"s"}, {0.085 * 0.05}, 0.2, 0},
        {"NaN length floors, NaN strength is 0", {"h"}, {{nan, nan}}, {"h"}, {0.065 * 0.05}, -1, 0},
        {"strength -2 silences noise and breath", {"p"}, {{1.0, -2.0}}, {"p", "p", "p"}, {0.04, 0.012, 0.03}, 0, 0},
        {"strength scales aspiration", {"h"}, {{1.0, 2.0}}, {"h"}, {0.065}, -1, 0.9},
        {"unknown name keeps its adjustment slot", {"q", "s"}, {{5.0, 5.0}, {2.0, 1.0}}, {"s"}, {0.17}, 0.2, 0},
        {"extra adjustments ignored", {"s"}, {{1.0, 1.0}, {9.0, 9.0}}, {"s"}, {0.085}, 0.2, 0},
        {"short adjustment list", {"s", "s"}, {{2.0, 1.0}}, {"s", "s"}, {0.17, 0.085}, 0.2, 0},
        {"ky tags its base", {"ky"}, {}, {"k", "k", "k", "y"}, {0.038, 0.012, 0.035, 0.035}, 0.12, 0},
        {"my tags its base", {"my"}, {}, {"m", "y"}, {0.065, 0.035}, -1, 0},
        {"ny is its own", {"ny"}, {}, {"ny"}, {0.055}, -1, 0},
        {"y is its own", {"y"}, {}, {"y"}, {0.05}, -1, 0},
        {"ARPAbet HH", {"HH"}, {}, {"h"}, {0.065}, -1, 0.45},
        {"none", {}, {{1.0, 1.0}}, {}, {}, -1, 0},
    };
    for (const Case& c : cases) {
        const auto pairs = consonant_segments_for(c.names, c.adj);
        std::vector<std::string> tags;
        std::vector<double> durs;
        for (const auto& p : pairs) {
            tags.push_back(p.first);
            durs.push_back(p.second.dur);
        }
        EXPECT_EQ(tags, c.tags) << c.label;
        ASSERT_EQ(durs.size(), c.durs.size()) << c.label;
        for (size_t i = 0; i < durs.size(); ++i) EXPECT_NEAR(durs[i], c.durs[i], 1e-15) << c.label;
        // An empty result has no first segment, so the pairs[0] check below must not run.
        if (pairs.empty()) continue;
        EXPECT_NEAR(pairs[0].second.aspiration, c.first_aspiration, 1e-15) << c.label;
        const auto noisy =
            std::find_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.second.noise.has_value(); });
        // The negative marker means that no segment has a noise band at all. That differs from
        // level 0, where the band is still present but silenced, as in the row for "p" with
        // strength -2.
        if (c.first_level < 0) {
            EXPECT_EQ(noisy, pairs.end()) << c.label;
        } else {
            ASSERT_NE(noisy, pairs.end()) << c.label;
            EXPECT_NEAR(noisy->second.noise->level, c.first_level, 1e-15) << c.label;
        }
    }
}

TEST(ConsonantEvents, AdjustmentsOnNotes) {
    EngineNote n = note_at(1.0, 1.0, "s", "s");
    // Length 0 is raised to the 0.05 floor, so the onset lasts 0.085 x 0.05 = 0.00425 s and starts
    // at 0.99575 s. Strength -2 becomes 0.
    n.onset_adj = {{0.0, -2.0}};
    n.coda_adj = {{2.0, 1.0}};
    const auto events = plan_consonant_events({n});
    ASSERT_EQ(events.size(), 2u);
    // The onset is placed though silenced, at 5 % of its length.
    EXPECT_FALSE(events[0].coda);
    EXPECT_NEAR(events[0].dur, 0.085 * 0.05, 1e-15);
    EXPECT_NEAR(events[0].start, 1.0 - 0.085 * 0.05, 1e-12);
    // Silencing keeps the noise band and sets its level to 0, which is why the optional can be
    // dereferenced here.
    EXPECT_EQ(events[0].noise->level, 0.0);
    EXPECT_EQ(events[0].aspiration, 0.0);
    // The coda, doubled to 0.17 s, fits the 0.45 s room.
    EXPECT_TRUE(events[1].coda);
    EXPECT_NEAR(events[1].start, 2.0 - 0.17, 1e-12);
    EXPECT_NEAR(events[1].end, 2.0, 1e-12);
    EXPECT_NEAR(coda_durations({n})[0], 0.17, 1e-15);
}

TEST(ConsonantEvents, EqualStartsKeepCreationOrder) {
    // Note 1's negative duration lets note 2's onset reach back to exactly
    // where note 0's coda starts: the onset, made first, stays first.
    const std::vector<EngineNote> notes = {note_at(0.0, 1.0, std::nullopt, "s"), note_at(2.0, -10.0),
                                           note_at(1.0, 1.0, "s")};
    const auto events = plan_consonant_events(notes);
    ASSERT_EQ(events.size(), 2u);
    // Both start at 1.0 - 0.085 = 0.915 s: the onset because it ends on note 2's beat, the coda
    // because note 0 also ends at 1.0 s. With equal starts, creation order alone decides which
    // comes first.
    EXPECT_EQ(events[0].start, events[1].start);
    EXPECT_FALSE(events[0].coda);
    EXPECT_EQ(events[0].note, 2u);
    EXPECT_TRUE(events[1].coda);
    EXPECT_EQ(events[1].note, 0u);

    // Many onsets at one time keep note order, past the size where a simple
    // sort would do.
    std::vector<EngineNote> same;
    // The negative length matters. With a length of zero or more, the previous note would put the
    // earliest start at or after 0.5 s and leave the following onset no span. With -1.0 each of
    // the 40 onsets gets its full 0.415 to 0.5 s, so all the starts tie.
    for (int i = 0; i < 40; ++i) same.push_back(note_at(0.5, -1.0, "s"));
    const auto many = plan_consonant_events(same);
    ASSERT_EQ(many.size(), 40u);
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(many[i].note, i);
}

TEST(ConsonantEvents, SortedByStart) {
    // Codas are made after all onsets but sort in among them.
    std::vector<EngineNote> notes;
    for (int i = 0; i < 30; ++i) notes.push_back(note_at(1.0 + i, 0.8, "k", "t s"));
    const auto events = plan_consonant_events(notes);
    // Per note, "k" gives 3 onset segments and "t s" gives 3 + 1 = 4 coda segments. The first coda
    // ends at 1.8 s and the next onset starts at 1.915 s, so nothing is squeezed or dropped.
    ASSERT_EQ(events.size(), 30u * (3 + 4));
    for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].start, events[i].start) << i;
    // The first three events are note 0's "k" onset, and index 3 is the first segment of its coda.
    // Had the codas simply been appended after the onsets, index 3 would hold note 1's onset.
    EXPECT_FALSE(events[0].coda);
    EXPECT_TRUE(events[3].coda);
}

TEST(ConsonantEvents, BrokenNumbersGiveOrderedEventsOrNone) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinite starts or lengths must not leak into the event times. A NaN time would fail
    // the EXPECT_NEAR checks in expect_placed, and the fixed list also shows that a broken note
    // does not disturb the events of its neighbours.
    std::vector<EngineNote> notes = {note_at(nan, 1.0, "s t", "k"), note_at(1.0, nan, "s", "p"),
                                     note_at(2.0, inf, "ky", "s"), note_at(-inf, 1.0, "s", "s"),
                                     note_at(5.0, 1.0, "s k", "t")};
    notes[4].onset_adj = {{nan, nan}, {inf, inf}};
    // The length factor -inf lands on the 0.05 floor: "t" shrinks from 0.069 to 0.00345 s, so the
    // coda starts at 6.0 - 0.00345 = 5.99655 s.
    notes[4].coda_adj = {{-inf, nan}};
    // Note 0 (start NaN) gets no onset but a coda that ends where note 1's
    // onset begins; note 1 (length NaN) and note 2 (length inf) get onsets
    // squeezed to 0.35 and no coda room; note 3 (start -inf) gets nothing;
    // note 4's onset factors give no span, its coda shrinks to 5 %.
    expect_placed(plan_consonant_events(notes),
                  {{"k", 0.88525, 0.92325, 0, true},
                   {"k", 0.92325, 0.93525, 0, true},
                   {"k", 0.93525, 0.97025, 0, true},
                   {"s", 0.97025, 1.0, 1, false},
                   {"k", 1.958, 1.9713, 2, false},
                   {"k", 1.9713, 1.9755, 2, false},
                   {"k", 1.9755, 1.98775, 2, false},
                   {"y", 1.98775, 2.0, 2, false},
                   {"t", 5.99655, 5.9983, 4, true},
                   {"t", 5.9983, 5.9989, 4, true},
                   {"t", 5.9989, 6.0, 4, true}},
                  "broken numbers");
    // No notes give an empty list, so the lookups of neighbouring notes must cope with an empty
    // input.
    EXPECT_TRUE(plan_consonant_events({}).empty());
}

}  // namespace
