// UTAU song reader: decoding, sections, numbers, and the song it makes.
#include "import/ust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "import/fixture_file.h"

namespace {

// Follows a UTAU song from raw bytes to an imported song. The decoding tests turn bytes of several
// encodings into UTF-8 text, the section tests split such text into named sections with key maps
// and read numbers and lyrics from them, and the import tests hand whole files to import_ust and
// check notes, tempos, velocities and pitch curves. Most import tests write their input with
// note_section and unwrap the result with ust_ok; bend_curve builds on both to get at a single
// note's curve. Here the same song is decoded from four fixture files and compared by section.
TEST(UstDecode, SameTextFromEveryEncoding) {
    const std::string utf8 = ust_decode_text(fixture("song_utf8.ust"));
    ASSERT_NE(utf8.find("Lyric=\u3042"), std::string::npos);
    // Reduces a text to one "name|lyric" string per section, with an empty lyric where the key is
    // missing, so the comparison rests on the order of sections and their lyrics.
    auto lines_of = [](const std::string& t) {
        std::vector<std::string> names;
        for (const UstSection& s : ust_sections(t))
            names.push_back(s.name + "|" + (s.keys.count("Lyric") ? s.keys.at("Lyric") : ""));
        return names;
    };
    for (const char* name : {"song_utf8_bom.ust", "song_sjis.ust", "song_utf16le.ust"}) {
        std::string decoded = ust_decode_text(fixture(name));
        EXPECT_TRUE(text::is_valid_utf8(decoded)) << name;
        EXPECT_EQ(lines_of(decoded), lines_of(utf8)) << name;
        EXPECT_NE(decoded.find("ProjectName=\u30C6\u30B9\u30C8\u66F2"), std::string::npos) << name;
    }
}

TEST(UstDecode, ShiftJisControlsAndBadBytes) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The two UTF-16 cases pass their length because they hold zero bytes, which would end a plain
    // C string early. Nine bytes leave one over after the mark and three units; D83D DE00 in the
    // second is a valid pair and becomes one character.
    const Case cases[] = {
        // Not UTF-8 (0x82 0xA0 is "あ" in Shift_JIS), with the three control bytes ICU would rotate.
        {"\x82\xA0\x1A\x1C\x7F", "\u3042\x1A\x1C\x7F"},
        // Unmapped single bytes and a lone lead byte at the end become U+FFFD.
        {"\x82\xA0\x80\xA0", "\u3042\uFFFD\uFFFD"},
        {"\x82\xA0\x82", "\u3042\uFFFD"},
        {"\x81\x40\x5C\x7E", "\u3000\\~"},
        // UTF-16 with a mark; an unpaired surrogate and an odd last byte give U+FFFD.
        {std::string("\xFF\xFE\x42\x30\x00\xD8\x41\x00\x41", 9), "\u3042\uFFFDA\uFFFD"},
        {std::string("\xFE\xFF\x30\x42\xD8\x3D\xDE\x00", 8), "\u3042\U0001F600"},
        // A UTF-8 mark on invalid UTF-8: the rest is read as UTF-8, lossily.
        {"\xEF\xBB\xBF\xEF\xBB\xBFx\xFF", "x\uFFFD"},
        {"\xEF\xBB\xBFLyric=a", "Lyric=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ust_decode_text(c.bytes), c.text) << c.bytes;
}

TEST(UstSections, HeadersEntriesAndIgnoredLines) {
    auto s = ust_sections(
        "before=1\n[#SETTING]\r\n Tempo =140\r\r\nnoequals\n[#0000] \nLyric= a "
        "\n[#0001]\nLyric=x\nLyric=y\n[#]\nK=a=b\n[#2]");
    // The four are SETTING, 0001, the empty name and 2. The entry before the first header belongs
    // to no section, and the line without "=" adds nothing.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "SETTING");
    // The key loses the spaces around it and the value its carriage returns, while spaces in a
    // value stay, as the lyric below shows.
    EXPECT_EQ(s[0].keys.at("Tempo"), "140");
    // "[#0000] " is no header: its entry lands in SETTING.
    EXPECT_EQ(s[0].keys.at("Lyric"), " a ");
    EXPECT_EQ(s[0].keys.count("[#0000] "), 0u);
    // A repeated key keeps its last value.
    EXPECT_EQ(s[1].keys.at("Lyric"), "y");
    EXPECT_EQ(s[2].name, "");
    // The split is at the first "=", so a value may hold more of them.
    EXPECT_EQ(s[2].keys.at("K"), "a=b");
    EXPECT_EQ(s[3].name, "2");
}

TEST(UstSections, NumbersAndLyrics) {
    UstSection s{"0", {{"A", " 12.5\u3000"}, {"B", "1e2"}, {"C", "abc"}, {"D", ""}, {"E", "inf"}, {"F", "-3"}}};
    // Surrounding white space is ignored, the wide space U+3000 included.
    EXPECT_EQ(ust_number(s, "A"), 12.5);
    EXPECT_EQ(ust_number(s, "B"), 100.0);
    EXPECT_EQ(ust_number(s, "C"), std::nullopt);
    EXPECT_EQ(ust_number(s, "D"), std::nullopt);
    // Infinity is refused although it can be parsed as a number, so a value that comes back is
    // finite in this respect.
    EXPECT_EQ(ust_number(s, "E"), std::nullopt);
    EXPECT_EQ(ust_number(s, "F"), -3.0);
    // A missing key gives the same result as unreadable text; a caller can't tell the two apart.
    EXPECT_EQ(ust_number(s, "G"), std::nullopt);
    UstSection l1{"0", {{"Lyric", " a "}}}, l2{"1", {}};
    // Each section yields an entry, empty if it has no lyric, so the indexes of lyrics and
    // sections stay in step.
    EXPECT_EQ(ust_collect_lyrics({&l1, &l2}), (std::vector<std::string>{" a ", ""}));
}

}  // namespace

namespace {

// On failure the test is marked failed with the reader's message and an empty song comes back.
// EXPECT is used because a fatal ASSERT can't stand in a function that returns a value. Callers
// that index the tracks rely on success.
ImportedSong ust_ok(const std::string& text) {
    auto r = import_ust(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ImportedSong{};
}

// The body must end with a newline when another section follows, or the next header would be glued
// to its last line. Counting from 1000 gives four-digit names without padding.
std::string note_section(int i, const std::string& body) { return "[#" + std::to_string(1000 + i) + "]\n" + body; }

TEST(ImportUst, NoNoteSectionsFails) {
    // Settings, version and end sections don't count as notes, and neither does a lyric outside
    // any section.
    for (const char* text : {"", "[#SETTING]\nTempo=120\n", "[#VERSION]\nx\n[#TRACKEND]\n", "Lyric=a\n"}) {
        auto r = import_ust(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), "not a .ust file (no note sections)");
    }
}

TEST(ImportUst, FixtureSameSongInEveryEncoding) {
    const ImportedSong utf8 = ust_ok(fixture("song_utf8.ust"));
    ASSERT_EQ(utf8.tracks.size(), 1u);
    const ImportedTrack& t = utf8.tracks[0];
    EXPECT_EQ(t.name, "\u30C6\u30B9\u30C8\u66F2");
    EXPECT_EQ(utf8.name, "\u30C6\u30B9\u30C8\u66F2");
    EXPECT_EQ(utf8.tempo.ticks, (std::vector<double>{0, 1920}));
    EXPECT_EQ(utf8.tempo.bpms, (std::vector<double>{120, 140}));
    EXPECT_EQ(utf8.tempo.resolution, 480.0);
    ASSERT_GE(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[0].vowel, "a");
    EXPECT_EQ(t.notes[0].start, 0.0);
    EXPECT_EQ(t.notes[1].consonant, "k");
    // One beat at 120 bpm after the first note, so tick 480.
    EXPECT_EQ(t.notes[1].start, 0.5);
    EXPECT_EQ(t.lyrics, track_lyrics(t.notes));
    EXPECT_TRUE(t.notes[1].pitch_curve);  // the PBS bend
    for (const char* name : {"song_utf8_bom.ust", "song_sjis.ust", "song_utf16le.ust"})
        EXPECT_EQ(ust_ok(fixture(name)), utf8) << name;
}

TEST(ImportUst, CutOffFileKeepsNotesBeforeTheCut) {
    std::string whole = fixture("song_utf8.ust");
    // The header has 7 characters, so 12 keeps 5 more: the second section has begun but is too
    // incomplete to give a note.
    std::string cut = whole.substr(0, whole.find("[#0001]") + 12);  // inside the second note section
    ImportedSong s = ust_ok(cut);
    ASSERT_EQ(s.tracks.size(), 1u);
    ASSERT_EQ(s.tracks[0].notes.size(), 1u);
    EXPECT_EQ(s.tracks[0].notes[0].vowel, "a");
}

TEST(ImportUst, LyricMarkers) {
    struct Case {
        const char* lyric;
        size_t notes;
    };
    // After a sung "a": a rest lyric silences its note, "-" and "+" continue "a".
    const Case cases[] = {{"R", 1}, {"r", 1}, {"br", 1}, {"cl", 1}, {"", 1}, {"-", 2}, {"+", 2}, {"+~", 2}};
    for (const auto& c : cases) {
        ImportedSong s = ust_ok(note_section(0, "Length=480\nLyric=a\n") +
                                note_section(1, std::string("Length=480\nLyric=") + c.lyric + "\n"));
        ASSERT_EQ(s.tracks[0].notes.size(), c.notes) << c.lyric;
        if (c.notes == 2) {
            // The continuing note takes over the vowel of the one before but keeps its own marker
            // as lyric.
            EXPECT_EQ(s.tracks[0].notes[1].vowel, "a") << c.lyric;
            EXPECT_EQ(s.tracks[0].notes[1].lyric, c.lyric);
        }
    }
    ImportedSong spaced = ust_ok(note_section(0, "Length=480\nLyric= \u3042 \n"));
    // The import trims the lyric, although ust_sections leaves the spaces in its value.
    EXPECT_EQ(spaced.tracks[0].notes[0].lyric, "\u3042");
}

TEST(ImportUst, PositionsTemposAndMissingLengths) {
    ImportedSong s = ust_ok(
        "[#SETTING]\nTempo=120\n" + note_section(0, "Length=480\nLyric=a\n") + note_section(1, "Lyric=i\n") +
        note_section(2, "Length=0\nLyric=u\n") + note_section(3, "Length=480\nLyric=e\nTempo=120\n") +
        note_section(4, "Length=480\nLyric=o\nTempo=140\n") + note_section(5, "Length=480\nLyric=a\nTempo=-5\n"));
    // Sections 1 and 2 take no time, so section 3 starts at tick 480 and section 4 at 960.
    // Repeating 120 in section 3 adds no point, and the negative tempo in section 5 is ignored.
    EXPECT_EQ(s.tempo.ticks, (std::vector<double>{0, 960}));
    EXPECT_EQ(s.tempo.bpms, (std::vector<double>{120, 140}));
    const auto& n = s.tracks[0].notes;
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[1].start, 0.5);  // the sections without length did not move it
    EXPECT_EQ(n[2].start, 1.0);
    // The last note starts 480 ticks after the change to 140 bpm, one beat of 60 / 140 s after
    // 1.0.
    EXPECT_DOUBLE_EQ(n[3].start, 1.0 + 60.0 / 140.0);
    // Without a settings section the tempo is 120.
    EXPECT_EQ(ust_ok(note_section(0, "Length=480\nLyric=a\n")).tempo.bpms, std::vector<double>{120});
}

TEST(ImportUst, IntensityToVelocity) {
    struct Case {
        const char* intensity;
        double velocity;
    };
    // Intensity is a percentage held to the range 0 to 2: 250 would be 2.5 and stops at 2.0, -10
    // stops at 0. Text that is no number counts as 100.
    const Case cases[] = {{"150", 1.5}, {"250", 2.0}, {"-10", 0.0}, {"x", 1.0}, {"100", 1.0}};
    for (const auto& c : cases) {
        ImportedSong s = ust_ok(note_section(0, std::string("Length=480\nLyric=a\nIntensity=") + c.intensity + "\n"));
        EXPECT_EQ(s.tracks[0].notes[0].velocity, c.velocity) << c.intensity;
    }
}

// The stored pitch curve of the one sung note after a note of pitch 60.
Curve bend_curve(const std::string& keys) {
    // No tempo is given, so 120 bpm applies: the second note starts at 0.5 s and its 960 ticks
    // last 1000 ms. The keys under test go into its section alone.
    ImportedSong s = ust_ok(note_section(0, "Length=480\nLyric=a\nNoteNum=60\n") +
                            note_section(1, "Length=960\nLyric=a\nNoteNum=62\n" + keys));
    const auto& n = s.tracks[0].notes;
    EXPECT_EQ(n.size(), 2u);
    // The size is tested first so that n[1] is not read beyond the end. A note without a curve
    // gives an empty one.
    if (n.size() != 2 || !n[1].pitch_curve) return {};
    return *n[1].pitch_curve;
}

TEST(ImportUst, PointFormBends) {
    // y from the previous note: (60 - 62) x 10 tenths, in cents -200.
    Curve c = bend_curve("PBS=-40;\nPBW=60\n");
    ASSERT_FALSE(c.t.empty());
    // The file gives milliseconds and the curve holds seconds, counted from the start of the note.
    EXPECT_NEAR(c.t[0], -0.040, 1e-12);
    EXPECT_EQ(c.c[0], -200.0);
    // Samples lie 5 ms apart from -40 ms on, so index 6 is -10 ms, the middle of the 60 ms
    // segment, and index 12 is its end at 20 ms.
    EXPECT_NEAR(c.c[6], -100.0, 1e-9);  // halfway to (20, 0), "io"
    EXPECT_NEAR(c.c[12], 0.0, 1e-9);
    // A given height replaces the one derived from the previous note: -15 tenths of a semitone are
    // -150 cents.
    EXPECT_EQ(bend_curve("PBS=-40;-15\n").c[0], -150.0);
    // Shapes: "" io, s -> l, r -> o, j -> i at the middles of their segments.
    Curve shapes = bend_curve("PBS=0;0\nPBW=100,100,100,100\nPBY=10,0,10,0\nPBM=,s,r,j\n");
    ASSERT_GT(shapes.c.size(), 70u);
    // Each segment is 100 ms or 20 samples long, so the middles are at 10, 30, 50 and 70. The
    // heights go 0, 100, 0, 100, 0 cents.
    EXPECT_NEAR(shapes.c[10], 50.0, 1e-9);
    EXPECT_NEAR(shapes.c[30], 50.0, 1e-9);
    EXPECT_NEAR(shapes.c[50], 100.0 * std::sin(std::numbers::pi / 4), 1e-9);                // "o" rising
    EXPECT_NEAR(shapes.c[70], 100.0 - 100.0 * (1 - std::cos(std::numbers::pi / 4)), 1e-9);  // "i" falling
}

TEST(ImportUst, ListFormBendsAndPriority) {
    Curve c = bend_curve("PBStart=-10\nPitchBend=0,5,x,10\n");
    // 1010 ms in steps of 5 ms are 202 steps, hence 203 points.
    ASSERT_EQ(c.t.size(), 203u);  // from -10 ms to the end point at the note's end, 1000 ms
    EXPECT_NEAR(c.t[0], -0.010, 1e-12);
    EXPECT_EQ(c.c[0], 0.0);
    EXPECT_EQ(c.c.back(), 10.0);
    // At 120 bpm one entry is 5 ticks, 5 x 60000 / 120 / 480 = 5.2083 ms: the
    // points (-10, 0), (-4.7917, 5) and, the third entry not being a number
    // but keeping its index, (5.625, 10), joined by straight lines.
    const double x1 = -10.0 + 5.0 * 60000.0 / 120.0 / 480.0, x3 = -10.0 + 3 * 5.0 * 60000.0 / 120.0 / 480.0;
    EXPECT_NEAR(x1, -4.79, 0.005);
    EXPECT_EQ(x3, 5.625);
    const double at_minus_5 = 5.0 * (-5.0 + 10.0) / (x1 + 10.0);
    const double at_0 = 5.0 + 5.0 * (0.0 - x1) / (x3 - x1);
    const double at_5 = 5.0 + 5.0 * (5.0 - x1) / (x3 - x1);
    // Between the first two entries the curve climbs 5 cents in 5.2083 ms; 5 ms of that give 5 x 5
    // / 5.2083 = 4.8.
    EXPECT_NEAR(at_minus_5, 4.8, 1e-12);
    EXPECT_NEAR(c.c[1], at_minus_5, 1e-9);  // -5 ms
    EXPECT_NEAR(c.c[2], at_0, 1e-9);        // 0 ms
    EXPECT_NEAR(c.c[3], at_5, 1e-9);        // 5 ms
    EXPECT_EQ(c.c[4], 10.0);                // 10 ms: past the last entry
    Curve both = bend_curve("PBS=0;0\nPitchBend=50,50,50\n");
    // The point form wins when both are present: the list alone would have raised the curve to 50.
    for (double v : both.c) EXPECT_EQ(v, 0.0);
}

TEST(ImportUst, VibratoAndNoCurve) {
    ImportedSong s =
        ust_ok(note_section(0, "Length=960\nLyric=a\nVBR=65,180,35\n") + note_section(1, "Length=960\nLyric=a\n") +
               note_section(2, "Length=960\nLyric=a\nVBR=0,180,35\n"));
    const auto& n = s.tracks[0].notes;
    ASSERT_EQ(n.size(), 3u);
    // VBR gives three values here; the rest default to 10, 10, 0, 0. The note's 960 ticks at 120
    // bpm are the 1000 ms.
    auto expected = pitch_points_to_curve({}, NoteVibrato{65, 180, 35, 10, 10, 0, 0}, 1000.0);
    ASSERT_TRUE(n[0].pitch_curve);
    EXPECT_EQ(*n[0].pitch_curve, *expected);
    // The file's vibrato is already part of the curve, so the flag stays off to avoid having it
    // twice. The next note has no VBR and gets the flag instead.
    EXPECT_FALSE(n[0].vibrato);
    EXPECT_FALSE(n[1].pitch_curve);
    EXPECT_TRUE(n[1].vibrato);
    // A vibrato of length 0 adds nothing to draw, so no curve is stored.
    EXPECT_FALSE(n[2].pitch_curve);
}

TEST(ImportUst, ProjectNames) {
    ImportedSong named = ust_ok("[#SETTING]\nProjectName=  My Song \n" + note_section(0, "Length=480\nLyric=a\n"));
    EXPECT_EQ(named.tracks[0].name, "My Song");
    // The track name is trimmed while the song name keeps its spaces. Without a project name the
    // track falls back to "UST" and the song name stays empty.
    EXPECT_EQ(named.name, "  My Song ");
    ImportedSong unnamed = ust_ok(note_section(0, "Length=480\nLyric=a\n"));
    EXPECT_EQ(unnamed.tracks[0].name, "UST");
    EXPECT_EQ(unnamed.name, "");
}

}  // namespace
