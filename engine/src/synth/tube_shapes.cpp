// Vowel tube shapes: the embedded shape table, tube responses and vowel levels.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

#include "base/embedded.h"
#include "base/json.h"
#include "base/numeric.h"
#include "synth/fastmath.h"
#include "synth/glottal.h"
#include "synth/tube.h"
#include "synth/waveguide.h"

TESSARYN_EMBEDDED_DECLARE(tube_shapes_json)

namespace {

constexpr std::string_view SHAPES_FAILURE = "tube_shapes.json";

// The numbers of an array value; other elements are skipped.
std::vector<double> numbers_of(const json::Value& array) {
    std::vector<double> out;
    for (const auto& item : array.items)
        if (item.kind == json::Value::Kind::number) out.push_back(item.number);
    return out;
}

}  // namespace

Result<TubeShapes> parse_tube_shapes(std::string_view text) {
    auto root = json::parse_value(text);
    if (!root || root->kind != json::Value::Kind::object) return fail(std::string(SHAPES_FAILURE));
    TubeShapes shapes;
    for (const auto& [key, value] : root->members) {
        if (key == "loci") {
            if (value.kind != json::Value::Kind::object) return fail(std::string(SHAPES_FAILURE));
            for (const auto& [locus, points] : value.members) {
                if (points.kind != json::Value::Kind::array) return fail(std::string(SHAPES_FAILURE));
                shapes.loci.emplace(locus, numbers_of(points));
            }
        } else if (value.kind == json::Value::Kind::array) {
            shapes.vowels.emplace(key, numbers_of(value));
        }
    }
    return shapes;
}

TubeShapes load_tube_shapes() {
    auto shapes = parse_tube_shapes(TESSARYN_EMBEDDED(tube_shapes_json));
    if (!shapes) {
        // The table is part of the program; a damaged one is a build defect.
        std::fputs("tube_shapes.json\n", stderr);
        std::abort();
    }
    return std::move(*shapes);
}

const TubeShapes& tube_shapes() {
    // Never destroyed: a render thread may still read it while the process exits.
    static const TubeShapes& shapes = *new TubeShapes(load_tube_shapes());
    return shapes;
}

std::string_view resolved_vowel_shape(std::string_view vowel) {
    if (vowel == "AY" || vowel == "AW")
        vowel = "AA";
    else if (vowel == "EY")
        vowel = "EH";
    else if (vowel == "OW" || vowel == "OY")
        vowel = "AO";
    const auto& vowels = tube_shapes().vowels;
    if (auto it = vowels.find(vowel); it != vowels.end()) return it->first;
    return vowel == "N" ? "u" : "a";
}

std::vector<double> vowel_shape_entry(std::string_view vowel) {
    const auto& vowels = tube_shapes().vowels;
    const auto it = vowels.find(resolved_vowel_shape(vowel));
    return it != vowels.end() ? it->second : std::vector<double>{};
}

TubeShape open_vowel_shape(std::string_view vowel) {
    const auto entry = vowel_shape_entry(vowel);
    TubeShape shape{};
    // Every row of the table holds seven points (pinned by a test).
    for (size_t c = 0; c < shape.size() && c < entry.size(); ++c) shape[c] = entry[c];
    return shape;
}

std::optional<TubeShape> locus_shape(double f1, double f2, double f3) {
    auto whole = [](double f) { return numeric::saturate_cast<int64_t>(numeric::round_even(f)); };
    const std::string key = fmt::format("{}-{}-{}", whole(f1), whole(f2), whole(f3));
    const auto& loci = tube_shapes().loci;
    const auto it = loci.find(key);
    if (it == loci.end()) return std::nullopt;
    TubeShape shape{};
    for (size_t c = 0; c < shape.size() && c < it->second.size(); ++c) shape[c] = it->second[c];
    return shape;
}

std::vector<double> tube_shape_response(const TubeShape& shape, size_t n) {
    // The reference tube is the renderer's tube at tract scale 1, velum shut,
    // no constriction and no noise, one frame repeated for the whole run.
    const TubeSize size = tube_size(1.0);
    ArticulationTracks still;
    still.vowel_shapes = {shape};
    still.closure = {0.0};
    still.closure_place = {36.5 / 43.0};
    still.velum = {0.0};
    still.noise_place = {std::numeric_limits<double>::quiet_NaN()};
    still.noise_gain = {1.0};
    const TubeCoefficients one = tube_coefficients(size, still);

    const size_t frames = (n + TUBE_FRAME - 1) / TUBE_FRAME;
    TubeCoefficients held;
    held.oral_coefficients.reserve(frames * size.oral_sections);
    for (size_t f = 0; f < frames; ++f) {
        held.oral_coefficients.insert(held.oral_coefficients.end(), one.oral_coefficients.begin(),
                                      one.oral_coefficients.end());
        held.junction_coefficients.insert(held.junction_coefficients.end(), one.junction_coefficients.begin(),
                                          one.junction_coefficients.end());
    }
    held.noise_sections.assign(frames, 0);
    held.glottal_reflection.assign(frames, TUBE_GLOTTAL_REFLECTION);
    held.nasal_coefficients = one.nasal_coefficients;
    std::vector<double> impulse(n, 0.0);
    if (n > 0) impulse[0] = 1.0;
    const WaveguideInput in =
        tube_waveguide_input(size, std::move(held), std::move(impulse), std::vector<double>(n, 0.0));
    return run_waveguide(in);
}

namespace {

// The process-wide tube responses, one per resolved vowel shape. Keying by the
// shape rather than by the text keeps the table at the size of the shape table
// whatever texts files bring; the response depends on the shape alone.
struct TubeResponses {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const std::vector<double>>, std::less<>> entries;
};

TubeResponses& tube_responses() {
    // Never destroyed: a render thread may still read it while the process exits.
    static TubeResponses& responses = *new TubeResponses();
    return responses;
}

std::shared_ptr<const std::vector<double>> vowel_response(std::string_view vowel) {
    const std::string_view shape_name = resolved_vowel_shape(vowel);
    TubeResponses& responses = tube_responses();
    std::lock_guard lock(responses.mutex);
    auto it = responses.entries.find(shape_name);
    if (it == responses.entries.end()) {
        auto response = std::make_shared<const std::vector<double>>(
            tube_shape_response(open_vowel_shape(shape_name), VOWEL_RESPONSE_SAMPLES));
        it = responses.entries.emplace(std::string(shape_name), std::move(response)).first;
    }
    return it->second;
}

constexpr double TWO_PI = 2 * std::numbers::pi;
constexpr size_t PULSE_SAMPLES = 256;
constexpr double MAX_HARMONIC_HZ = 5000;
constexpr size_t MAX_HARMONICS = 30;

// Goertzel power of x at each of `count` angular frequencies w: with
// c = 2 cos w and s1 = s2 = 0, s = x + c s1 - s2 for every sample, then
// s1^2 + s2^2 - c s1 s2. The frequencies run side by side over the samples
// (each with its own unchanged recursion), so one pass serves them all.
void goertzel_powers(const std::vector<double>& x, const double* w, size_t count, double* power) {
    double c[MAX_HARMONICS] = {}, s1[MAX_HARMONICS] = {}, s2[MAX_HARMONICS] = {};
    for (size_t h = 0; h < count; ++h) c[h] = 2 * fastmath::cos(w[h]);
    for (double v : x) {
        for (size_t h = 0; h < MAX_HARMONICS; ++h) {
            const double s = v + c[h] * s1[h] - s2[h];
            s2[h] = s1[h];
            s1[h] = s;
        }
    }
    for (size_t h = 0; h < count; ++h) power[h] = s1[h] * s1[h] + s2[h] * s2[h] - c[h] * s1[h] * s2[h];
}

}  // namespace

size_t tube_response_count() {
    TubeResponses& responses = tube_responses();
    std::lock_guard lock(responses.mutex);
    return responses.entries.size();
}

uint64_t vowel_level_harmonics(double f0) {
    const uint64_t h =
        std::min<uint64_t>(numeric::saturate_cast<uint64_t>(std::floor(MAX_HARMONIC_HZ / f0)), MAX_HARMONICS);
    return h == 0 ? 1 : h;
}

double vowel_tube_level(VowelLevelCache& cache, double section_scale, std::string_view vowel, double pitch, double rd) {
    // 1. Half-semitone and 0.2-Rd steps, halves away from zero.
    const int64_t pitch_key = numeric::saturate_cast<int64_t>(std::round(2 * pitch));
    const int64_t rd_key = numeric::saturate_cast<int64_t>(std::round(5 * rd));
    auto key = std::make_tuple(std::string(vowel), pitch_key, rd_key);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    // 2-4. Quantised pitch and Rd, the tube response and one glottal period.
    const double q = static_cast<double>(pitch_key) / 2;
    const double d = static_cast<double>(rd_key) / 5;
    const auto response = vowel_response(vowel);
    const auto pulse = lf_pulse_from_rd(std::clamp(d, 0.4, 2.6), PULSE_SAMPLES);

    // 5. Harmonics up to 5 kHz, at most 30, at least one.
    const double f0 = 440 * fastmath::exp2((q - 69) / 12);
    const uint64_t harmonics = vowel_level_harmonics(f0);

    // 6. Pulse spectrum times tube spectrum at each harmonic.
    double pulse_w[MAX_HARMONICS], response_w[MAX_HARMONICS];
    for (uint64_t h = 1; h <= harmonics; ++h) {
        const double hd = static_cast<double>(h);
        pulse_w[h - 1] = TWO_PI * hd / static_cast<double>(PULSE_SAMPLES);
        response_w[h - 1] = TWO_PI * hd * f0 * section_scale / TUBE_RATE;
    }
    double pulse_power[MAX_HARMONICS], response_power[MAX_HARMONICS];
    goertzel_powers(pulse, pulse_w, harmonics, pulse_power);
    goertzel_powers(*response, response_w, harmonics, response_power);
    double energy = 0;
    for (uint64_t h = 0; h < harmonics; ++h) energy += pulse_power[h] * response_power[h];

    // 7. dB with a floor at -300.
    const double level = 10 * std::log10(std::max(energy, 1e-30));
    cache.emplace(std::move(key), level);
    return level;
}
