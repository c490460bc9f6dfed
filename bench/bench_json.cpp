// Reading and writing a project-shaped record document of about 5 MB: tracks
// with notes, syllables, curves of [tick, value] pairs and a voice object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

struct Syl {
    std::vector<std::string> onset;
    std::string vowel;
    std::vector<std::string> coda;
    bool devoiced = false;
};
constexpr json::Field<Syl> SYL_FIELDS[] = {
    json::field<&Syl::onset>("onset", json::required),
    json::field<&Syl::vowel>("vowel", json::required),
    json::field<&Syl::coda>("coda"),
    json::field<&Syl::devoiced>("devoiced"),
};
Result<void> read_json(json::Reader& r, Syl& s) { return json::read_record(r, s, "SylData", SYL_FIELDS); }
void write_json(json::Writer& w, const Syl& s) { json::write_record(w, s, SYL_FIELDS); }

struct Note {
    double tick = 0, len = 0, pitch = 0;
    std::string lyric;
    std::vector<Syl> syls;
    bool vibrato = true;
    double velocity = 1.0;
    std::optional<uint32_t> group;
};
constexpr json::Field<Note> NOTE_FIELDS[] = {
    json::field<&Note::tick>("tick", json::required),   json::field<&Note::len>("len", json::required),
    json::field<&Note::pitch>("pitch", json::required), json::field<&Note::lyric>("lyric", json::required),
    json::field<&Note::syls>("syls", json::required),   json::field<&Note::vibrato>("vibrato"),
    json::field<&Note::velocity>("velocity"),           json::field<&Note::group>("group"),
};
Result<void> read_json(json::Reader& r, Note& n) { return json::read_record(r, n, "NoteData", NOTE_FIELDS); }
void write_json(json::Writer& w, const Note& n) { json::write_record(w, n, NOTE_FIELDS); }

struct Voice {
    std::string name = "Default", mode = "realism";
    std::vector<double> params = std::vector<double>(26, 0.5);
};
constexpr json::Field<Voice> VOICE_FIELDS[] = {
    json::field<&Voice::name>("name"),
    json::field<&Voice::mode>("mode"),
    json::field<&Voice::params>("params"),
};
Result<void> read_json(json::Reader& r, Voice& v) { return json::read_record(r, v, "VoiceProfile", VOICE_FIELDS); }
void write_json(json::Writer& w, const Voice& v) { json::write_record(w, v, VOICE_FIELDS); }

struct Track {
    std::string name;
    double volume_db = 0, pan = 0;
    bool mute = false, solo = false;
    Voice voice;
    std::vector<Note> notes;
    std::optional<std::string> audio;
    std::vector<std::pair<double, double>> pitch, loudness;
    uint32_t engine_version = 20;
};
constexpr json::Field<Track> TRACK_FIELDS[] = {
    json::field<&Track::name>("name", json::required),
    json::field<&Track::volume_db>("volume_db"),
    json::field<&Track::pan>("pan"),
    json::field<&Track::mute>("mute"),
    json::field<&Track::solo>("solo"),
    json::field<&Track::voice>("voice", json::required),
    json::field<&Track::notes>("notes", json::required),
    json::field<&Track::audio>("audio"),
    json::field<&Track::pitch>("pitch"),
    json::field<&Track::loudness>("loudness"),
    json::field<&Track::engine_version>("engine_version"),
};
Result<void> read_json(json::Reader& r, Track& t) { return json::read_record(r, t, "TrackData", TRACK_FIELDS); }
void write_json(json::Writer& w, const Track& t) { json::write_record(w, t, TRACK_FIELDS); }

struct Project {
    std::string format = "tessaryn-project";
    uint32_t version = 1;
    std::vector<std::pair<double, double>> tempos{{0.0, 120.0}};
    std::vector<Track> tracks;
    int32_t key_shift = 0;
};
constexpr json::Field<Project> PROJECT_FIELDS[] = {
    json::field<&Project::format>("format", json::required), json::field<&Project::version>("version", json::required),
    json::field<&Project::tempos>("tempos", json::required), json::field<&Project::tracks>("tracks", json::required),
    json::field<&Project::key_shift>("key_shift"),
};
Result<void> read_json(json::Reader& r, Project& p) { return json::read_record(r, p, "Project", PROJECT_FIELDS); }
void write_json(json::Writer& w, const Project& p) { json::write_record(w, p, PROJECT_FIELDS); }

Project make_project() {
    Project p;
    const char* lyrics[] = {"la", "shi", "hello", "world", "ka", "n"};
    for (int t = 0; t < 8; ++t) {
        Track track;
        track.name = "Track " + std::to_string(t + 1);
        track.volume_db = -1.5 * t;
        for (int i = 0; i < 1800; ++i) {
            Note n;
            n.tick = 240.0 * i;
            n.len = 230.0 + (i % 7);
            n.pitch = 60 + (i * 7) % 13;
            n.lyric = lyrics[i % 6];
            n.syls.push_back(Syl{{"s", "t"}, "a", {"n"}, i % 5 == 0});
            n.velocity = 0.75 + 0.01 * (i % 20);
            if (i % 3 == 0) n.group = static_cast<uint32_t>(i / 3);
            track.notes.push_back(std::move(n));
        }
        for (int i = 0; i < 8000; ++i) {
            track.pitch.emplace_back(10.0 * i, 61.25 + 0.001 * ((i * 37) % 1000));
            track.loudness.emplace_back(10.0 * i, -0.5 + 1.0 / (1 + i % 9));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

const std::string& document() {
    static const std::string text = json::to_text(make_project());
    return text;
}

void BM_JsonRead(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto p = json::parse<Project>(text);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::to_string(text.size() / 1000) + " kB");
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
    const Project p = make_project();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::to_text(p);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

// Skipping: the same document under an unknown key.
void BM_JsonSkip(benchmark::State& state) {
    const std::string text =
        "{\"unknown\":" + document() + ",\"format\":\"x\",\"version\":1,\"tempos\":[],\"tracks\":[]}";
    for (auto _ : state) {
        auto p = json::parse<Project>(text);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonSkip)->Unit(benchmark::kMillisecond);

// The plain-value tree of the same document.
void BM_JsonPlainValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto v = json::parse_value(text);
        if (!v) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonPlainValue)->Unit(benchmark::kMillisecond);

}  // namespace
