// Every reader imports the benchmark's generated song to the same records as
// before the readers were made faster: a digest of every field of every
// imported record, pinned from the readers as they were (commit b923251).
// A faster path that changes any note, time, phoneme, lyric, tempo or curve
// sample shows here (curve values to a millionth of a cent, see
// `Digest::curve`). A new record field must be added to `Digest::note` to count.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "import/generated_songs.h"
#include "import/svp.h"
#include "import/ust.h"
#include "import/ustx.h"
#include "import/vsqx.h"

namespace {

// FNV-1a over the fields' bytes, each length-prefixed so neighbours cannot merge.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void byte(uint8_t b) { h = (h ^ b) * 0x100000001b3ull; }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
    void flag(bool b) { byte(b ? 1 : 0); }
    void text(std::string_view s) {
        u64(s.size());
        for (char c : s) byte(static_cast<uint8_t>(c));
    }
    void opt_text(const std::optional<std::string>& s) {
        flag(s.has_value());
        if (s) text(*s);
    }
    void opt_f64(const std::optional<double>& v) {
        flag(v.has_value());
        if (v) f64(*v);
    }
    void curve(const std::optional<Curve>& c) {
        flag(c.has_value());
        if (!c) return;
        u64(c->t.size());
        for (double t : c->t) f64(t);
        u64(c->c.size());
        // Curve values go through libm's sin and cos, whose last bit may
        // differ between CPU families: counted to a millionth of a cent.
        // (Bit identity of the sampler is checked against its former code
        // in sequence_test.)
        for (double v : c->c) u64(static_cast<uint64_t>(std::llround(v * 1e6)));
    }
    void pairs(const std::vector<std::pair<double, double>>& ps) {
        u64(ps.size());
        for (auto [a, b] : ps) f64(a), f64(b);
    }
    void note(const EngineNote& n) {
        f64(n.pitch), f64(n.start), f64(n.dur);
        text(n.vowel);
        f64(n.velocity);
        opt_text(n.consonant);
        curve(n.pitch_curve);
        flag(n.vibrato);
        opt_text(n.lyric), opt_text(n.coda);
        curve(n.pitch_delta);
        flag(n.devoiced);
        for (const auto* v : {&n.glide_in, &n.glide_out, &n.overshoot, &n.vib_start, &n.vib_rate, &n.vib_depth,
                              &n.vib_fade_in, &n.vib_fade_out})
            opt_f64(*v);
        pairs(n.onset_adj), pairs(n.coda_adj);
    }
    void song(const ImportedSong& s) {
        text(s.name);
        u64(s.tempo.ticks.size());
        for (size_t i = 0; i < s.tempo.ticks.size(); ++i)
            f64(s.tempo.ticks[i]), f64(s.tempo.bpms[i]), f64(s.tempo.seconds[i]);
        f64(s.tempo.resolution);
        u64(s.tracks.size());
        for (const ImportedTrack& t : s.tracks) {
            text(t.name);
            f64(t.gain_db), flag(t.mute), flag(t.solo);
            u64(t.notes.size());
            for (const EngineNote& n : t.notes) note(n);
            u64(t.lyrics.size());
            for (const std::string& l : t.lyrics) text(l);
        }
    }
};

uint64_t digest(const ImportedSong& s) {
    Digest d;
    d.song(s);
    return d.h;
}

constexpr int NOTES = 10000;  // the benchmarks' song

struct Case {
    const char* format;
    Result<ImportedSong> (*read)(const std::string& bytes);
    size_t notes;
    uint64_t digest;
};

const Case CASES[] = {
    {"ust", [](const std::string& b) { return import_ust(b); }, 11250, 0xaebe47becb1bccd8},
    {"ustx", [](const std::string& b) { return import_ustx(b); }, 11250, 0xebd8cd43905041df},
    {"svp", [](const std::string& b) { return import_svp(b, false); }, 11250, 0x04635246b343b4a5},
    {"vsqx", [](const std::string& b) { return import_vsqx(b); }, 10000, 0xca6f43146fdc19b3},
};

std::string song_bytes(std::string_view format) {
    if (format == "ust") return generated_songs::ust(NOTES);
    if (format == "ustx") return generated_songs::ustx(NOTES);
    if (format == "svp") return generated_songs::svp(NOTES);
    return generated_songs::vsqx(NOTES);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.format; }

class GeneratedSong : public testing::TestWithParam<Case> {};

TEST_P(GeneratedSong, ImportsTheSameRecords) {
    const Case& c = GetParam();
    Result<ImportedSong> song = c.read(song_bytes(c.format));
    ASSERT_TRUE(song) << song.error();
    ASSERT_TRUE(check_imported_song(*song));
    size_t notes = 0;
    for (const ImportedTrack& t : song->tracks) notes += t.notes.size();
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(digest(*song), c.digest) << std::hex << "0x" << digest(*song);
}

INSTANTIATE_TEST_SUITE_P(Readers, GeneratedSong, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.format); });

}  // namespace
