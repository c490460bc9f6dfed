/*
 * Builds a table of consonant recipes, each a list of timed segments with formant targets, noise,
 * voicing, aspiration and nasality, and maps ARPAbet symbols and romaji spellings to its keys. The
 * table is built on first use and only read afterwards. parse_romaji_syllable cleans a lyric,
 * picks one token, and splits it into a final vowel and the letters before it, which
 * romaji_consonant_name turns into a key. Both name tables repeat the keys as text, so renaming a
 * recipe means changing them too.
 */
#include "phonetics/consonants.h"

#include "base/text.h"

namespace {

using Loci = std::array<double, 3>;

// The places of articulation, as the F1-F3 targets the tract moves toward.
constexpr Loci LABIAL{250, 850, 2200};
constexpr Loci ALVEOLAR{280, 1700, 2600};
constexpr Loci VELAR{280, 1900, 2300};
constexpr Loci POSTALVEOLAR{280, 2100, 2900};
constexpr Loci PALATAL_GLIDE{280, 2200, 2950};

// The glide that palatalised consonants ("ky", "my", ...) append to their base:
// the "y" recipe, shortened to 35 ms.
constexpr double PALATAL_GLIDE_DUR = 0.035;

// Duration and levels of a stop's release burst.
constexpr double BURST_DUR = 0.012;
constexpr double ASPIRATION_LEVEL = 0.35;

// An absent `loci` or `noise` means the segment has no formant target or no noise band. Durations
// are in seconds. The burst flag is not set here; stop_recipe sets it on its own segment.
ConsonantSegment segment(std::optional<Loci> loci, std::optional<NoiseBand> noise, double dur, double voicing,
                         double aspiration, double nasal = 0) {
    ConsonantSegment s;
    s.loci = loci;
    s.noise = noise;
    s.dur = dur;
    s.voicing = voicing;
    s.aspiration = aspiration;
    s.nasal = nasal;
    return s;
}

}  // namespace

// Builds closure, burst and, if its duration is above zero, aspiration. "p" gets three segments of
// 0.04 + 0.012 + 0.03 = 0.082 s; "b" passes 0 and gets two, 0.035 + 0.012 = 0.047 s. Voiced stops
// keep some voicing in closure and burst, while voiceless ones have aspiration in the burst
// instead.
std::vector<ConsonantSegment> stop_recipe(double closure_dur, double noise_centre, double noise_bandwidth,
                                          double noise_level, double aspiration_dur, bool voiced, Loci loci) {
    std::vector<ConsonantSegment> segs;
    segs.push_back(segment(loci, std::nullopt, closure_dur, voiced ? 0.22 : 0.0, 0.0));
    ConsonantSegment burst = segment(loci, NoiseBand{noise_centre, noise_bandwidth, noise_level}, BURST_DUR,
                                     voiced ? 0.3 : 0.0, voiced ? 0.0 : ASPIRATION_LEVEL);
    burst.burst = true;
    segs.push_back(burst);
    // Carries no formant target of its own, unlike the two segments before it.
    if (aspiration_dur > 0) segs.push_back(segment(std::nullopt, std::nullopt, aspiration_dur, 0.0, ASPIRATION_LEVEL));
    return segs;
}

ConsonantRecipes build_consonant_recipes() {
    ConsonantRecipes r;
    r["p"] = stop_recipe(0.04, 1200, 2000, 0.13, 0.03, false, LABIAL);
    r["b"] = stop_recipe(0.035, 1200, 2000, 0.06, 0, true, LABIAL);
    r["t"] = stop_recipe(0.035, 4200, 3000, 0.11, 0.022, false, ALVEOLAR);
    r["d"] = stop_recipe(0.03, 4000, 3000, 0.05, 0, true, ALVEOLAR);
    r["k"] = stop_recipe(0.038, 0, 1200, 0.12, 0.035, false, VELAR);
    r["g"] = stop_recipe(0.03, 0, 1200, 0.05, 0, true, VELAR);

    r["s"] = {segment(ALVEOLAR, NoiseBand{6500, 3500, 0.2}, 0.085, 0, 0)};
    r["z"] = {segment(ALVEOLAR, std::nullopt, 0.015, 0.3, 0),
              segment(ALVEOLAR, NoiseBand{6000, 3500, 0.11}, 0.06, 0.45, 0)};
    r["sh"] = {segment(POSTALVEOLAR, NoiseBand{3600, 2600, 0.25}, 0.095, 0, 0)};
    r["zh"] = {segment(POSTALVEOLAR, NoiseBand{3400, 2400, 0.18}, 0.07, 0.45, 0)};
    r["f"] = {segment(LABIAL, NoiseBand{2200, 4000, 0.08}, 0.07, 0, 0.1)};
    r["fe"] = {segment(LABIAL, NoiseBand{4500, 6000, 0.2}, 0.09, 0, 0.1)};
    r["v"] = {segment(LABIAL, NoiseBand{3000, 4000, 0.05}, 0.06, 0.5, 0)};
    r["th"] = {segment(ALVEOLAR, NoiseBand{5500, 6000, 0.1}, 0.08, 0, 0)};
    r["dh"] = {segment(ALVEOLAR, NoiseBand{5000, 6000, 0.05}, 0.05, 0.5, 0)};
    r["h"] = {segment(std::nullopt, std::nullopt, 0.065, 0, 0.45)};
    r["hy"] = {segment(POSTALVEOLAR, NoiseBand{3800, 2500, 0.18}, 0.07, 0, 0.2)};
    // Affricates are a silent or voiced hold without noise followed by a noise segment, here 0.045
    // + 0.06 s. They bypass stop_recipe, so they have no separate burst segment.
    r["ch"] = {segment(POSTALVEOLAR, std::nullopt, 0.045, 0, 0),
               segment(POSTALVEOLAR, NoiseBand{3600, 2600, 0.24}, 0.06, 0, 0)};
    r["j"] = {segment(POSTALVEOLAR, std::nullopt, 0.03, 0.25, 0),
              segment(POSTALVEOLAR, NoiseBand{3400, 2400, 0.18}, 0.055, 0.45, 0)};
    r["ts"] = {segment(ALVEOLAR, std::nullopt, 0.045, 0, 0),
               segment(ALVEOLAR, NoiseBand{6500, 3500, 0.2}, 0.055, 0, 0)};
    r["m"] = {segment(Loci{260, 1000, 2200}, std::nullopt, 0.065, 0.35, 0, 1.0)};
    r["n"] = {segment(Loci{260, 1600, 2600}, std::nullopt, 0.055, 0.35, 0, 1.0)};
    r["ny"] = {segment(Loci{260, 2000, 2800}, std::nullopt, 0.055, 0.35, 0, 1.0)};
    r["ng"] = {segment(Loci{260, 1900, 2300}, std::nullopt, 0.06, 0.35, 0, 1.0)};
    r["r"] = {segment(Loci{300, 1500, 2300}, std::nullopt, 0.022, 0.55, 0)};
    r["rr"] = {segment(Loci{320, 1200, 1650}, std::nullopt, 0.06, 0.8, 0)};
    r["l"] = {segment(Loci{360, 1000, 2600}, std::nullopt, 0.05, 0.8, 0)};
    r["w"] = {segment(Loci{310, 700, 2250}, std::nullopt, 0.065, 0.8, 0)};
    r["y"] = {segment(PALATAL_GLIDE, std::nullopt, 0.05, 0.85, 0)};

    // Must follow the base recipes, because looking up a missing key with [] would add an empty
    // one. Works on a copy, so the base stays as it is: "ky" is the three segments of "k" plus the
    // glide, 0.085 + 0.035 = 0.12 s. "hy" and "ny" have recipes of their own above.
    for (const char* base : {"k", "g", "b", "p", "m", "r"}) {
        std::vector<ConsonantSegment> segs = r[base];
        segs.push_back(segment(PALATAL_GLIDE, std::nullopt, PALATAL_GLIDE_DUR, 0.85, 0));
        r[std::string(base) + "y"] = std::move(segs);
    }
    return r;
}

const ConsonantRecipes& consonant_recipes() {
    // Never destroyed: a render thread may still read it while the process exits.
    static const ConsonantRecipes& table = *new ConsonantRecipes(build_consonant_recipes());
    return table;
}

// Matches exactly and in upper case; other symbols, vowels among them, give none. "F" and "R" go
// to "fe" and "rr", which keeps them apart from the "f" and "r" that romaji uses.
std::optional<std::string> arpabet_consonant_name(std::string_view phoneme) {
    struct Row {
        std::string_view arpabet, name;
    };
    static constexpr Row rows[] = {
        {"B", "b"}, {"D", "d"},  {"F", "fe"},  {"G", "g"},   {"K", "k"},   {"L", "l"},   {"M", "m"},   {"N", "n"},
        {"P", "p"}, {"R", "rr"}, {"SH", "sh"}, {"CH", "ch"}, {"S", "s"},   {"T", "t"},   {"V", "v"},   {"W", "w"},
        {"Y", "y"}, {"Z", "z"},  {"NG", "ng"}, {"HH", "h"},  {"TH", "th"}, {"DH", "dh"}, {"ZH", "zh"}, {"JH", "j"},
    };
    for (const Row& row : rows)
        if (row.arpabet == phoneme) return std::string(row.name);
    return std::nullopt;
}

bool is_known_consonant(std::string_view phoneme) {
    const ConsonantRecipes& recipes = consonant_recipes();
    // An ARPAbet symbol is looked up under its mapped name, anything else as a recipe key itself.
    // So "R" is tested as "rr", "ky" as "ky", and "AA" is unknown.
    if (std::optional<std::string> mapped = arpabet_consonant_name(phoneme)) return recipes.contains(*mapped);
    return recipes.find(phoneme) != recipes.end();
}

// --- Romaji syllables ---

bool is_vowel_char(char32_t c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

std::optional<std::string> romaji_consonant_name(std::string_view part) {
    // An empty name means "no consonant", as in a lone vowel; none means the letters are not
    // recognised. parse_romaji_syllable treats the two differently.
    if (part.empty()) return std::string();
    if (part.size() == 1) {
        // Letters that are their own recipe key. "l" is sung as "r", and the remaining letters,
        // such as "c" and "x", are not recognised alone.
        static constexpr std::string_view same = "bdfghjkmnprstvwyz";
        if (same.find(part[0]) != std::string_view::npos) return std::string(part);
        if (part == "l") return std::string("r");
        return std::nullopt;
    }
    struct Row {
        std::string_view part, name;
    };
    static constexpr Row rows[] = {
        {"ch", "ch"}, {"sh", "sh"}, {"ts", "ts"}, {"ky", "ky"}, {"gy", "gy"}, {"ny", "ny"}, {"hy", "hy"},
        {"my", "my"}, {"ry", "ry"}, {"py", "py"}, {"by", "by"}, {"sy", "sh"}, {"zy", "j"},  {"jy", "j"},
        {"dy", "j"},  {"ty", "ch"}, {"cy", "ch"}, {"ly", "ry"}, {"dz", "z"},  {"kw", "k"},  {"gw", "g"},
    };
    for (const Row& row : rows)
        if (row.part == part) return std::string(row.name);
    return std::nullopt;
}

namespace {

bool ends_in_vowel(std::string_view w) { return !w.empty() && is_vowel_char(static_cast<unsigned char>(w.back())); }

RomajiSyllable bare(std::string vowel) { return RomajiSyllable{std::nullopt, std::move(vowel)}; }

}  // namespace

// None means a rest or a breath. Any other text yields a syllable, with "N" as the vowel of a
// syllabic n and "a" as the last resort.
std::optional<RomajiSyllable> parse_romaji_syllable(std::string_view text) {
    // 1. Trim, lower-case, hyphens to spaces, keep letters a-z and spaces.
    std::string lower = text::to_lower(text::trim_white_space(text));
    std::string kept;
    kept.reserve(lower.size());
    size_t pos = 0;
    while (pos < lower.size()) {
        // Characters that are neither letters, hyphens nor white space are dropped, so "ka3"
        // becomes "ka", and a lyric with no Latin letters becomes empty and counts as a rest.
        char32_t cp = text::next_code_point(lower, pos);
        if (cp >= 'a' && cp <= 'z')
            kept.push_back(static_cast<char>(cp));
        else if (cp == '-' || text::is_white_space(cp))
            kept.push_back(' ');
    }
    std::string_view s = text::trim_white_space(kept);

    // 2. Rests and breaths.
    if (s.empty() || s == "sil" || s == "pau" || s == "br" || s == "r") return std::nullopt;

    // 3.-5. One token is the syllable; of several, the last one unless it
    // cannot be a syllable, in which case the first (the previous note's
    // vowel) is sung.
    std::vector<std::string_view> tokens = text::split_white_space(s);
    // `s` is not empty here, so there is at least one token.
    std::string_view w = tokens.front();
    if (tokens.size() >= 2) {
        std::string_view last = tokens.back();
        // "a ka" sings "ka" and "a n" sings "n". "a k" fails this test and falls back to the first
        // token.
        if (ends_in_vowel(last) || last == "n") {
            w = last;
        } else {
            std::string_view first = tokens.front();
            if (first == "n") return bare("N");
            // Only the vowel of the first token is kept: "ka t" gives a bare "a".
            if (ends_in_vowel(first)) return bare(std::string(1, first.back()));
            return bare("a");
        }
    }

    // 6. The syllable word.
    if (w == "nn" || w == "n" || w == "m") return bare("N");
    // A single token that does not end in a vowel keeps no consonant: "kan" gives "N" and "kat"
    // gives "a". Past this line the last letter is a vowel.
    if (!ends_in_vowel(w)) return bare(w.back() == 'n' ? "N" : "a");
    std::string vowel(1, w.back());
    std::string part(w.substr(0, w.size() - 1));
    // Before "i", these two consonants use their palatal recipes, so "hi" becomes "hy" + "i" and
    // "ni" becomes "ny" + "i".
    if (part == "h" && vowel == "i") part = "hy";
    if (part == "n" && vowel == "i") part = "ny";
    if (std::optional<std::string> name = romaji_consonant_name(part)) {
        if (name->empty()) return bare(vowel);
        return RomajiSyllable{std::move(*name), vowel};
    }
    // An unknown cluster is reduced to its first letter: "kka" has the part "kk" and becomes "k" +
    // "a". If that letter is unknown too, as in "xa", only the vowel is sung.
    std::string first_letter = part.substr(0, 1);
    if (romaji_consonant_name(first_letter)) return RomajiSyllable{first_letter, vowel};
    return bare(vowel);
}
