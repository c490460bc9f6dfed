// Vowel tube shapes: the embedded shape table, tube responses and vowel levels.
#include <cmath>
#include <limits>

#include "tube.h"
#include "waveguide.h"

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
    WaveguideInput in;
    in.source.assign(n, 0.0);
    if (n > 0) in.source[0] = 1.0;
    in.noise_signal.assign(n, 0.0);
    in.noise_sections.assign(frames, 0);
    in.oral_coefficients.reserve(frames * size.oral_sections);
    for (size_t f = 0; f < frames; ++f) {
        in.oral_coefficients.insert(in.oral_coefficients.end(), one.oral_coefficients.begin(), one.oral_coefficients.end());
        in.junction_coefficients.insert(in.junction_coefficients.end(), one.junction_coefficients.begin(),
                                        one.junction_coefficients.end());
    }
    in.nasal_coefficients = one.nasal_coefficients;
    in.glottal_reflection.assign(frames, TUBE_GLOTTAL_REFLECTION);
    in.oral_sections = size.oral_sections;
    in.frame_len = TUBE_FRAME;
    in.section_loss = TUBE_SECTION_LOSS;
    in.end_reflection = TUBE_END_REFLECTION;
    in.junction = size.junction + 1;
    return run_waveguide(in);
}
