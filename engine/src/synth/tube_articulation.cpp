// Articulation tracks: the vowel shape the tract holds, the consonant
// constriction, the velum and the consonant noise, one entry per control frame.
#include <algorithm>
#include <cmath>
#include <limits>

#include "synth/dsp.h"
#include "synth/tube.h"

namespace {

// Marks a frame that nothing has set yet. Shapes and the closure place have it filled before use,
// while noise_place keeps it to the end, where it means no noise.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double CONTROL_RATE = TUBE_RATE / static_cast<double>(TUBE_FRAME);  // 1500 frames per second
// Natural log of an area, about 2.23 (e to the 0.8); the fallback handed to hold_fill for vowel
// shapes.
constexpr double UNSET_VOWEL_LOG_AREA = 0.8;
constexpr double UNSET_LOCUS_LOG_AREA = 0.81093021621632877;  // ln 2.25
constexpr double DIPHTHONG_TURN = 0.45;                       // of the note's duration
constexpr double MORAIC_NASAL_PLACE = 21.0 / 43.0;
constexpr double DEFAULT_CLOSURE_PLACE = 36.5 / 43.0;
// The time constants are in seconds: at 1500 frames per second 0.004 is 6 frames, 0.01 is 15 and
// 0.012 is 18.
constexpr double LOCUS_TAU = 0.004;
constexpr double LOCUS_MIX_TAU = 0.01;
constexpr double CLOSURE_TAU = 0.004;
constexpr double VELUM_TAU = 0.012;

// Pulls one of the seven shape points out as a plain track over time, since the fill and smoothing
// helpers work on one value per frame; set_component writes it back.
std::vector<double> component(const std::vector<TubeShape>& shapes, size_t c) {
    std::vector<double> out(shapes.size());
    for (size_t f = 0; f < shapes.size(); ++f) out[f] = shapes[f][c];
    return out;
}

// `values` must hold at least as many entries as `shapes`; nothing checks it here.
void set_component(std::vector<TubeShape>& shapes, size_t c, const std::vector<double>& values) {
    for (size_t f = 0; f < shapes.size(); ++f) shapes[f][c] = values[f];
}

// The second vowel a diphthong moves to, if any.
const char* diphthong_target(std::string_view vowel) {
    // Gives only the second half of the glide; the first comes from open_vowel_shape, so "AY"
    // holds the "AA" shape and then moves to "IY".
    if (vowel == "AY" || vowel == "EY" || vowel == "OY") return "IY";
    if (vowel == "AW" || vowel == "OW") return "UW";
    return nullptr;
}

// Constriction degree of a consonant that no earlier branch of articulation_tracks has settled;
// "w" and unlisted names take the last value.
double closure_by_name(std::string_view name) {
    if (name == "l") return 0.86;
    if (name == "r") return 0.97;
    if (name == "y") return 0.78;
    if (name == "rr") return 0.8;
    return 0.75;
}

}  // namespace

ConsonantClass consonant_class(std::string_view name) {
    using M = ConsonantManner;
    using P = ConsonantPlace;
    struct Row {
        std::string_view name;
        M manner;
        std::optional<P> place;
    };
    static constexpr Row TABLE[] = {
        {"p", M::stop, P::lips},          {"b", M::stop, P::lips},
        {"t", M::stop, P::alveolar},      {"d", M::stop, P::alveolar},
        {"k", M::stop, P::velar},         {"g", M::stop, P::velar},
        {"f", M::fric, P::lips},          {"v", M::fric, P::lips},
        {"fe", M::fric, P::lips},         {"s", M::fric, P::alveolar},
        {"z", M::fric, P::alveolar},      {"th", M::fric, P::alveolar},
        {"dh", M::fric, P::alveolar},     {"ts", M::fric, P::alveolar},
        {"sh", M::fric, P::postalveolar}, {"zh", M::fric, P::postalveolar},
        {"ch", M::fric, P::postalveolar}, {"j", M::fric, P::postalveolar},
        {"hy", M::fric, P::palatal},      {"m", M::nasal, P::lips},
        {"n", M::nasal, P::alveolar},     {"ny", M::nasal, P::palatal},
        {"ng", M::nasal, P::velar},       {"r", M::tap, P::alveolar},
        {"l", M::approx, P::alveolar},    {"rr", M::approx, P::postalveolar},
        {"w", M::approx, P::lips},        {"y", M::approx, P::palatal},
        {"h", M::h, std::nullopt},
    };
    for (const auto& row : TABLE)
        if (row.name == name) return {row.manner, row.place};
    // An unknown name thus never counts as a stop and is exempt from the low-voicing closure;
    // without burst, noise or nasal flow it ends at the 0.75 of closure_by_name.
    return {M::approx, P::alveolar};
}

double place_position(std::optional<ConsonantPlace> place) {
    if (!place) return 21.0 / 43.0;
    switch (*place) {
        case ConsonantPlace::lips:
            return 41.5 / 43.0;
        case ConsonantPlace::alveolar:
            return 36.5 / 43.0;
        case ConsonantPlace::postalveolar:
            return 33.5 / 43.0;
        case ConsonantPlace::palatal:
            return 30.0 / 43.0;
        case ConsonantPlace::velar:
            return 24.5 / 43.0;
    }
    return 21.0 / 43.0;
}

// The 32 is half a frame, which puts each time at the centre: frame 0 at 0.33 ms, frame 1 at 1 ms.
std::vector<double> tube_frame_times(size_t frames) {
    std::vector<double> times(frames);
    for (size_t k = 0; k < frames; ++k)
        times[k] = (static_cast<double>(TUBE_FRAME) * static_cast<double>(k) + 32.0) / TUBE_RATE;
    return times;
}

// A binary search, so the times must ascend. For 0.002 s the centres 0.33, 1 and 1.67 ms lie
// before it and the result is 3.
size_t frames_before(const std::vector<double>& frame_times, double seconds) {
    // Frames k with t_k < x; a NaN time counts none.
    return static_cast<size_t>(
        std::lower_bound(frame_times.begin(), frame_times.end(), seconds, [](double t, double x) { return t < x; }) -
        frame_times.begin());
}

// Later steps write over or blend into what earlier ones left, so their order matters: notes
// first, then events, then loci, then smoothing. `note_onsets` needs an entry for each note.
ArticulationTracks articulation_tracks(const std::vector<EngineNote>& notes, const std::vector<double>& note_onsets,
                                       const std::vector<ConsonantEvent>& events, double vowel_ms,
                                       const std::vector<double>& frame_times) {
    const size_t frames = frame_times.size();
    ArticulationTracks t;
    TubeShape unset;
    unset.fill(NaN);
    t.vowel_shapes.assign(frames, unset);
    std::vector<TubeShape> locus_shapes(frames, unset);
    std::vector<double> locus_mix(frames, 0.0);
    t.closure.assign(frames, 0.0);
    t.closure_place.assign(frames, NaN);
    t.velum.assign(frames, 0.0);
    t.noise_place.assign(frames, NaN);
    t.noise_gain.assign(frames, 1.0);

    // Half-open frame range. Spans that share a bound neither overlap nor leave a gap, and an end
    // before the start gives an empty range instead of a wrapped one.
    auto span = [&](double a, double b) {
        const size_t first = frames_before(frame_times, a);
        const size_t last = frames_before(frame_times, b);
        return std::pair<size_t, size_t>(first, std::max(first, last));
    };

    // 1. Vowel shapes of the notes; the moraic nasal is shaped as "u" behind a closure.
    for (size_t i = 0; i < notes.size(); ++i) {
        const EngineNote& note = notes[i];
        const std::string_view vowel = note.vowel == "N" ? std::string_view("u") : std::string_view(note.vowel);
        const double held_from = note_onsets[i];
        // The shape is held up to the next onset, through any rest; only the last note stops at
        // its own end.
        const double held_to = i + 1 < notes.size() ? note_onsets[i + 1] : note.start + note.dur;
        const auto [a, b] = span(held_from, held_to);
        const TubeShape shape = open_vowel_shape(vowel);
        for (size_t f = a; f < b; ++f) t.vowel_shapes[f] = shape;
        if (const char* second = diphthong_target(note.vowel)) {
            // A note at 1.0 s lasting 0.4 s turns at 1.18 s. If the next onset comes before that,
            // the span is empty and the second vowel never appears.
            const auto [c, d] = span(note.start + DIPHTHONG_TURN * note.dur, held_to);
            const TubeShape target = open_vowel_shape(second);
            for (size_t f = c; f < d; ++f) t.vowel_shapes[f] = target;
        }
        if (note.vowel == "N") {
            // Closure and velum cover only the note's own duration, unlike the shape, which is
            // held to the next onset.
            const auto [c, d] = span(note.start, note.start + note.dur);
            for (size_t f = c; f < d; ++f) {
                t.closure[f] = 1.0;
                t.closure_place[f] = MORAIC_NASAL_PLACE;
                t.velum[f] = 1.0;
            }
        }
    }

    // 2-3. Fill, then glide between vowels with two lagging passes.
    const double tau = vowel_ms / 1000 / 2.5;
    // The lag helper takes one time constant per frame, here all equal: a vowel_ms of 100 gives
    // 0.04 s, or 60 frames.
    const std::vector<double> taus(frames, tau);
    for (size_t c = 0; c < 7; ++c) {
        auto track = component(t.vowel_shapes, c);
        // Must come before the smoothing, where a NaN would spread into neighbouring frames.
        hold_fill(track, UNSET_VOWEL_LOG_AREA);
        set_component(t.vowel_shapes, c, smooth_variable_lag(std::move(track), taus, CONTROL_RATE, 2));
    }

    // 4. Events by note index; events of one note keep their order.
    std::vector<const ConsonantEvent*> order;
    order.reserve(events.size());
    for (const auto& e : events) order.push_back(&e);
    // Overlapping events overwrite each other's place, noise and locus, so the order decides which
    // one stays; a stable sort keeps that repeatable within a note.
    std::stable_sort(order.begin(), order.end(),
                     [](const ConsonantEvent* x, const ConsonantEvent* y) { return x->note < y->note; });

    // 5. Each event over its frames.
    for (const ConsonantEvent* e : order) {
        const auto [a, b] = span(e->start, e->end);
        // An event that covers no frame centre leaves no trace.
        if (a >= b) continue;
        const ConsonantClass cls = consonant_class(e->name);
        const double place = place_position(cls.place);
        if (e->loci) {
            // A locus missing from the table leaves the mix at 0, so the vowel shape stays as it
            // is there.
            if (auto shape = locus_shape((*e->loci)[0], (*e->loci)[1], (*e->loci)[2])) {
                for (size_t f = a; f < b; ++f) {
                    locus_mix[f] = 1.0;
                    locus_shapes[f] = *shape;
                }
            }
        }
        // Placed after the locus step, so "h" can still colour the shape but sets no constriction
        // and no noise place, even when the event carries noise.
        if (cls.manner == ConsonantManner::h) continue;
        double degree;
        if (e->burst) {
            // Each burst gain is four times the matching one for steady noise below: 2.4 to 0.6,
            // 1.8 to 0.45 and 4 to 1. An event with both burst and noise is treated as a burst.
            const double gain = cls.place == ConsonantPlace::palatal        ? 2.4
                                : cls.place == ConsonantPlace::postalveolar ? 1.8
                                                                            : 4.0;
            for (size_t f = a; f < b; ++f) {
                t.noise_place[f] = place;
                t.noise_gain[f] = gain;
            }
            degree = 0.45;
        } else if (e->noise) {
            const double gain = cls.place == ConsonantPlace::palatal        ? 0.6
                                : cls.place == ConsonantPlace::postalveolar ? 0.45
                                                                            : 1.0;
            for (size_t f = a; f < b; ++f) {
                t.noise_place[f] = place;
                t.noise_gain[f] = gain;
            }
            degree = cls.manner == ConsonantManner::fric ? 0.9 : 0.85;
        } else if (e->nasal > 0) {
            for (size_t f = a; f < b; ++f) t.velum[f] = 1.0;
            // The mouth is shut while the velum is open, which leaves the nose as the way out.
            degree = 1.0;
        } else if (!e->loci && e->aspiration > 0) {
            continue;  // the aspiration of a stop: breath only, the tract stays open
        } else if (cls.manner == ConsonantManner::stop) {
            degree = 1.0;
        } else if (e->voicing <= 0.3 && cls.manner != ConsonantManner::approx) {
            // A tap "r" with voicing 0.2 closes fully here; with voicing 0.5 it gets 0.97 from
            // closure_by_name.
            degree = 1.0;
        } else {
            degree = closure_by_name(e->name);
        }
        for (size_t f = a; f < b; ++f) {
            // Overlaps keep the tightest degree but the latest place: 0.97 followed by 0.75 stays
            // 0.97, at the second consonant's position.
            t.closure[f] = std::max(t.closure[f], degree);
            t.closure_place[f] = place;
        }
    }

    // 6. Blend the consonant loci into the vowel shapes.
    if (std::any_of(locus_mix.begin(), locus_mix.end(), [](double w) { return w != 0; })) {
        for (size_t c = 0; c < 7; ++c) {
            auto track = component(locus_shapes, c);
            // The smoothed mix reaches past the event's frames, so the locus shape needs real
            // numbers there too.
            hold_fill(track, UNSET_LOCUS_LOG_AREA);
            set_component(locus_shapes, c, smooth_zero_phase(track, LOCUS_TAU, CONTROL_RATE));
        }
        const auto mix = smooth_zero_phase(locus_mix, LOCUS_MIX_TAU, CONTROL_RATE);
        // Blending logs gives a geometric mean of areas: halfway between areas 1 and 4 lies 2, not
        // 2.5.
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < 7; ++c)
                t.vowel_shapes[f][c] = (1 - mix[f]) * t.vowel_shapes[f][c] + mix[f] * locus_shapes[f][c];
    }

    // 7-9. The constriction moves smoothly in degree and jumps in place; the velum glides.
    t.closure = smooth_zero_phase(t.closure, CLOSURE_TAU, CONTROL_RATE);
    // Filled but not smoothed: the smoothed closure spills over frames without an event, and those
    // need a place as well.
    hold_fill(t.closure_place, DEFAULT_CLOSURE_PLACE);
    t.velum = smooth_zero_phase(t.velum, VELUM_TAU, CONTROL_RATE);
    return t;
}
