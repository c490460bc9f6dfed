// Sings phrases built from arbitrary bytes: notes, optional numbers, curves,
// automation lanes and voice values that may be NaN, infinite or absurd. The
// engine must return the planned number of finite samples without faults.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "synth/engine_ops.h"
#include "voice/voice.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    uint8_t u8() { return pos < size ? data[pos++] : 0; }
    double raw() {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | u8();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A time or a length: non-finite values as they are, finite ones folded
    // into a few seconds so that one input renders quickly.
    double seconds() {
        const double v = raw();
        return std::isfinite(v) ? std::fmod(v, 4.0) : v;
    }
    // Mostly ordinary numbers, sometimes the raw bits.
    double number(double scale) {
        const uint8_t kind = u8();
        if (kind < 200) return (static_cast<double>(kind) - 100.0) * scale;
        return raw();
    }
    std::optional<double> maybe(double scale) {
        if (u8() & 1) return number(scale);
        return std::nullopt;
    }
    Curve curve(double scale) {
        Curve c;
        const int points = u8() % 5;
        for (int k = 0; k < points; ++k) c.t.push_back(seconds());
        const int values = u8() % 5;
        for (int k = 0; k < values; ++k) c.c.push_back(number(scale));
        return c;
    }
};

const char* const VOWELS[] = {"a", "i", "u", "e", "o", "N", "AY", "OW", "IY", "-", "", "zz"};
const char* const CONSONANTS[] = {"s", "k", "t s", "sh", "n", "ky", "p", "b r", "q", "  ", "h", "f"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    VoiceProfile voice;
    if (in.u8() & 1) voice.mode = "custom";
    for (int k = in.u8() % 4; k > 0; --k) voice.set_param_at(in.u8() % VOICE_PARAM_COUNT, in.number(0.05));

    std::vector<EngineNote> notes(in.u8() % 6);
    for (EngineNote& n : notes) {
        n.pitch = in.number(1.0) + 60.0;
        n.start = in.seconds();
        n.dur = in.seconds();
        n.velocity = in.number(0.02);
        n.vowel = VOWELS[in.u8() % std::size(VOWELS)];
        const uint8_t flags = in.u8();
        if (flags & 1) n.consonant = CONSONANTS[in.u8() % std::size(CONSONANTS)];
        if (flags & 2) n.coda = CONSONANTS[in.u8() % std::size(CONSONANTS)];
        if (flags & 4) n.pitch_curve = in.curve(10.0);
        if (flags & 8) n.pitch_delta = in.curve(10.0);
        n.vibrato = flags & 16;
        n.devoiced = flags & 32;
        n.glide_in = in.maybe(0.01);
        n.glide_out = in.maybe(0.01);
        n.overshoot = in.maybe(1.0);
        n.vib_start = in.maybe(0.01);
        n.vib_rate = in.maybe(0.1);
        n.vib_depth = in.maybe(1.0);
        n.vib_fade_in = in.maybe(0.01);
        n.vib_fade_out = in.maybe(0.01);
        if (flags & 64) n.onset_adj = {{in.number(0.02), in.number(0.02)}, {in.number(0.02), in.number(0.02)}};
        if (flags & 128) n.coda_adj = {{in.number(0.02), in.number(0.02)}};
    }
    // The lanes: a byte whose high bit asks for normalising and whose low four
    // bits count the curves that follow, each after a byte naming its lane (taken
    // modulo the number of lanes, so a new lane needs no new layout; a lane
    // named twice keeps its last curve).
    AutoCurves lanes;
    const uint8_t header = in.u8();
    for (int k = header % 16; k > 0; --k) {
        const auto lane = static_cast<AutoLane>(in.u8() % AUTO_LANE_COUNT);
        lanes.lane(lane) = in.curve(1.0);
    }
    const uint64_t seed = static_cast<uint64_t>(in.u8()) << 32 | in.u8();

    const std::vector<float> out =
        sing_phrase(notes, voice, Renderer::Formant, seed, header & 128, lanes.is_empty() ? nullptr : &lanes);
    for (float v : out) fuzz_require(std::isfinite(v), "every sample is finite");
    const std::vector<double> pitch = compute_pitch_track(notes, voice, 2000.0, in.u8() * 37u);
    (void)pitch;
    return 0;
}
