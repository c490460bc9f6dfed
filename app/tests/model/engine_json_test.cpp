/*
 * Pins the exact JSON text written for engine notes, curves and requests, and the two forms from
 * which a curve can be read back. Whole strings are compared, so key order, number format and the
 * writing of absent values are all part of what is checked. The writers are tried first on single
 * values and then as fields of one request object; reading comes last.
 */
#include "model/engine_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Absent optional fields are written as null and empty lists as [], so the set of keys never
// depends on the note. Whole doubles keep a ".0".
TEST(ModelEngineJson, PlainNote) {
    EngineNote n;
    n.pitch = 60;
    n.start = 0;
    n.dur = 0.5;
    n.vowel = "AA";
    n.velocity = 1.0;
    n.vibrato = true;
    EXPECT_EQ(
        engine_note_to_text(n),
        R"({"pitch":60.0,"start":0.0,"dur":0.5,"vowel":"AA","velocity":1.0,"consonant":null,"pitch_curve":null,)"
        R"("vibrato":true,"lyric":null,"coda":null,"pitch_delta":null,"devoiced":false,"glide_in":null,)"
        R"("glide_out":null,"overshoot":null,"vib_start":null,"vib_rate":null,"vib_depth":null,"vib_fade_in":null,)"
        R"("vib_fade_out":null,"onset_adj":[],"coda_adj":[]})");
}

// Velocity and vibrato are left unset and show their defaults, 1.0 and false. Very small and very
// large numbers take an exponent without a plus sign, quotes are escaped, and text outside ASCII
// is written as it is.
TEST(ModelEngineJson, FullNote) {
    EngineNote n;
    n.pitch = 62.5;
    n.start = 1.5e-7;
    n.dur = 1e16;
    n.vowel = "a\"b";
    n.consonant.emplace("s t");
    n.pitch_curve = Curve{{0.0, 0.005}, {60.0, 60.5}};
    n.lyric.emplace("ら");
    n.coda.emplace("n");
    n.devoiced = true;
    n.glide_in = 0.08;
    n.vib_rate = 5.5;
    n.onset_adj = {{1.0, 2.0}, {0.5, 1.0}};
    n.coda_adj = {{3.0, 0.25}};
    EXPECT_EQ(
        engine_note_to_text(n),
        R"({"pitch":62.5,"start":1.5e-7,"dur":1e16,"vowel":"a\"b","velocity":1.0,"consonant":"s t",)"
        R"("pitch_curve":{"t":[0.0,0.005],"c":[60.0,60.5]},"vibrato":false,"lyric":"ら","coda":"n",)"
        R"("pitch_delta":null,"devoiced":true,"glide_in":0.08,"glide_out":null,"overshoot":null,"vib_start":null,)"
        R"("vib_rate":5.5,"vib_depth":null,"vib_fade_in":null,"vib_fade_out":null,"onset_adj":[[1.0,2.0],[0.5,1.0]],)"
        R"("coda_adj":[[3.0,0.25]]})");
}

TEST(ModelEngineJson, CurvesAndAutomation) {
    // JSON has no NaN, so that sample becomes null and the list keeps its length.
    Curve c{{0.0, 0.1}, {std::numeric_limits<double>::quiet_NaN(), 2.0}};
    EXPECT_EQ(json::to_text(c), R"({"t":[0.0,0.1],"c":[null,2.0]})");
    AutoCurves a;
    a.lane(AutoLane::Loudness) = Curve{{0.0}, {-3.0}};
    EXPECT_EQ(auto_curves_to_text(a),
              R"({"pitch":null,"loudness":{"t":[0.0],"c":[-3.0]},"tension":null,"breathiness":null,"gender":null,)"
              R"("vibrato":null,"growl":null})");
}

TEST(ModelEngineJson, RequestFields) {
    json::Writer w;
    w.begin_object();
    write_field_str(w, "op", "sing");
    write_field_engine_notes(w, "notes", {});
    write_field_opt_auto(w, "auto", std::nullopt);
    // The largest 64-bit value must come out digit for digit; passing through a double would round
    // it.
    write_field_u64(w, "seed", 18446744073709551615ull);
    write_field_f64(w, "rate", 48000);
    w.end_object();
    EXPECT_EQ(w.text(), R"({"op":"sing","notes":[],"auto":null,"seed":18446744073709551615,"rate":48000.0})");
}

TEST(ModelEngineJson, CurveReadsBothForms) {
    // Keys may come in either order, whole numbers are accepted, and the two lists need not have
    // the same length.
    Result<Curve> c = json::parse<Curve>(R"({"c":[1],"t":[0,0.1]})");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->t, (std::vector<double>{0.0, 0.1}));
    EXPECT_EQ(c->c, (std::vector<double>{1.0}));
    // In the array form the position decides: times first, then values.
    EXPECT_EQ(json::parse<Curve>("[[0],[1]]")->c, std::vector<double>{1.0});
    EXPECT_EQ(json::parse<Curve>(R"({"c":[]})").error(), "missing field `t` at line 1 column 8");
    // Only the first 55 characters, the length of the expected message, are compared.
    EXPECT_EQ(json::parse<Curve>("[[0]]").error().substr(0, 55),
              "invalid length 1, expected struct Curve with 2 elements");
}

}  // namespace
