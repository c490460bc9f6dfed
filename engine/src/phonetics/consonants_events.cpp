// Consonant events: the recipes of a phrase's onset and coda consonants
// placed in time around their notes.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "phonetics/consonants.h"

namespace {

// The shortest length factor and the smallest strength factor of an adjustment.
constexpr double MIN_LENGTH_FACTOR = 0.05;
constexpr double MIN_STRENGTH_FACTOR = 0.0;

// An onset may reach back to this share of the previous note's end, less the
// part a coda there reserves.
constexpr double ONSET_REACH = 0.6;
// An onset that does not fit is squeezed, never below this share of its length.
constexpr double MIN_ONSET_SQUEEZE = 0.35;
// A coda never ends before this share of its note...
constexpr double CODA_EARLIEST_END = 0.4;
// ...and never takes more than this share of it.
constexpr double CODA_MAX_SHARE = 0.45;

ConsonantEvent make_event(const std::pair<std::string, ConsonantSegment>& pair, double start, double end, size_t note,
                          bool coda) {
    const ConsonantSegment& s = pair.second;
    ConsonantEvent e;
    e.loci = s.loci;
    e.noise = s.noise;
    e.dur = s.dur;
    e.voicing = s.voicing;
    e.aspiration = s.aspiration;
    e.nasal = s.nasal;
    e.burst = s.burst;
    e.name = pair.first;
    e.start = start;
    e.end = end;
    e.note = note;
    e.coda = coda;
    return e;
}

}  // namespace

std::vector<std::pair<std::string, ConsonantSegment>> consonant_segments_for(
    const std::vector<std::string>& names, const std::vector<std::pair<double, double>>& adjustments) {
    const ConsonantRecipes& recipes = consonant_recipes();
    std::vector<std::pair<std::string, ConsonantSegment>> pairs;
    for (size_t i = 0; i < names.size(); ++i) {
        // 1. Factors; fmax takes a NaN to the floor.
        double length = 1.0;
        double strength = 1.0;
        if (i < adjustments.size()) {
            length = std::fmax(adjustments[i].first, MIN_LENGTH_FACTOR);
            strength = std::fmax(adjustments[i].second, MIN_STRENGTH_FACTOR);
        }
        // 2. The recipe.
        std::string recipe_name = arpabet_consonant_name(names[i]).value_or(names[i]);
        auto found = recipes.find(recipe_name);
        if (found == recipes.end()) continue;
        const std::vector<ConsonantSegment>& segs = found->second;
        // 3. A palatalised consonant's first segments belong to its base.
        size_t base_count = 0;
        std::string base;
        if (recipe_name.size() > 1 && recipe_name.back() == 'y' && recipe_name != "hy" && recipe_name != "ny") {
            base = recipe_name.substr(0, recipe_name.size() - 1);
            auto base_recipe = recipes.find(base);
            if (base_recipe != recipes.end()) base_count = base_recipe->second.size();
        }
        // 4. The adjusted copies.
        for (size_t k = 0; k < segs.size(); ++k) {
            ConsonantSegment s = segs[k];
            s.dur = s.dur * length;
            s.aspiration = s.aspiration * strength;
            if (s.noise) s.noise->level = s.noise->level * strength;
            std::string tag = base_count == 0 ? recipe_name : k < base_count ? base : std::string("y");
            pairs.emplace_back(std::move(tag), s);
        }
    }
    return pairs;
}

std::vector<double> coda_durations(const std::vector<EngineNote>& notes) {
    std::vector<double> totals;
    totals.reserve(notes.size());
    for (const EngineNote& note : notes) {
        double sum = 0;
        for (const auto& pair : consonant_segments_for(split_consonant_names(note.coda), note.coda_adj))
            sum += pair.second.dur;
        totals.push_back(sum);
    }
    return totals;
}

std::vector<ConsonantEvent> plan_consonant_events(const std::vector<EngineNote>& notes) {
    const size_t n = notes.size();
    std::vector<ConsonantEvent> events;

    // 1.-2.
    std::vector<double> next_begin(n);
    for (size_t i = 0; i < n; ++i) next_begin[i] = notes[i].start;
    const std::vector<double> coda_total = coda_durations(notes);

    // 3. Onsets: end at the note's start, reach back at most to g.
    for (size_t i = 0; i < n; ++i) {
        const EngineNote& note = notes[i];
        const auto pairs = consonant_segments_for(split_consonant_names(note.consonant), note.onset_adj);
        if (pairs.empty()) continue;
        double f = 0;
        for (const auto& pair : pairs) f += pair.second.dur;

        double g = 0;
        if (i > 0) {
            const EngineNote& p = notes[i - 1];
            const double c = coda_total[i - 1];
            double share = ONSET_REACH;
            if (c > 0) share = std::fmin(ONSET_REACH * f / (c + f), ONSET_REACH);  // fmin takes NaN to 0.6
            g = p.start + p.dur * (1 - share);
        }

        double k = 1;
        if (f > 0) k = std::fmin(1.0, std::fmax(MIN_ONSET_SQUEEZE, std::fmax(note.start - g, 0.0) / f));

        double t = note.start - f * k;
        bool first = true;
        for (const auto& pair : pairs) {
            const double s = std::fmax(std::fmax(g, t), 0.0);
            const double e = t + k * pair.second.dur;
            t = e;
            if (e > s) {
                events.push_back(make_event(pair, s, e, i, false));
                if (first) next_begin[i] = s;
                first = false;
            }
        }
    }

    // 4. Codas: end at L, take at most 45 % of the note.
    for (size_t i = 0; i < n; ++i) {
        const EngineNote& note = notes[i];
        const auto pairs = consonant_segments_for(split_consonant_names(note.coda), note.coda_adj);
        if (pairs.empty()) continue;
        const double note_end = note.start + note.dur;
        const double earliest_end = note.start + CODA_EARLIEST_END * note.dur;
        double limit = note_end;
        if (i + 1 < n) limit = std::fmin(note_end, std::fmax(earliest_end, next_begin[i + 1]));

        double e = 0;
        for (const auto& pair : pairs) e += pair.second.dur;
        double scale = 1;
        if (e > 0) {
            double room = std::fmin(limit - earliest_end, CODA_MAX_SHARE * note.dur);
            room = std::fmax(room, 0.0);
            scale = std::fmin(room / e, 1.0);
        }

        double t = limit - e * scale;
        for (const auto& pair : pairs) {
            const double s = t;
            t = t + scale * pair.second.dur;
            if (t > s) events.push_back(make_event(pair, s, t, i, true));
        }
    }

    // 5. Stable, in IEEE total order of the start.
    std::stable_sort(events.begin(), events.end(), [](const ConsonantEvent& a, const ConsonantEvent& b) {
        return numeric::total_order_less(a.start, b.start);
    });
    return events;
}
