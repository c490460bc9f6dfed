// VOCALOID files: the XML helpers and the reader.
#include "import/vsqx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "import/fixture_file.h"

namespace {

// Checks the reading of VOCALOID files in two layers. The XML helpers find children and attributes
// by local name and turn their text into strings or numbers; import_vsqx then builds tempo, tracks
// and notes from whole documents, which doc, track and note wrap around small fragments.
// StepControl, the lookup of a control's value at a tick, is tested by itself. Tests of the
// helpers get their root from load_root, and the pugi document passed to it must outlive that
// node, which merely refers into it.
pugi::xml_node load_root(pugi::xml_document& doc, const std::string& text) {
    auto st = xml_load(text, doc);
    EXPECT_TRUE(st) << (st ? "" : st.error());
    return doc.document_element();
}

TEST(VsqxXml, LocalNamesTextAndNumbers) {
    pugi::xml_document doc;
    auto root = load_root(doc,
                          "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                          "<v:vsq4 xmlns:v=\"urn:x\"><v:a> 12 </v:a><a>second</a><A>caps</A>"
                          "<t>x<![CDATA[<y>]]>&amp;z<!-- c -->tail</t><w>  </w><e/><pi>ab<?p q?>cd</pi>"
                          "<lead><!-- c -->after</lead><nested>pre<b/>post</nested>"
                          "<n>1e3</n><bad>12abc</bad><inf>-Infinity</inf></v:vsq4>");
    EXPECT_EQ(xml_local_name(root), "vsq4");
    // The prefixed v:a comes first and matches, as prefixes are ignored, so the later plain "a" is
    // passed over. Text keeps its spaces, but reading it as a number accepts them.
    EXPECT_EQ(xml_child_text(root, "a"), " 12 ");
    EXPECT_EQ(xml_child_number(root, "a", 0), 12.0);
    // CDATA and entities are joined into one text, which ends at the first comment; "tail" is left
    // out.
    EXPECT_EQ(xml_child_text(root, "t"), "x<y>&z");
    EXPECT_EQ(xml_child_text(root, "w"), "  ");
    EXPECT_EQ(xml_child_text(root, "e"), "");
    EXPECT_EQ(xml_child_text(root, "pi"), "ab");
    // Text counts up to the first node of another kind. Here a comment stands first, so nothing
    // remains.
    EXPECT_EQ(xml_child_text(root, "lead"), "");
    EXPECT_EQ(xml_child_text(root, "nested"), "pre");
    // A missing element, or a null parent, gives no value, which differs from the empty string of
    // the empty element above.
    EXPECT_EQ(xml_child_text(root, "missing"), std::nullopt);
    EXPECT_EQ(xml_child_text(pugi::xml_node(), "a"), std::nullopt);
    EXPECT_EQ(xml_child_number(root, "n", 0), 1000.0);
    // The whole text must be a number: "12abc" gives the default, not 12.
    EXPECT_EQ(xml_child_number(root, "bad", 7), 7.0);
    EXPECT_EQ(xml_child_number(root, "w", 7), 7.0);
    EXPECT_EQ(xml_child_number(root, "missing", 7), 7.0);
    // Infinity passes as a number and does not turn into the default, so a caller has to expect
    // it.
    EXPECT_TRUE(std::isinf(xml_child_number(root, "inf", 7)));
    // The search covers children and not the node itself.
    EXPECT_FALSE(xml_child(root, "vsq4"));
    // Names are case-sensitive, so "A" skips both earlier "a" elements.
    EXPECT_EQ(xml_text(xml_child(root, "A")), "caps");
}

TEST(VsqxXml, IdAttributeByLocalName) {
    pugi::xml_document doc;
    auto root = load_root(doc, "<r><v x:id=\"D\" id=\"S\">1</v><v ID=\"P\" name=\"id\">2</v></r>");
    auto first = xml_child(root, "v");
    // The first attribute whose local name is "id" wins, with or without a prefix.
    EXPECT_EQ(xml_id_attribute(first), "D");
    // "ID" in capitals does not match, nor does an attribute that merely has "id" as its value.
    EXPECT_EQ(xml_id_attribute(first.next_sibling()), std::nullopt);
}

TEST(VsqxXml, FailuresCarryTheReadersText) {
    // The length is given because every second byte is zero and would end a C string after the
    // first character.
    const std::string bom_less_utf16("<\0r\0/\0>\0", 8);
    for (const std::string& bad :
         {std::string(""), std::string("<a><b></a>"), std::string("text only"), bom_less_utf16}) {
        pugi::xml_document doc;
        auto st = xml_load(bad, doc);
        ASSERT_FALSE(st) << bad;
        EXPECT_FALSE(st.error().empty());
    }
}

}  // namespace

namespace {

// Returns an empty song after marking the test failed, so a caller that goes on to index tracks[0]
// depends on the import having worked.
ImportedSong vsqx_ok(const std::string& text) {
    auto r = import_vsqx(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ImportedSong{};
}

std::string doc(const std::string& body) { return "<vsq4>" + body + "</vsq4>"; }

// One track with one part holding `part_body`.
std::string track(const std::string& part_body, const std::string& track_extra = "") {
    // The extra XML goes ahead of the part, directly inside the track. With no tempo in the
    // document, 120 bpm and 480 ticks per beat apply.
    return doc("<vsTrack>" + track_extra + "<vsPart>" + part_body + "</vsPart></vsTrack>");
}

std::string note(const std::string& inner) { return "<note>" + inner + "</note>"; }

TEST(ImportVsqx, Errors) {
    // Two bytes of mark and four characters of two bytes make the ten.
    const std::string utf16 = std::string("\xFF\xFE<\0v\0/\0>\0", 10);
    for (const std::string& bad : {std::string(""), std::string("<vsq4>"), std::string("plain"), utf16,
                                   std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a></b>")}) {
        auto r = import_vsqx(bad);
        ASSERT_FALSE(r) << bad;
        // Finding the prefix at position 0 shows that the message starts with it; the size check
        // below asks for the parser's own text after it.
        EXPECT_EQ(r.error().rfind("not a .vsqx file: ", 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), std::string("not a .vsqx file: ").size());
    }
    ImportedSong marks = vsqx_ok("\xEF\xBB\xBF\xEF\xBB\xBF" + track(note("<t>0</t><dur>480</dur><y>a\xFF</y>")));
    // Both byte order marks are skipped, and the invalid byte in the lyric is replaced instead of
    // failing the import.
    EXPECT_EQ(marks.tracks[0].lyrics, std::vector<std::string>{"a\uFFFD"});
}

TEST(ImportVsqx, FixtureSongWithPrefixes) {
    ImportedSong s = vsqx_ok(fixture("song.vsqx"));
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.tempo.ticks, (std::vector<double>{0, 1920}));
    EXPECT_EQ(s.tempo.bpms, (std::vector<double>{120, 60}));
    ASSERT_EQ(s.tracks.size(), 2u);
    const ImportedTrack& lead = s.tracks[0];
    EXPECT_EQ(lead.name, "Lead");
    EXPECT_EQ(lead.gain_db, -2.5);
    EXPECT_TRUE(lead.solo);
    ASSERT_EQ(lead.notes.size(), 2u);
    EXPECT_EQ(lead.notes[0].start, 2.0);  // part at 1920
    EXPECT_EQ(lead.notes[0].consonant, "k");
    EXPECT_EQ(lead.notes[0].vowel, "a");
    EXPECT_TRUE(lead.notes[0].vibrato);
    ASSERT_TRUE(lead.notes[0].pitch_delta);
    EXPECT_EQ(lead.notes[0].pitch_delta->t[0], 0.0);
    // 4096 is half of the bend range 8192, and half of 12 semitones are 600 cents.
    EXPECT_NEAR(lead.notes[0].pitch_delta->c[0], 600.0, 1e-9);  // bend 4096 at sensitivity 12
    EXPECT_EQ(lead.notes[1].vowel, "a");                        // "-" holds it
    EXPECT_EQ(lead.notes[1].lyric, "-");
    const ImportedTrack& second = s.tracks[1];
    EXPECT_EQ(second.name, "track 1");
    EXPECT_TRUE(second.mute);
    ASSERT_FALSE(second.notes.empty());
    EXPECT_EQ(second.notes[0].consonant, "h");  // no phonemes: English
    EXPECT_NEAR(second.notes[0].velocity, 1.9738, 1e-4);
}

TEST(ImportVsqx, TempoDefaultsAndResolution) {
    EXPECT_EQ(vsqx_ok(doc("")).tempo, TempoMap());
    ImportedSong t =
        vsqx_ok(doc("<masterTrack><tempo><t>0</t></tempo><tempo><t>480</t><v>15000</v></tempo></masterTrack>"));
    // Tempos are in hundredths of a bpm, so 15000 is 150. The entry without a value takes 120.
    EXPECT_EQ(t.tempo.bpms, (std::vector<double>{120, 150}));
    for (const char* r : {"0", "-480", "1e-300"}) {
        ImportedSong s = vsqx_ok(doc(std::string("<masterTrack><resolution>") + r + "</resolution></masterTrack>"));
        // Zero, negative and tiny resolutions must not reach the map, where ticks are divided by
        // the resolution.
        EXPECT_GE(s.tempo.resolution, 1.0) << r;
    }
    EXPECT_EQ(vsqx_ok(doc("<masterTrack><resolution>960</resolution></masterTrack>")).tempo.resolution, 960.0);
    // The capital M makes it another element, so its resolution is ignored and 480 stays.
    EXPECT_EQ(vsqx_ok(doc("<MasterTrack><resolution>960</resolution></MasterTrack>")).tempo.resolution, 480.0);
}

TEST(ImportVsqx, MixerUnitsAndTrackNumbers) {
    struct Case {
        const char* unit;
        const char* track_no;
        double gain;
    };
    // Volume is in tenths of a decibel, so -25 gives -2.5. Units are matched to tracks by number:
    // "+3" is 3, while "3.0" and an empty tNo act as -1, the latter even though a vsTrackNo
    // follows. Of two units with one number the last counts.
    const Case cases[] = {
        {"<vsUnit><vsTrackNo>0</vsTrackNo><vol>-25</vol></vsUnit>", "0", -2.5},
        {"<vsUnit><tNo>+3</tNo><vol>10</vol></vsUnit>", "3", 1.0},
        {"<vsUnit><tNo>3.0</tNo><vol>10</vol></vsUnit>", "-1", 1.0},
        {"<vsUnit><tNo></tNo><vsTrackNo>0</vsTrackNo><vol>10</vol></vsUnit>", "-1", 1.0},
        {"<vsUnit><tNo>0</tNo><vol>10</vol></vsUnit><vsUnit><tNo>0</tNo><vol>20</vol></vsUnit>", "0", 2.0},
    };
    for (const auto& c : cases) {
        ImportedSong s =
            vsqx_ok(doc(std::string("<mixer>") + c.unit + "</mixer><vsTrack><tNo>" + c.track_no + "</tNo></vsTrack>"));
        ASSERT_EQ(s.tracks.size(), 1u);
        EXPECT_EQ(s.tracks[0].gain_db, c.gain) << c.unit;
    }
    ImportedSong names = vsqx_ok(doc("<vsTrack/><vsTrack><tNo>2.9</tNo></vsTrack><vsTrack><name></name></vsTrack>"));
    ASSERT_EQ(names.tracks.size(), 3u);
    EXPECT_EQ(names.tracks[0].name, "track 0");
    // An unnamed track is called after its number, with 2.9 cut to 2. An empty name element is a
    // name, so the third stays empty.
    EXPECT_EQ(names.tracks[1].name, "track 2");
    EXPECT_EQ(names.tracks[2].name, "");
    EXPECT_TRUE(names.tracks[0].notes.empty());
}

TEST(ImportVsqx, VelocityFromDynamics) {
    struct Case {
        const char* controls;
        double velocity;
    };
    // The average dynamics value becomes a gain of (value - 64) x 0.015625 x 6 dB: 127 gives 5.906
    // dB or 1.9738, 0 gives -6 dB or 0.5012. Without a control of id "D", as in the last case, 64
    // applies and leaves 1.0.
    const Case cases[] = {
        {"", 1.0},
        {"<cc><t>0</t><v id=\"D\">127</v></cc>", 1.9738},
        {"<cc><t>0</t><v id=\"D\">0</v></cc>", 0.5012},
        {"<cc><t>0</t><v id=\"D\">0</v><v id=\"D\">127</v></cc>", 1.9738},                 // same tick: the larger
        {"<cc><t>0</t><v id=\"D\">0</v></cc><cc><t>240</t><v id=\"D\">64</v></cc>", 0.0},  // averaged, below
        {"<cc><t>0</t><v id=\"DD\">0</v><v>0</v></cc>", 1.0},
    };
    for (const auto& c : cases) {
        ImportedSong s = vsqx_ok(track(std::string(c.controls) + note("<t>0</t><dur>480</dur><y>a</y><p>a</p>")));
        ASSERT_EQ(s.tracks[0].notes.size(), 1u) << c.controls;
        double v = s.tracks[0].notes[0].velocity;
        // Zero marks the case whose value is calculated here; it is not an expected velocity.
        if (c.velocity == 0.0) {
            // k = 0..3 at tick < 240 read 0, the other four 64.
            EXPECT_NEAR(v, std::pow(10.0, ((32.0 - 64.0) * 0.015625 * 6.0) / 20.0), 1e-12);
        } else {
            EXPECT_NEAR(v, c.velocity, 1e-4) << c.controls;
        }
    }
    // A note of no length is sampled over one tick from its start.
    ImportedSong zero = vsqx_ok(track("<cc><t>1</t><v id=\"D\">127</v></cc>" + note("<t>0</t><dur>0</dur><p>a</p>")));
    // Seven samples lie before tick 1 and read the default 64; the eighth falls on tick 1 and
    // reads 127.
    EXPECT_NEAR(zero.tracks[0].notes[0].velocity, std::pow(10.0, ((64.0 * 7 + 127) / 8 - 64.0) * 0.015625 * 6.0 / 20.0),
                1e-12);
}

TEST(ImportVsqx, PitchBendProvider) {
    // Gives the pitch delta of a single note under the given controls, or no value if the import
    // stored none.
    auto delta = [](const std::string& controls) {
        ImportedSong s = vsqx_ok(track(controls + note("<t>0</t><dur>480</dur><p>a</p>")));
        return s.tracks[0].notes[0].pitch_delta;
    };
    EXPECT_FALSE(delta(""));
    // Sensitivity alone scales nothing, so no delta is stored; a bend of 0 gives none either.
    EXPECT_FALSE(delta("<cc><t>0</t><v id=\"S\">12</v></cc>"));
    EXPECT_FALSE(delta("<cc><t>0</t><v id=\"P\">0</v></cc>"));
    // 20 / 8192 x 200 cents is too small a bend to keep.
    EXPECT_FALSE(delta("<cc><t>0</t><v id=\"P\">20</v></cc>"));  // 0.49 cents
    auto full = delta("<cc><t>0</t><v id=\"P\">8191</v></cc>");
    ASSERT_TRUE(full);
    // With no sensitivity given, the range is two semitones: 8191 / 8192 x 200 = 199.98.
    EXPECT_NEAR(full->c[0], 199.98, 0.01);
    EXPECT_EQ(full->t[0], 0.0);
    // 480 ticks are 500 ms; steps of 5 ms with both ends make 101 points.
    EXPECT_EQ(full->t.size(), 101u);
    EXPECT_EQ(delta("<cc><t>0</t><v id=\"P\">-8192</v></cc>")->c[0], -200.0);
}

TEST(ImportVsqx, Syllables) {
    // The index counts notes of the imported track, not those in the XML, as rests leave none
    // behind. Past the end a default note is returned, so the check that follows fails without a
    // bad access.
    auto first = [](const std::string& notes, size_t i = 0) {
        ImportedSong s = vsqx_ok(track(notes));
        return i < s.tracks[0].notes.size() ? s.tracks[0].notes[i] : EngineNote{};
    };
    // "-" phonemes hold the previous syllable whatever the lyric.
    EngineNote held =
        first(note("<t>0</t><dur>480</dur><p>k a</p>") + note("<t>480</t><dur>480</dur><y>x</y><p>-</p>"), 1);
    EXPECT_EQ(held.vowel, "a");
    // The held note repeats the vowel alone; a consonant would sound the start of the syllable
    // again.
    EXPECT_FALSE(held.consonant);
    // Phonemes that give no syllable fall back to the lyric.
    // ("a" makes the track Japanese.)
    EXPECT_EQ(
        first(note("<t>0</t><dur>480</dur><y>\u304B</y><p>#</p>") + note("<t>480</t><dur>480</dur><p>a</p>")).consonant,
        "k");
    // No phonemes anywhere: English words, trailing "-" removed.
    EXPECT_EQ(first(note("<t>0</t><dur>480</dur><y>hel-</y>")).consonant, "h");
    ImportedSong rest_hold =
        vsqx_ok(track(note("<t>0</t><dur>480</dur><y>la</y>") + note("<t>480</t><dur>480</dur><y>-</y>") +
                      note("<t>960</t><dur>480</dur>")));
    // "-" holds the word before it and gives a note; the third has neither lyric nor phonemes and
    // is a rest.
    EXPECT_EQ(rest_hold.tracks[0].notes.size(), 2u);
    // A note without a pitch element gets 60.
    EXPECT_EQ(first(note("<t>0</t><dur>480</dur><p>a</p>")).pitch, 60.0);
}

TEST(ImportVsqx, Vibrato) {
    struct Case {
        const char* style;
        bool on;
    };
    // A length above zero turns vibrato on. The last of repeated lengths decides, a leading plus
    // sign is accepted, and text that is no number leaves it off.
    const Case cases[] = {
        {"", false},
        {"<nStyle><v id=\"vibLen\">0</v></nStyle>", false},
        {"<nStyle><v id=\"vibLen\">50</v></nStyle>", true},
        {"<nStyle><v id=\"vibLen\">50</v><v id=\"vibLen\">0</v></nStyle>", false},
        {"<nStyle><v id=\"vibLen\">x</v></nStyle>", false},
        {"<nStyle><v id=\"vibType\">1</v><v id=\"vibLen\">+20</v></nStyle>", true},
    };
    for (const auto& c : cases) {
        ImportedSong s = vsqx_ok(track(note(std::string("<t>0</t><dur>480</dur><p>a</p>") + c.style)));
        EXPECT_EQ(s.tracks[0].notes[0].vibrato, c.on) << c.style;
    }
}

TEST(StepControl, LastPointAtOrBefore) {
    // The points are in ascending order of tick, and 9 is the value that holds before the first of
    // them.
    StepControl c{{{0, 1}, {10, 2}, {10, 3}}, 9};
    EXPECT_EQ(c.value_at(-1), 9);
    EXPECT_EQ(c.value_at(0), 1);
    // Two points share tick 10 and the later one counts.
    EXPECT_EQ(c.value_at(10), 3);
    EXPECT_EQ(c.value_at(1e9), 3);
    // NaN is neither at nor after any point, so it falls back to the initial value.
    EXPECT_EQ(c.value_at(std::nan("")), 9);
}

}  // namespace

namespace {

// A file of the earlier version, or parts this reader does not know holding
// notes, is refused: read as this version its notes would all be missed.
TEST(ImportVsqx, OtherVersionsAreRefused) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The root's local name is enough for a refusal, even with no content. The last case has the
    // right root, but its notes sit in an element the reader would pass over.
    const Case cases[] = {
        {fixture("song_vsq3.vsqx"), "this .vsqx version is not supported (vsq3)"},
        {"<p:vsq3 xmlns:p=\"urn:x\"/>", "this .vsqx version is not supported (vsq3)"},
        {doc("<vsTrack><musicalPart><note><posTick>0</posTick></note></musicalPart></vsTrack>"),
         "this .vsqx version is not supported (its tracks hold notes in parts this reader does not know)"},
    };
    for (const auto& c : cases) {
        auto r = import_vsqx(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
    // A name given as the second argument is put in front of the message.
    EXPECT_EQ(import_vsqx(fixture("song_vsq3.vsqx"), "old.vsqx").error(),
              "old.vsqx: this .vsqx version is not supported (vsq3)");
    // An empty part of either name, and a track without parts, lose nothing.
    ImportedSong empty = vsqx_ok(doc("<vsTrack><musicalPart><t>0</t></musicalPart></vsTrack><vsTrack/>"));
    // Tracks without notes are still kept, so the count matches the file.
    ASSERT_EQ(empty.tracks.size(), 2u);
    EXPECT_TRUE(empty.tracks[0].notes.empty());
    EXPECT_TRUE(vsqx_ok(track("<t>0</t>")).tracks[0].notes.empty());
}

}  // namespace
