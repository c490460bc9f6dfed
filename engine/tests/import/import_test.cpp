// Song import entry: extension dispatch, read failures, and the bounds that
// keep small hostile files small.
#include "import/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

namespace {

namespace fs = std::filesystem;

// Checks the import entry and the four readers behind it with files and strings made on the spot.
// The first tests write small files into a scratch directory and follow them through import_song:
// extension, file checks, choice of reader, and error text. The later ones mostly call the readers
// directly with oversized or damaged input, and expect either a song within the import limits or a
// refusal that states the amount and the limit. Inputs are built by repeating short pieces, so the
// expected counts can be worked out by hand.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps test processes running at the same time apart. Within one process
        // the path is the same for each instance, so two living at once would share the directory,
        // and the first to be destroyed would delete the other's files.
        path = fs::temp_directory_path() / ("tessaryn_import_" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // An existing file of that name is overwritten. The stream is a temporary, closed at the end
    // of its statement, so the bytes are written out before the caller gets the path.
    fs::path write(const std::string& name, const std::string& bytes) const {
        fs::path p = path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

// A single note section, enough for the .ust reader to accept the file as a song.
const std::string UST = "[#0000]\nLength=480\nLyric=a\n";

TEST(SongExtension, Table) {
    struct Case {
        const char* path;
        const char* ext;
    };
    // The extension is what follows the last dot of the file name, in lower case, beyond ASCII
    // too. A dot in a directory name does not count, nor does one that starts the name, yet
    // "..ustx" has an extension because its last dot is not the first character. Bytes that are
    // not UTF-8 give an empty result.
    const Case cases[] = {
        {"Song.UST", "ust"},    {"take.2.ust", "ust"},          {"/a.b/song", ""}, {".ust", ""},      {"song.", ""},
        {"dir/x.Vsqx", "vsqx"}, {"x.\xC3\x9CST", "\xC3\xBCst"}, {"x.\xFF", ""},    {"..ustx", "ustx"}};
    for (const auto& c : cases) EXPECT_EQ(song_extension(c.path), c.ext) << c.path;
}

TEST(ImportSong, DispatchByExtension) {
    TempDir dir;
    auto ust = import_song(dir.write("Song.UST", UST), false);
    ASSERT_TRUE(ust) << ust.error();
    EXPECT_EQ(ust->tracks[0].name, "UST");
    EXPECT_TRUE(import_song(dir.write("take.2.ust", UST), false));
    EXPECT_TRUE(import_song(dir.write("a.ustx", "name: x\n"), false));
    EXPECT_TRUE(import_song(dir.write("a.svp", "{}"), false));
    EXPECT_TRUE(import_song(dir.write("a.vsqx", "<vsq4/>"), false));
    // The readers' own texts come back unchanged.
    EXPECT_EQ(import_song(dir.write("b.ust", ""), false).error(), "not a .ust file (no note sections)");
    EXPECT_EQ(import_song(dir.write("b.ustx", ""), false).error(), "empty .ustx file");
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix is the parser's own wording, which the test leaves open.
    EXPECT_EQ(import_song(dir.write("b.svp", "{"), false).error().rfind("not a .svp file: ", 0), 0u);
    EXPECT_EQ(import_song(dir.write("b.vsqx", "<"), false).error().rfind("not a .vsqx file: ", 0), 0u);
}

TEST(ImportSong, SvpFlagReachesTheReader) {
    TempDir dir;
    // The note has no pitch data at all, so a pitch curve on it can come only from the flag.
    const std::string svp = R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": "a", "duration": 705600000}]}}]})";
    fs::path p = dir.write("f.svp", svp);
    EXPECT_FALSE(import_song(p, false)->tracks[0].notes[0].pitch_curve);
    EXPECT_TRUE(import_song(p, true)->tracks[0].notes[0].pitch_curve);
}

TEST(ImportSong, UnsupportedAndUnreadable) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* error;
    };
    // The refusal shows the extension as song_extension gives it: "x.MID" is reported as .mid, and
    // a name without an extension leaves a bare dot.
    const Case cases[] = {
        {"notes.txt", "unsupported project type .txt (supported: ustx, ust, svp, vsqx)"},
        {"song", "unsupported project type . (supported: ustx, ust, svp, vsqx)"},
        {".ust", "unsupported project type . (supported: ustx, ust, svp, vsqx)"},
        {"song.", "unsupported project type . (supported: ustx, ust, svp, vsqx)"},
        {"x.MID", "unsupported project type .mid (supported: ustx, ust, svp, vsqx)"},
    };
    for (const auto& c : cases) EXPECT_EQ(import_song(dir.write(c.name, UST), false).error(), c.error) << c.name;
    // The type is unsupported as well, so this fixes the order of the checks: a file that cannot
    // be read is reported as such before its type is judged.
    const fs::path missing = dir.path / "missing.txt";
    EXPECT_EQ(import_song(missing, false).error(), missing.string() + ": No such file or directory");
    EXPECT_EQ(import_song(dir.path / "gone.ust", false).error(),
              (dir.path / "gone.ust").string() + ": No such file or directory");
    // A file beyond the size cap is refused before any reader sees it.
    fs::path big = dir.path / "big.ust";
    { std::ofstream(big, std::ios::binary) << UST; }
    // Growing the file by resizing puts it one byte over the limit without the test having to
    // write all that content.
    fs::resize_file(big, MAX_SONG_FILE_BYTES + 1);
    EXPECT_EQ(import_song(big, false).error(), big.string() + ": the file is too large");
}

// The one table of song formats: its order is the order every text lists
// them in, and each row's reader is its own format's.
TEST(SongFormats, OneRowPerFormatInTheTextsOrder) {
    std::vector<std::string_view> extensions, editors;
    for (const SongFormat& format : song_formats()) {
        extensions.push_back(format.extension);
        editors.push_back(format.editor);
        // Compares addresses, not contents: the lookup must return the very row of the table that
        // the loop is visiting.
        EXPECT_EQ(find_song_format(format.extension), &format) << format.extension;
    }
    EXPECT_EQ(extensions, (std::vector<std::string_view>{"ustx", "ust", "svp", "vsqx"}));
    EXPECT_EQ(editors, (std::vector<std::string_view>{"OpenUtau", "UTAU", "Synthesizer V", "VOCALOID"}));
    // The lookup is exact. It does not fold case or strip a dot, so callers pass an extension in
    // the form song_extension returns.
    for (const char* other : {"USTX", "", ".ust", "mid", "tessaryn"})
        EXPECT_EQ(find_song_format(other), nullptr) << other;

    struct Case {
        const char* extension;
        const char* bytes;
        const char* error_start;
    };
    // The four inputs fail with four different texts, so a row wired to another format's reader
    // would be noticed.
    const Case cases[] = {
        {"ustx", "", "empty .ustx file"},
        {"ust", "", "not a .ust file (no note sections)"},
        {"svp", "{", "not a .svp file: "},
        {"vsqx", "<", "not a .vsqx file: "},
    };
    for (const Case& c : cases) {
        Result<ImportedSong> song = find_song_format(c.extension)->read(c.bytes, false, "");
        ASSERT_FALSE(song) << c.extension;
        EXPECT_TRUE(song.error().starts_with(c.error_start)) << c.extension << ": " << song.error();
    }
    // The .svp flag reaches the .svp reader through its row.
    const std::string svp = R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": "a", "duration": 705600000}]}}]})";
    EXPECT_FALSE(find_song_format("svp")->read(svp, false, "")->tracks[0].notes[0].pitch_curve);
    EXPECT_TRUE(find_song_format("svp")->read(svp, true, "")->tracks[0].notes[0].pitch_curve);
}

// A caller that opens files of its own besides songs has them named first
// in the refusal of a type nobody reads; a file it cannot read keeps the
// read's own text.
TEST(ImportSong, OtherTypesComeFirstInTheRefusal) {
    TempDir dir;
    constexpr std::string_view one[] = {"tessaryn"};
    constexpr std::string_view two[] = {"tessaryn", "mid"};
    EXPECT_EQ(import_song(dir.write("cover.png", UST), false, one).error(),
              "unsupported project type .png (supported: tessaryn, ustx, ust, svp, vsqx)");
    EXPECT_EQ(import_song(dir.write("song", UST), false, two).error(),
              "unsupported project type . (supported: tessaryn, mid, ustx, ust, svp, vsqx)");
    // The extra names change the wording of a refusal and nothing else; a supported song still
    // imports when they are given.
    EXPECT_TRUE(import_song(dir.write("song.ust", UST), false, one));
    const fs::path missing = dir.path / "gone.png";
    EXPECT_EQ(import_song(missing, false, one).error(), missing.string() + ": No such file or directory");
}

// Anything but a regular file is refused before it is read: a named pipe
// would otherwise wait for a writer for ever.
TEST(ImportSong, NotARegularFile) {
    TempDir dir;
    const fs::path pipe = dir.path / "x.ust";
    // No process ever opens the other end of this pipe, so an import that tried to open and read
    // it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(import_song(pipe, false).error(), pipe.string() + ": not a regular file");
    // This path has no supported extension either, so the answer shows that the kind of file is
    // checked before the type.
    EXPECT_EQ(import_song("/dev/null", false).error(), "/dev/null: not a regular file");
    // The name ends in a supported extension, so the refusal must come from it being a directory.
    const fs::path folder = dir.path / "folder.ust";
    fs::create_directories(folder);
    EXPECT_EQ(import_song(folder, false).error(), folder.string() + ": Is a directory");
}

// ---- bounds on damaged files

size_t curve_samples(const ImportedSong& s) {
    // Adds up the points of both curves a note can carry, absolute pitch and pitch delta, since
    // both count towards the same limit in the checks below.
    size_t n = 0;
    for (const auto& t : s.tracks)
        for (const auto& e : t.notes)
            n += (e.pitch_curve ? e.pitch_curve->t.size() : 0) + (e.pitch_delta ? e.pitch_delta->t.size() : 0);
    return n;
}
size_t note_count(const ImportedSong& s) {
    size_t n = 0;
    for (const auto& t : s.tracks) n += t.notes.size();
    return n;
}
// The separator goes between pieces, with none at the end, so the result can sit inside a JSON or
// YAML list. A count of zero gives an empty string.
std::string repeat(const std::string& piece, size_t n, const std::string& sep = "") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? sep : "") + piece;
    return out;
}

TEST(ImportBounds, SmallHostileFiles) {
    const std::string blick = "705600000";
    struct Case {
        const char* what;
        // Deferred so that building the input and reading it both happen inside the timed part of
        // the loop below.
        std::function<Result<ImportedSong>()> run;
        // Upper bounds, not exact counts. For a refused case neither this nor max_tracks is looked
        // at, because the loop moves on before comparing them.
        size_t max_notes;
        size_t max_tracks;
        const char* refused = nullptr;  // the start of the refusal, when the song is refused
    };
    const std::vector<Case> cases = {
        {"svp group placed by 100000 references",
         [&] {
             // The ten notes are written once and referenced 100,000 times, so a short text asks
             // for 1,000,000 notes.
             return import_svp(
                 R"({"library": [{"uuid": "g", "notes": [)" +
                     repeat(R"({"lyrics": "la", "duration": 705600000})", 10, ",") +
                     R"(], "parameters": {"pitchDelta": {"points": [0, 50, 1e12, 50]}}}], "tracks": [{"groups": [)" +
                     repeat(R"({"groupID": "g"})", 100000, ",") + "]}]}",
                 false);
         },
         0, 1, "the song has too many notes (1,000,000; at most 100,000), reached through its group references"},
        {"svp note of 1e300 blicks with a curve",
         [&] {
             return import_svp(R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": "a", "duration": 1e300}],
                 "parameters": {"pitchDelta": {"points": [0, 50, 1e300, 50]}}}}]})",
                               false);
         },
         0, 1, "the song's pitch curves have too many points ("},
        {"svp 100000 hold lyrics after a word",
         [&] {
             // One word and 100,000 holds make 100,001 notes, one more than allowed.
             return import_svp(R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": "la", "duration": 1}, )" +
                                   repeat(R"({"lyrics": "-", "duration": 1})", 100000, ",") + "]}}]}",
                               false);
         },
         0, 1, "the song has too many notes (100,001; at most 100,000)"},
        {"svp lyric of 10000 syllables",
         [&] {
             // A single note with too many syllables is cut to the limit per note and the song
             // still imports, unlike a song with too many notes, which is refused.
             return import_svp(R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": ")" + repeat("\u3042", 10000) +
                                   R"(", "duration": 1e9}]}}]})",
                               false);
         },
         import_limits::MAX_SYLLABLES_PER_NOTE, 1},
        {"ustx track_no 1e18",
         [] { return import_ustx("voice_parts: [{track_no: 1e18, notes: [{lyric: ka, duration: 480}]}]\n"); }, 1,
         import_limits::MAX_TRACKS},
        {"ustx resolution 1e-300 and huge positions",
         [] {
             // The first note starts at an absurd position while the second has none and so starts
             // at the beginning; at most one may be left.
             return import_ustx(
                 "resolution: 1e-300\nvoice_parts: [{notes: [{lyric: ka, position: 1e300, duration: 1e300}, {lyric: "
                 "ka, duration: 1e300}]}]\n");
         },
         1, 1},
        {"ustx note of 1e300 ticks with vibrato and far pitch points",
         [] {
             return import_ustx(
                 "voice_parts: [{notes: [{lyric: \u3042, duration: 1e12, vibrato: {length: 100},"
                 " pitch: {data: [{x: -1e15, y: 1}, {x: 1e15, y: 2}]}}]}]\n");
         },
         0, 1, "the song's pitch curves have too many points ("},
        {"ustx inf and nan numbers",
         [] {
             // Numbers that are not finite do not make the import fail. They have to be replaced
             // or dropped on the way, because check_imported_song runs on the result.
             return import_ustx(
                 "bpm: inf\ntracks: [{volume: nan}]\nvoice_parts: [{position: nan, notes: [{lyric: ka, tone: inf,"
                 " duration: 480}, {lyric: ka, position: 480, duration: 480, tuning: -inf}]}]\n");
         },
         2, 1},
        {"ustx negative tempo positions",
         [] {
             return import_ustx(
                 "tempos: [{position: -1e300, bpm: 60}, {position: -5, bpm: 1e-300}]\nvoice_parts: [{notes: [{lyric: "
                 "ka, duration: 480}]}]\n");
         },
         1, 1},
        {"ustx billion laughs",
         [] {
             // Anchor a holds 9 items and each of the nine later anchors holds nine aliases of the
             // one before, so j stands for 9 to the power 10, or 3,486,784,401 items. Expanding
             // the aliases would exhaust time and memory.
             std::string y = "a: &a [x, x, x, x, x, x, x, x, x]\n";
             for (char c = 'b'; c <= 'j'; ++c)
                 y += std::string(1, c) + ": &" + c + " [" + repeat(std::string("*") + char(c - 1), 9, ", ") + "]\n";
             // The aliased lists contain no part with notes, so the expected song is an empty one,
             // with no notes and no tracks, rather than an error.
             return import_ustx(y + "voice_parts: *j\n");
         },
         0, 0},
        {"ust Length 1e300 and far bend",
         [] {
             // Three kinds of excess at once: a length that runs past any song, a bend far wider
             // than its note, and a long bend list that starts far before it.
             return import_ust(
                 "[#0000]\nLength=1e300\nLyric=a\n[#0001]\nLength=480\nLyric=a\nPBS=0;0\nPBW=1e12\n"
                 "[#0002]\nLength=480\nLyric=a\nPitchBend=" +
                 repeat("5", 100000, ",") + "\nPBStart=-1e300\n");
         },
         3, 1},
        {"ust tempo 1e-300",
         [] { return import_ust("[#SETTING]\nTempo=1e-300\n[#0000]\nLength=480\nLyric=a\nVBR=100,0,1e308\n"); }, 1, 1},
        {"ust 100000 plus notes",
         [] { return import_ust("[#0]\nLength=1\nLyric=hello\n" + repeat("[#1]\nLength=1\nLyric=+\n", 100000)); }, 0, 1,
         "the song has too many notes (100,001; at most 100,000)"},
        {"vsqx dynamics 1e5 and resolution 1e-300",
         [] {
             // The values overshoot in several places together: resolution, tempo, controllers and
             // note times. The song must still import with at most two notes.
             return import_vsqx(
                 "<v><masterTrack><resolution>1e-300</resolution><tempo><t>1e300</t><v>1e-300</v></tempo></masterTrack>"
                 "<vsTrack><vsPart><cc><v id=\"D\">1e5</v><v id=\"P\">1e300</v><v id=\"S\">1e300</v></cc>"
                 "<note><t>0</t><dur>480</dur><p>a</p></note><note><t>-1e300</t><dur>1e300</dur><p>a</p></note>"
                 "</vsPart></vsTrack></v>");
         },
         2, 1},
        {"vsqx note of 1e300 ticks with a bend",
         [] {
             return import_vsqx(
                 "<v><vsTrack><vsPart><cc><v id=\"P\">8000</v></cc><note><t>0</t><dur>1e300</dur><p>a</p></note>"
                 "<note><t>1e5</t><dur>1e300</dur><p>a</p></note></vsPart></vsTrack></v>");
         },
         0, 1, "the song's pitch curves have too many points ("},
    };
    // A guard against a runaway (an unbounded file takes minutes or never
    // ends), not a speed test: each of these takes well under a second alone.
#if defined(__SANITIZE_ADDRESS__)
    const double allowed_seconds = 60.0;
#else
    const double allowed_seconds = 10.0;
#endif
    for (const auto& c : cases) {
        // The steady clock is not moved by changes to the system time, which could otherwise make
        // a case look slow.
        auto t0 = std::chrono::steady_clock::now();
        Result<ImportedSong> r = c.run();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(seconds, allowed_seconds) << c.what;
        // A refused case ends here, since it has no song whose notes, tracks and curves could be
        // measured.
        if (c.refused) {
            EXPECT_FALSE(r) << c.what;
            // The expectation above does not stop the test, so the error text is read only once
            // the result is known to be a failure.
            if (!r) {
                EXPECT_EQ(r.error().rfind(c.refused, 0), 0u) << c.what << ": " << r.error();
            }
            continue;
        }
        EXPECT_TRUE(r) << c.what << ": " << r.error();
        // Also needed because expectations do not stop the loop: without it a failed case would go
        // on to dereference a song that does not exist, and the remaining cases would be lost.
        if (!r) continue;
        Result<void> promises = check_imported_song(*r);
        EXPECT_TRUE(promises) << c.what << ": " << (promises ? "" : promises.error());
        EXPECT_LE(note_count(*r), c.max_notes) << c.what;
        EXPECT_LE(r->tracks.size(), c.max_tracks) << c.what;
        EXPECT_LE(curve_samples(*r), import_limits::MAX_CURVE_SAMPLES) << c.what;
        // The slack of 0.01 s equals the shortest duration the note builder gives a note.
        for (const auto& t : r->tracks)
            for (const auto& n : t.notes) EXPECT_LE(n.start + n.dur, import_limits::MAX_SONG_SECONDS + 0.01) << c.what;
    }
}

// A parser that recurses once per level could run out of stack on 100,000 levels, which would kill
// the test process. The readers have to return an error instead.
TEST(ImportBounds, DeepNestingFailsCleanly) {
    EXPECT_FALSE(import_ustx(std::string(100000, '[')));
    EXPECT_EQ(import_svp(std::string(100000, '['), false).error().rfind("not a .svp file: ", 0), 0u);
    std::string deep_xml;
    // The tags are never closed, so the text is malformed as well as deep, and an error is the
    // right result on both counts.
    for (int i = 0; i < 100000; ++i) deep_xml += "<a>";
    EXPECT_FALSE(import_vsqx(deep_xml));
}

}  // namespace

namespace {

// Each character takes three bytes in UTF-8, which matters where lyrics are counted in bytes:
// 90,000 of them are 270,000 bytes.
std::string kana(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "\u3042";
    return out;
}

// A song past a budget is refused with what it asked for and the limit,
// never returned with notes, curves or lyrics silently missing.
TEST(ImportBounds, RefusedNotTruncated) {
    // 400 notes of 256 syllables each: 102,400 engine notes.
    const std::string long_word = kana(import_limits::MAX_SYLLABLES_PER_NOTE);
    // The same 400 notes are built for three formats, so one expected text serves them all. The
    // .vsqx notes spell out their syllables as phonemes, where the other two rely on the lyric
    // being split.
    std::string ust, ustx = "voice_parts:\n- notes:\n", vsqx = "<vsq4><vsTrack><vsPart>", vsqx_phonemes;
    for (size_t i = 0; i < import_limits::MAX_SYLLABLES_PER_NOTE; ++i) vsqx_phonemes += "a ";
    for (int i = 0; i < 400; ++i) {
        ust += "[#" + std::to_string(i) + "]\nLength=480\nLyric=" + long_word + "\n";
        ustx += "  - {lyric: " + long_word + ", position: " + std::to_string(i * 480) + ", duration: 480}\n";
        vsqx += "<note><t>" + std::to_string(i * 480) + "</t><dur>480</dur><p>" + vsqx_phonemes + "</p></note>";
    }
    vsqx += "</vsPart></vsTrack></vsq4>";
    const std::string too_many = "the song has too many notes (102,400; at most 100,000)";

    const std::string ten = repeat(R"({"lyrics": "la", "duration": 705600000})", 10, ",");
    // Ten notes times 10,001 references give 100,010 notes, just over the limit, so the refusal
    // has to come from the total and not from one group.
    const std::string referenced = R"({"library": [{"uuid": "g", "notes": [)" + ten +
                                   R"(]}], "tracks": [{"groups": [)" + repeat(R"({"groupID": "g"})", 10'001, ",") +
                                   "]}]}";
    const std::string main_notes =
        R"({"tracks": [{"mainGroup": {"notes": [)" + repeat(R"({"lyrics": "a"})", 100'001, ",") + "]}}]}";
    // The one note becomes 256 pieces, each charged for the whole lyric: 256 times 270,000 bytes
    // is 69,120,000, above the limit of 67,108,864, although the file holds the lyric once.
    const std::string long_lyric =
        R"({"tracks": [{"mainGroup": {"notes": [{"lyrics": ")" + kana(90'000) + R"(", "duration": 1e9}]}}]})";

    struct Case {
        const char* what;
        std::function<Result<ImportedSong>()> run;
        std::string error;
    };
    // The curve counts follow from one sample per 5 ms plus the one at the start. A bend of 1e11
    // ms needs 20,000,000,001. A note cut to a day of 86,400 s needs 17,280,001, which is how the
    // two "over a day" cases get the same number.
    const std::vector<Case> cases = {
        {"ust", [&] { return import_ust(ust); }, too_many},
        {"ustx", [&] { return import_ustx(ustx); }, too_many},
        {"vsqx", [&] { return import_vsqx(vsqx); }, too_many},
        {"svp main group", [&] { return import_svp(main_notes, false); },
         "the song has too many notes (100,001; at most 100,000)"},
        {"svp references", [&] { return import_svp(referenced, false); },
         "the song has too many notes (100,010; at most 100,000), reached through its group references"},
        {"ust bend of 1e11 ms", [] { return import_ust("[#0]\nLength=480\nLyric=a\nPBS=0;0\nPBW=1e11\n"); },
         "the song's pitch curves have too many points (20,000,000,001; at most 16,777,216)"},
        {"ustx vibrato over a day",
         [] {
             return import_ustx(
                 "bpm: 1\nvoice_parts: [{notes: [{lyric: \u3042, duration: 1e9, vibrato: {length: 100}}]}]\n");
         },
         "the song's pitch curves have too many points (17,280,001; at most 16,777,216)"},
        {"vsqx bend over a day",
         [] {
             return import_vsqx(
                 "<v><vsTrack><vsPart><cc><v id=\"P\">8000</v></cc><note><t>0</t><dur>1e300</dur><p>a</p></note>"
                 "</vsPart></vsTrack></v>");
         },
         "the song's pitch curves have too many points (17,280,001; at most 16,777,216)"},
        {"svp lyric copied into 256 pieces", [&] { return import_svp(long_lyric, false); },
         "the song's lyrics are too long (69,120,000 bytes; at most 67,108,864)"},
    };
    for (const auto& c : cases) {
        Result<ImportedSong> r = c.run();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    // Through the import entry the text names the file.
    TempDir dir;
    // The reader's text from the first case must return unchanged, with the path and a colon in
    // front.
    const fs::path p = dir.write("long.ust", ust);
    EXPECT_EQ(import_song(p, false).error(), p.string() + ": " + too_many);
}

// A long song keeps a curve on every engine note: each sample is charged once.
TEST(ImportBounds, EveryNoteKeepsItsCurve) {
    std::string ust;
    for (int i = 0; i < 2000; ++i) {
        // Every tenth note sings a two-syllable word over one note: two pieces.
        ust += "[#" + std::to_string(i) + "]\nLength=480\nLyric=" + (i % 10 ? "\u3042" : "\u3042\u3044") +
               "\nPBS=-40;-15\nPBW=80\n";
    }
    auto r = import_ust(ust);
    ASSERT_TRUE(r) << r.error();
    const auto& notes = r->tracks[0].notes;
    // 1,800 notes give one piece and 200 give two, so 2,200 in all.
    EXPECT_EQ(notes.size(), 2200u);
    for (const EngineNote& n : notes) ASSERT_TRUE(n.pitch_curve) << n.start;
}

}  // namespace
