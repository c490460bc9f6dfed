/*
 * Pins the text form of projects from both sides: the bytes the writer gives, and the texts the
 * reader takes, repairs or refuses, with the message for each refusal. Small texts are nested from
 * the inside out: voice_text goes into minimal_track, that into minimal_project, and load_error
 * turns the outcome into one comparable string. full_project feeds the round trips, both in memory
 * and through files. Tests that write to the disk use a fixture that makes a folder and removes it
 * again. The limit on notes is tried with a tiny budget passed in and with the real constant.
 */
#include "model/project_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "base/text.h"
#include "voice/voice_file.h"

namespace {

// A small project touching every record.
Project full_project() {
    // Later tests dereference the sliders, the blend, the loop range and the first note's pitch
    // curve of this project without checking them, so those must stay set. The sliders come from
    // new_default, the others are set below.
    Project p = Project::new_default();
    p.key_shift = -2;
    p.pitch_shift = 12.5;
    p.loop_range = std::pair{960.0, 1920.0};
    p.tempos.push_back({1920, 90});
    TrackData& t = p.tracks[0];
    t.volume_db = -6;
    t.pan = 0.25;
    t.voice_modes = {{"Soft", 0.5}, {"Dark", 0.25}};
    // The non-finite test adds a third loudness point and expects exactly these two back.
    t.curves.lane(LaneKind::Loudness) = {{0, 1.5}, {15, -2}};
    t.curves.lane(LaneKind::Growl) = {{480, 0.3}};
    t.expr.vibrato = 0.5;
    // The values of Expr follow the order of its keys in the text: loudness_db, tension,
    // breathiness, gender, vibrato. This group therefore has loudness 1 and vibrato 2. The note
    // below carries the same number 3 in its `group`.
    t.groups = {{3, "Group 1", Expr{1, 0, 0, 0, 2}}};
    t.color = 7;
    t.voice_base = "Bright female";
    t.blend = Blend{"Warm male", *preset_profile("Warm male"), 0.4};
    NoteData n;
    n.tick = 480;
    n.len = 240;
    n.pitch = 61.5;
    // The quote and the line break must be escaped by the writer and restored by the reader;
    // written raw, either one would break the JSON string.
    n.lyric = "ka\"\n";
    n.syls = {SylData{{"k"}, "a", {"n"}, true}};
    // These three values are the opposite of, or differ from, a note's defaults (false, true and
    // 1.0), so a field lost on the way shows up as a difference.
    n.ph_manual = true;
    n.vibrato = false;
    n.velocity = 0.75;
    n.pitch_curve = Curve{{0, 0.005}, {10, 20}};
    n.language = Language::Japanese;
    n.style.glide_in_ms = 80;
    n.style.offset_ms = -20;
    n.style.strength = 0.5;
    n.style.phonemes = {{"k", 1.5, 0.5}};
    n.style.vowels = {{"a", 2, 1}};
    n.group = 3;
    t.notes.push_back(n);
    // The second track brings in a non-null `audio`, a span with all three values set and the
    // engine that is not the default.
    TrackData audio = TrackData::new_named("Backing", "clips/backing.wav");
    audio.span = AudioSpan{960, 1.5, 12.5};
    audio.engine = EngineKind::Formant;
    p.tracks.push_back(audio);
    return p;
}

// The project text of `body` with the fields a track needs.
std::string voice_text() { return json::to_text(VoiceProfile{}); }

// `extra` is pasted in after `notes` and must bring its own leading comma, as in `,"mute":1`. A
// key that already stands before it becomes a duplicate, which is how the case with two `name`
// keys is made.
std::string minimal_track(std::string_view extra = "") {
    return std::string(R"({"name":"T","voice":)") + voice_text() + R"(,"notes":[])" + std::string(extra) + "}";
}

// `track` may also be several objects joined by commas, since it is pasted between the brackets as
// it is. The empty `tempos` list lets a successful load show the default tempo.
std::string minimal_project(std::string_view track) {
    return std::string(R"({"format":"tessaryn-project","version":1,"tempos":[],"tracks":[)") + std::string(track) +
           "]}";
}

// A success gives the word `loaded`, so a text that should have been refused fails the comparison
// with a readable value, and error() is not called on a result that has none.
std::string load_error(std::string_view text) {
    Result<Project> p = project_from_text(text);
    return p ? std::string("loaded") : p.error();
}

// Fixes both ends of the text and skips the track between them, whose bytes the next test covers.
TEST(ModelProjectFile, NewProjectTextStartAndEnd) {
    const std::string text = project_to_text(Project::new_default());
    const std::string start = R"({"format":"tessaryn-project","version":1,"tempos":[[0.0,120.0]],"tracks":[{"name":)";
    const std::string end = R"(,"key_shift":0,"pitch_shift":0.0,"loop_range":null})";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // The text is compact: no line breaks or tabs, and no space between a comma and the next key
    // or between a key and its value.
    EXPECT_EQ(text.find_first_of("\n\t\r"), std::string::npos);
    EXPECT_EQ(text.find(", \""), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    // A span and voice modes that hold nothing but defaults are left out altogether, while other
    // unset values, such as the loop range above, are written as null.
    EXPECT_EQ(text.find("\"span\""), std::string::npos);
    EXPECT_EQ(text.find("\"voice_modes\""), std::string::npos);
}

// The order of the keys is part of what is compared, because the expected text is one whole
// string. The voice is spliced in from voice_text, so a change to the voice's own fields does not
// break this test.
TEST(ModelProjectFile, TrackTextIsByteExact) {
    TrackData t;
    t.name = "A";
    t.voice = VoiceProfile{};
    std::string expected =
        R"({"name":"A","volume_db":0.0,"pan":0.0,"mute":false,"solo":false,"voice":)" + voice_text() +
        R"(,"notes":[],"audio":null,"engine":"Tube","language":"Auto","sliders":null,"blend":null,)"
        R"("engine_version":20,"curves":{"pitch":[],"loudness":[],"tension":[],"breathiness":[],)"
        R"("gender":[],"vibrato":[],"growl":[]},"expr":{"loudness_db":0.0,"tension":0.0,)"
        R"("breathiness":0.0,"gender":0.0,"vibrato":1.0},"groups":[],"color":null,"voice_base":null})";
    EXPECT_EQ(json::to_text(t), expected);
    // One value that differs from the default is enough to bring the whole span into the text,
    // with `at` and `from` written out as 0.0.
    t.span.to = 2.0;
    // The modes are set with b first and come out with a first, since the map keeps its keys
    // sorted. The bytes therefore do not depend on the order of insertion.
    t.voice_modes = {{"b", 1}, {"a", 0.5}};
    const std::string text = json::to_text(t);
    EXPECT_NE(text.find(R"("audio":null,"span":{"at":0.0,"from":0.0,"to":2.0},"engine")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("blend":null,"voice_modes":{"a":0.5,"b":1.0},"engine_version")"), std::string::npos);
}

// Unset optional values of a note and its style are written as null rather than left out, and
// whole numbers held as double keep their `.0`, as in 480.0.
TEST(ModelProjectFile, NoteTextIsByteExact) {
    NoteData n;
    n.tick = 0;
    n.len = 480;
    n.pitch = 60;
    n.lyric = "la";
    n.syls = {SylData{{"l"}, "AA", {}, false}};
    EXPECT_EQ(json::to_text(n),
              R"({"tick":0.0,"len":480.0,"pitch":60.0,"lyric":"la","syls":[{"onset":["l"],"vowel":"AA","coda":[],)"
              R"("devoiced":false}],"ph_manual":false,"vibrato":true,"velocity":1.0,"pitch_curve":null,)"
              R"("pitch_delta":null,"language":null,"style":{"glide_in_ms":null,"glide_out_ms":null,)"
              R"("overshoot_cents":null,"vib_start_ms":null,"vib_rate_hz":null,"vib_depth_cents":null,)"
              R"("vib_fade_in_ms":null,"vib_fade_out_ms":null,"offset_ms":0.0,"strength":0.0,"phonemes":[],)"
              R"("vowels":[]},"group":null})");
}

// The project's own fields are compared one by one because tracks_equal looks at tracks alone.
// Comparing the two texts at the end also covers what that list leaves out, such as the ticks of
// the tempos.
TEST(ModelProjectFile, RoundTrip) {
    const Project p = full_project();
    Result<Project> back = project_from_text(project_to_text(p));
    // The streamed part runs only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->format, p.format);
    EXPECT_EQ(back->version, p.version);
    EXPECT_EQ(back->key_shift, p.key_shift);
    EXPECT_EQ(back->pitch_shift, p.pitch_shift);
    EXPECT_EQ(back->loop_range, p.loop_range);
    ASSERT_EQ(back->tempos.size(), 2u);
    EXPECT_EQ(back->tempos[1].bpm, 90.0);
    EXPECT_TRUE(tracks_equal(back->tracks, p.tracks));
    EXPECT_EQ(project_to_text(*back), project_to_text(p));
}

// -0.0 equals 0.0 under ==, so this span compares equal to the default one. The loaded track must
// match whether or not the sign survives the trip, and the empty voice modes must come back empty.
TEST(ModelProjectFile, ZeroSpanAndEmptyModesRoundTrip) {
    Project p = Project::new_default();
    p.tracks[0].span = AudioSpan{0.0, -0.0, std::nullopt};
    Result<Project> back = project_from_text(project_to_text(p));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(tracks_equal(back->tracks, p.tracks));
}

// JSON has no way to write NaN or infinity. They are put here into plain numbers, optional
// numbers, list and map entries and one end of a pair, and the saved text must still open with the
// rest intact.
TEST(ModelProjectFile, SavedProjectWithNonFiniteNumbersOpensAgain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Project p = full_project();
    TrackData& t = p.tracks[0];
    t.volume_db = nan;
    t.voice.rd = inf;
    t.sliders->size = nan;
    t.blend->amount = -inf;
    t.voice_modes["Soft"] = nan;
    t.curves.lane(LaneKind::Loudness).push_back({nan, 1});
    t.expr.gender = inf;
    t.notes[0].tick = nan;
    t.notes[0].velocity = nan;
    t.notes[0].style.vib_rate_hz = nan;
    t.notes[0].style.vowels[0].len = inf;
    t.notes[0].pitch_curve->c[1] = nan;
    p.pitch_shift = nan;
    p.loop_range->second = inf;
    p.tempos.push_back({nan, 100});
    const std::string text = project_to_text(p);
    // `voice` stands right before `notes` in a track, so this text would mean that the voice as a
    // whole had been written as null because of its one infinite number.
    EXPECT_EQ(text.find("null,\"notes\""), std::string::npos);
    Result<Project> back = project_from_text(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // A plain number comes back as the default of its field, which is not always zero: the
    // velocity and the length of the vowel return as 1.0.
    const TrackData& b = back->tracks[0];
    EXPECT_EQ(b.volume_db, 0.0);
    EXPECT_EQ(b.voice.rd, VoiceProfile{}.rd);
    EXPECT_EQ(b.sliders->size, Sliders{}.size);
    EXPECT_EQ(b.blend->amount, 0.0);
    // An entry of a map or a list is dropped whole instead: the mode disappears, and of the three
    // loudness points two remain.
    EXPECT_FALSE(b.voice_modes.contains("Soft"));
    EXPECT_EQ(b.curves.lane(LaneKind::Loudness).size(), 2u);
    EXPECT_EQ(b.expr.gender, 0.0);
    EXPECT_EQ(b.notes[0].tick, 0.0);
    EXPECT_EQ(b.notes[0].velocity, 1.0);
    // An optional number simply becomes unset.
    EXPECT_FALSE(b.notes[0].style.vib_rate_hz.has_value());
    EXPECT_EQ(b.notes[0].style.vowels[0].len, 1.0);
    // The second point goes together with its bad value: t = 0.005 is dropped along with the NaN
    // in `c`, so the two lists keep the same length.
    EXPECT_EQ(b.notes[0].pitch_curve->t, std::vector<double>{0.0});
    EXPECT_EQ(back->pitch_shift, 0.0);
    // A range needs both ends, so the finite start of 960 is given up along with the infinite end.
    EXPECT_FALSE(back->loop_range.has_value());
    // The tempo with the NaN tick is gone, which leaves the two of full_project, 120 at tick 0 and
    // 90 at tick 1920.
    EXPECT_EQ(back->tempos.size(), 2u);
}

// The defaults checked first belong to keys that minimal_track and minimal_project leave out, so
// they show what the loader fills in.
TEST(ModelProjectFile, LoaderRules) {
    // empty tempos get (0, 120); the track's languages are settled
    Result<Project> p = project_from_text(minimal_project(minimal_track()));
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(p->tempos.size(), 1u);
    EXPECT_EQ(p->tempos[0].bpm, 120.0);
    EXPECT_EQ(p->key_shift, 0);
    EXPECT_FALSE(p->loop_range.has_value());
    const TrackData& t = p->tracks[0];
    EXPECT_EQ(t.engine_version, 20u);
    EXPECT_EQ(t.engine, EngineKind::Tube);
    EXPECT_EQ(t.language, Language::English);  // Auto settled after loading
    EXPECT_EQ(t.expr.vibrato, 1.0);
    EXPECT_FALSE(t.color.has_value());

    // The needed keys are all present here, so the text can be read, and it is the value of
    // `format` that gets it refused. That message carries no position, unlike those for a text
    // that does not have the shape of a project.
    std::string voice_file = R"({"format":"tessaryn-voice","version":1,"tempos":[],"tracks":[]})";
    EXPECT_EQ(load_error(voice_file), "not a Tessaryn project");
    // A real voice file has a format and a version but no tempos: the reader
    // names the first missing key at the end of the object.
    const std::string voice = VoiceFile::create(VoiceProfile{}, std::nullopt, "", "").to_json();
    // The expected position is that of the object's closing brace. It is worked out from the voice
    // text itself, so the test does not depend on how long that text is.
    const size_t close = voice.rfind('}');
    // Lines count from 1: the line breaks before the brace, plus one.
    const size_t line = static_cast<size_t>(std::count(voice.begin(), voice.begin() + close, '\n')) + 1;
    // Columns count from 1 as well: with the last line break at offset 10 and the brace at 11, the
    // column is 1. With no line break at all rfind gives npos, and the unsigned subtraction wraps
    // round to close + 1, which is again the right column.
    const size_t column = close - voice.rfind('\n', close);
    EXPECT_EQ(load_error(voice),
              fmt::format("not a Tessaryn project: missing field `tempos` at line {} column {}", line, column));
    // All four needed keys are missing, and the first in field order is the one named. The closing
    // brace is the 29th character of this text.
    EXPECT_EQ(load_error(R"({"name":"x","mode":"realism"})"),
              "not a Tessaryn project: missing field `format` at line 1 column 29");
    // `tempos` and `tracks` are missing here too, but `version` comes before them. Only the start
    // of the message is compared, which leaves the position open.
    const std::string missing_version = "not a Tessaryn project: missing field `version` at line ";
    EXPECT_EQ(load_error(R"({"format":"tessaryn-project","name":"x"})").substr(0, missing_version.size()),
              missing_version);
}

// Each case breaks one rule of the reader. Keys must match in case, so `Name` leaves `name`
// missing, and null is refused for a field that is not optional, such as the vibrato of `expr`.
TEST(ModelProjectFile, ReaderMessages) {
    struct Case {
        std::string text;
        std::string message;  // without the position
    };
    // For a record in array form, the length named is the index of the first needed value that is
    // absent. `["T"]` gives 5, not 1: volume_db, pan, mute and solo at 1 to 4 have defaults, and
    // `voice` at 5 has none. With the voice added the number is 6, the place of `notes`. Integers
    // are tried just outside their type, such as 256 for a u8 and 2147483648 for an i32.
    const Case cases[] = {
        {minimal_project(minimal_track(R"(,"name":"B")")), "duplicate field `name`"},
        {minimal_project(minimal_track(R"(,"engine":"formant")")),
         "unknown variant `formant`, expected `Tube` or `Formant`"},
        {minimal_project(minimal_track(R"(,"engine":null)")), "expected value"},
        {minimal_project(minimal_track(R"(,"engine":0)")), "expected value"},
        {minimal_project(minimal_track(R"(,"engine":{"Formant":1})")), "invalid type: integer `1`, expected unit"},
        {minimal_project(minimal_track(R"(,"language":"german")")),
         "unknown variant `german`, expected one of `Auto`, `English`, `Japanese`"},
        {minimal_project(minimal_track(R"(,"color":256)")), "invalid value: integer `256`, expected u8"},
        {minimal_project(minimal_track(R"(,"color":-1)")), "invalid value: integer `-1`, expected u8"},
        {minimal_project(minimal_track(R"(,"engine_version":null)")), "invalid type: null, expected u32"},
        {minimal_project(minimal_track(R"(,"mute":1)")), "invalid type: integer `1`, expected a boolean"},
        {minimal_project(minimal_track(R"(,"voice_modes":[])")), "invalid type: sequence, expected a map"},
        {minimal_project(R"({"Name":"T","voice":{},"notes":[]})"), "missing field `name`"},
        {minimal_project(R"(["T"])"), "invalid length 5, expected struct TrackData with 20 elements"},
        {minimal_project(R"(["T",0,0,false,false,{}])"),
         "invalid length 6, expected struct TrackData with 20 elements"},
        {minimal_project(R"({"name":"T","voice":{}})"), "missing field `notes`"},
        {R"(["tessaryn-project",1,[]])", "invalid length 3, expected struct Project with 7 elements"},
        {R"(["tessaryn-project",1,[],[],0,0,null,1])", "trailing characters"},
        {R"({"format":"tessaryn-project","version":-1,"tempos":[],"tracks":[]})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"format":"tessaryn-project","version":1.0,"tempos":[],"tracks":[]})",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"format":"tessaryn-project","version":1,"tempos":[],"tracks":[],"key_shift":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"format":"tessaryn-project","version":1,"tempos":[],"tracks":[],"loop_range":[960]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"format":"tessaryn-project","version":1,"tempos":[],"tracks":[]} x)", "trailing characters"},
        {"\xEF\xBB\xBF{}", "expected value"},
        {"", "EOF while parsing a value"},
        {minimal_project(
             R"({"name":"T","voice":{},"notes":[{"tick":0,"len":1,"pitch":60,"lyric":"a","syls":[],"style":null}]})"),
         "invalid type: null, expected struct NoteStyle"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[[0,480,60,"a"]]})"),
         "invalid length 4, expected struct NoteData with 13 elements"},
        {minimal_project(
             R"({"name":"T","voice":{},"notes":[{"tick":0,"len":1,"pitch":60,"lyric":"a","syls":[],"language":null,"language":null}]})"),
         "duplicate field `language`"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"groups":[[2]]})"),
         "invalid length 1, expected struct Group with 3 elements"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"expr":{"vibrato":null}})"),
         "invalid type: null, expected f64"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"curves":{"pitch":[[0,1,2]]}})"), "trailing characters"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"blend":{"name":"b"}})"), "missing field `voice`"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"blend":{"name":"b","voice":{}}})"),
         "missing field `amount`"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"blend":{"name":"b","amount":0.4}})"),
         "missing field `voice`"},
        {minimal_project(R"({"name":"T","voice":{},"notes":[],"blend":["b",{}]})"),
         "invalid length 2, expected struct Blend with 3 elements"},
    };
    for (const Case& c : cases) {
        const std::string error = load_error(c.text);
        // The words ` at line ` belong to the prefix, so the message must end exactly where the
        // case says; a longer message with the same start fails.
        const std::string prefix = "not a Tessaryn project: " + c.message + " at line ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << c.text;
    }
}

TEST(ModelProjectFile, AcceptedForms) {
    // keys in another order, white space, unknown keys, array forms
    std::string text =
        "{ \"tracks\" : [ ], \"extra\" : [[[{\"deep\":[1,2,{}]}]]],\n\t\"tempos\":[[0,100]],\r\n"
        "\"version\":4294967295, \"format\":\"tessaryn-project\" , \"key_shift\":-12 }  \n";
    // The unknown key `extra` is skipped with everything nested in it, and `tracks` may be empty
    // and come before `format`.
    Result<Project> p = project_from_text(text);
    ASSERT_TRUE(p.has_value()) << p.error();
    // The largest u32 is accepted: the version has to fit its type but need not be 1.
    EXPECT_EQ(p->version, 4294967295u);
    EXPECT_EQ(p->key_shift, -12);
    // A tempo that is given stays the first one; the default of 120 is for an empty list.
    EXPECT_EQ(p->tempos[0].bpm, 100.0);
    // Four of the seven elements are enough in array form, because key_shift, pitch_shift and
    // loop_range have defaults.
    p = project_from_text(R"(["tessaryn-project",1,[],[]])");
    ASSERT_TRUE(p.has_value());

    // Mixes short array forms with an enum written as an object, `{"Formant":null}`. The mode
    // `Soft` appears twice: in a map the later value wins, giving 1.0, while a repeated field of a
    // record is an error.
    std::string track =
        std::string(R"({"name":"T","voice":{},"notes":[{"tick":480,"len":480,"pitch":60,"lyric":"a",)") +
        R"("syls":[[["k"],"a"]],"style":[null,null,30]},[0,1,2,"b",[]]],"engine":{"Formant":null},)" +
        R"("groups":[[2,"g"],[3,"h",{}]],"span":[480,1.5],"color":255,"voice_modes":{"Soft":0.5,"Dark":0.25,"Soft":1}})";
    p = project_from_text(minimal_project(track));
    ASSERT_TRUE(p.has_value()) << p.error();
    const TrackData& t = p->tracks[0];
    EXPECT_EQ(t.engine, EngineKind::Formant);
    ASSERT_EQ(t.notes.size(), 2u);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ(t.notes[0].syls[0], (SylData{{"k"}, "a", {}, false}));
    // 30 is the third element of the style array, after the nulls for glide_in_ms and
    // glide_out_ms, and so lands in overshoot_cents.
    EXPECT_EQ(t.notes[0].style.overshoot_cents, 30.0);
    EXPECT_TRUE(t.notes[0].vibrato);
    EXPECT_EQ(t.notes[0].velocity, 1.0);
    EXPECT_EQ(t.notes[1].lyric, "b");
    EXPECT_EQ(t.groups[1].expr, Expr{});
    // The array for the span ends after `at` and `from`, which leaves `to` unset.
    EXPECT_EQ(t.span, (AudioSpan{480, 1.5, std::nullopt}));
    EXPECT_EQ(t.color, 255);
    EXPECT_EQ(t.voice_modes, (std::map<std::string, double>{{"Dark", 0.25}, {"Soft", 1.0}}));
}

// A curve keeps its points in two parallel lists, and the longer one is cut to the length of the
// shorter. Two values of t with one of c leave one point, and so does one t with three c.
TEST(ModelProjectFile, CurveListsOfDifferentLengthAreCutAfterLoading) {
    std::string track = R"({"name":"T","voice":{},"notes":[{"tick":0,"len":480,"pitch":60,"lyric":"a","syls":[],)"
                        R"("pitch_curve":{"t":[0,0.1],"c":[1]},"pitch_delta":{"t":[0],"c":[1,2,3]}}]})";
    Result<Project> p = project_from_text(minimal_project(track));
    ASSERT_TRUE(p.has_value()) << p.error();
    const NoteData& n = p->tracks[0].notes[0];
    EXPECT_EQ(n.pitch_curve->t, std::vector<double>{0.0});
    EXPECT_EQ(n.pitch_curve->c, std::vector<double>{1.0});
    EXPECT_EQ(n.pitch_delta->t.size(), 1u);
    EXPECT_EQ(n.pitch_delta->c, std::vector<double>{1.0});
}

class ModelProjectFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Tests in one process share the name, which works because they run one after another and
        // TearDown deletes the folder in between.
        dir_ = std::filesystem::temp_directory_path() / ("tessaryn_model_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ModelProjectFiles, SaveAndLoadThroughFiles) {
    const Project p = full_project();
    const std::filesystem::path path = dir_ / "song.tessaryn";
    ASSERT_TRUE(save_project_file(p, path).has_value());
    // saving again replaces the file whole, and leaves no temporary file behind
    ASSERT_TRUE(save_project_file(p, path).has_value());
    // Counted before the copy below adds a second file; a temporary file left by either save would
    // raise the number above 1.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    // A file name in capitals, extension included, must load too. The copy needs a file system
    // that tells the two names apart.
    std::filesystem::copy_file(path, dir_ / "SONG.TESSARYN");
    for (const char* name : {"song.tessaryn", "SONG.TESSARYN"}) {
        Result<Project> back = load_project_file(dir_ / name);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_TRUE(tracks_equal(back->tracks, p.tracks));
    }
}

TEST_F(ModelProjectFiles, FileFailures) {
    const std::filesystem::path missing = dir_ / "missing.tessaryn";
    Result<Project> p = load_project_file(missing);
    ASSERT_FALSE(p.has_value());
    // Only the path and the colon are compared; the wording of the reason is left open.
    EXPECT_EQ(p.error().substr(0, missing.string().size() + 2), missing.string() + ": ");
    const std::filesystem::path bad = dir_ / "bad.tessaryn";
    // The byte 0xFF never occurs in UTF-8. The unnamed stream is destroyed at the end of the
    // statement, so the file is written out and closed before it is loaded.
    std::ofstream(bad, std::ios::binary) << "{\"format\":\"\xff\"}";
    p = load_project_file(bad);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), bad.string() + ": the file is not valid UTF-8");
    // Saving does not create missing folders: it fails and names the full target path.
    Result<void> s = save_project_file(Project::new_default(), dir_ / "no_such_folder" / "x.tessaryn");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().substr(0, (dir_ / "no_such_folder" / "x.tessaryn").string().size() + 2),
              (dir_ / "no_such_folder" / "x.tessaryn").string() + ": ");
}

// A track of `n` small notes in their array form ([tick, len, pitch, lyric, syls]).
std::string track_of_notes(size_t n) {
    std::string notes;
    // One note takes 14 characters and its comma one more, so 16 per note hold the list without
    // growing the string again, which matters at a million notes.
    notes.reserve(n * 16);
    for (size_t i = 0; i < n; ++i) notes += i == 0 ? R"([0,1,60,"",[]])" : R"(,[0,1,60,"",[]])";
    return std::string(R"({"name":"T","voice":)") + voice_text() + R"(,"notes":[)" + notes + "]}";
}

TEST(ModelProjectFile, NoteBudgetCountsEveryTrack) {
    struct Case {
        std::vector<size_t> tracks;  // notes per track
        const char* expected;
    };
    // The budget is 3 here: every note of every track counts, also the ones
    // after the budget ran out.
    const Case cases[] = {
        {{3}, "loaded"},
        {{1, 2}, "loaded"},
        {{4}, "the project has too many notes (4; at most 3)"},
        {{2, 2}, "the project has too many notes (4; at most 3)"},
        {{3, 0, 1200}, "the project has too many notes (1,203; at most 3)"},
    };
    // In {3, 0, 1200} the first track uses up the budget, yet the message gives the full sum of
    // 1,203, with its thousands grouped.
    for (const Case& c : cases) {
        std::string tracks;
        for (size_t n : c.tracks) {
            if (!tracks.empty()) tracks += ",";
            tracks += track_of_notes(n);
        }
        // The second argument sets the budget, so a handful of notes is enough to pass it.
        Result<Project> p = project_from_text(minimal_project(tracks), 3);
        EXPECT_EQ(p ? std::string("loaded") : p.error(), c.expected) << c.tracks.size();
    }
    // A damaged note beyond the budget is still a damaged file.
    const std::string broken = minimal_project(track_of_notes(4) + R"(,{"name":"T","voice":{},"notes":[[0,1)");
    // The second track breaks off inside its first note, when the four notes before it are already
    // past the budget. The damage is reported and not the count, so notes beyond the limit are
    // still checked. 22 is the length of the text compared.
    EXPECT_EQ(project_from_text(broken, 3).error().substr(0, 22), "not a Tessaryn project");
}

TEST_F(ModelProjectFiles, AProjectJustOverTheNoteBudgetIsRefused) {
    // 1,000,001 notes in two tracks: a valid 15 MB file.
    const std::filesystem::path path = dir_ / "huge.tessaryn";
    {
        // The inner block ends the life of the stream, which writes out its buffer and closes the
        // file before the load.
        std::ofstream out(path, std::ios::binary);
        // The tracks hold 500,000 and 500,001 notes: neither breaks the limit alone, but their sum
        // does by one.
        out << minimal_project(track_of_notes(kMaxProjectNotes / 2) + "," + track_of_notes(kMaxProjectNotes / 2 + 1));
    }
    Result<Project> p = load_project_file(path);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), "the project has too many notes (1,000,001; at most 1,000,000)");
    // The message above spells the limit out in digits; this line ties those digits to the
    // constant.
    EXPECT_EQ(kMaxProjectNotes, 1'000'000u);
}

TEST(ModelProjectFile, AddedNotesRefusal) {
    Project p = Project::new_default();
    p.tracks[0].notes.resize(10);
    p.tracks.push_back(TrackData::new_default("Track 2"));
    // 10 notes and 999,980 more make 999,990, which leaves room for exactly 10. Adding 10 reaches
    // the limit and is allowed, and adding 11 passes it by one.
    p.tracks[1].notes.resize(kMaxProjectNotes - 20);
    EXPECT_EQ(count_project_notes(p), kMaxProjectNotes - 10);
    EXPECT_FALSE(added_notes_refusal(p, 10).has_value());
    EXPECT_EQ(added_notes_refusal(p, 11),
              "the project would have 1,000,001 notes, and a project holds at most 1,000,000");
    // A plain size_t sum would wrap: 999,990 + SIZE_MAX comes to 999,989, which looks allowed. The
    // total is expected to stop at SIZE_MAX instead.
    EXPECT_EQ(added_notes_refusal(p, SIZE_MAX),
              fmt::format("the project would have {} notes, and a project holds at most 1,000,000",
                          text::grouped_digits(SIZE_MAX)));
}

TEST(ModelProjectFile, Fixture) {
    // TESSARYN_FIXTURES has to be defined by the build as the path of the folder with the sample
    // files.
    Result<Project> p = load_project_file(std::filesystem::path(TESSARYN_FIXTURES) / "two_tracks.tessaryn");
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(p->tracks.size(), 2u);
    EXPECT_EQ(p->tracks[0].name, "Lead");
    EXPECT_EQ(p->tracks[0].language, Language::Japanese);
    EXPECT_EQ(p->tracks[0].notes.size(), 2u);
    // The audio path stays relative after loading; it is not joined with the folder of the project
    // file.
    EXPECT_EQ(p->tracks[1].audio, "backing.wav");
    EXPECT_EQ(p->tempos.size(), 2u);
}

}  // namespace
