// Reading and writing a project-shaped record document of about 5 MB: tracks
// with notes, syllables, curves of [tick, value] pairs and a voice object.
// The plain-value tree is also read from a generated document shaped like a
// social-network search result (many small objects, short strings with
// escapes and non-ASCII text, ids beyond 2^53), and both documents are parsed
// by RapidJSON and simdjson over the same bytes for the ratio.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

// Builds two JSON texts in memory and times how fast they are written, read as typed records,
// skipped, and read as plain values. The record types nest from Project down to Syl, and each has
// one field table that its read_json and write_json both use. make_project fills the records and
// document() turns them into text once, which the reading benchmarks then share. make_statuses
// writes the second text by hand, and plain_document picks between the two by the benchmark's
// argument. Inputs are prepared before each timed loop, and throughput is set after it from the
// text's size.
struct Syl {
    std::vector<std::string> onset;
    std::string vowel;
    std::vector<std::string> coda;
    bool devoiced = false;
};
// Reading and writing both go by this table, so a member added to the struct but not listed here
// is neither written nor read. A key without json::required may be missing from the text.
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
    // make_project sets this on every third note, so the written document has notes with and
    // without a group.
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
    // make_project leaves the voice alone, so each track carries these same 26 values.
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
// The hand-written tail of the text in BM_JsonSkip has to supply the four required keys here. A
// new required field must be added there too, or that benchmark reports an error.
constexpr json::Field<Project> PROJECT_FIELDS[] = {
    json::field<&Project::format>("format", json::required), json::field<&Project::version>("version", json::required),
    json::field<&Project::tempos>("tempos", json::required), json::field<&Project::tracks>("tracks", json::required),
    json::field<&Project::key_shift>("key_shift"),
};
Result<void> read_json(json::Reader& r, Project& p) { return json::read_record(r, p, "Project", PROJECT_FIELDS); }
void write_json(json::Writer& w, const Project& p) { json::write_record(w, p, PROJECT_FIELDS); }

// Makes 8 tracks of 1,800 notes, 14,400 in all, and 128,000 curve points. Nothing in it is random,
// so document() and BM_JsonWrite work on equal projects and their byte rates can be compared.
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
            // Notes start 240 ticks apart and last 230 to 236, so they never overlap.
            n.len = 230.0 + (i % 7);
            // 7 and 13 share no factor, so the pitch goes through all 13 values from 60 to 72
            // before it repeats: 60, 67, 61, 68 and so on.
            n.pitch = 60 + (i * 7) % 13;
            n.lyric = lyrics[i % 6];
            n.syls.push_back(Syl{{"s", "t"}, "a", {"n"}, i % 5 == 0});
            n.velocity = 0.75 + 0.01 * (i % 20);
            // Groups count up by one: note 0 gets group 0, note 3 group 1, and the last, note
            // 1797, group 599.
            if (i % 3 == 0) n.group = static_cast<uint32_t>(i / 3);
            track.notes.push_back(std::move(n));
        }
        for (int i = 0; i < 8000; ++i) {
            // Values run from 61.25 to 62.249. 37 and 1000 share no factor, so 1,000 different
            // values pass before the first comes back, and neighbours differ.
            track.pitch.emplace_back(10.0 * i, 61.25 + 0.001 * ((i * 37) % 1000));
            // Some of these, such as 1/3 - 0.5, have no finite decimal form, so the number code
            // also meets values that are not short decimals.
            track.loudness.emplace_back(10.0 * i, -0.5 + 1.0 / (1 + i % 9));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid. Callers fetch it before their timed loop, which keeps the building out of the
// measurement.
const std::string& document() {
    static const std::string text = json::to_text(make_project());
    return text;
}

void BM_JsonRead(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The project is destroyed at the end of each pass, so the time covers freeing its tracks,
        // notes and strings as well as reading them.
        auto p = json::parse<Project>(text);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
    // Input bytes over all passes, from which the library reports bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(std::to_string(text.size() / 1000) + " kB");
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
    const Project p = make_project();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::to_text(p);
        // Each pass writes the same project, so the size from the last pass times the number of
        // passes is the exact total.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

// Skipping: the same document under an unknown key.
void BM_JsonSkip(benchmark::State& state) {
    // The unknown key comes first, so the reader must get past the whole project before it finds a
    // key it knows. The required keys follow with empty lists, so hardly any time goes into
    // building records.
    const std::string text =
        "{\"unknown\":" + document() + ",\"format\":\"x\",\"version\":1,\"tempos\":[],\"tracks\":[]}";
    for (auto _ : state) {
        auto p = json::parse<Project>(text);
        if (!p) state.SkipWithError(p.error().c_str());
        benchmark::DoNotOptimize(p);
    }
    // The size includes the skipped part, which is nearly all of the text, so this is in effect
    // the speed of skipping.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonSkip)->Unit(benchmark::kMillisecond);

// The plain-value tree of the same document.
void BM_JsonPlainValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // No field table takes part here: the result is a generic tree, so the gap to BM_JsonRead
        // shows what the typed path costs or saves.
        auto v = json::parse_value(text);
        if (!v) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonPlainValue)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- twitter-like document

// A search result of `count` statuses, each with a user, entities and
// metadata, written with deterministic pseudo-random content.
std::string make_statuses(int count) {
    // The fixed seed gives the same text each time the program runs, so timings can be compared
    // between runs.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // A linear congruential generator on 64 bits, where overflow simply wraps. The low bits of
        // such a generator repeat after short periods, so only the top 31 are returned, and
        // results stay below 2^31.
        return static_cast<uint32_t>(state >> 33);
    };
    // Raw UTF-8, \u escapes, an escaped quote and line feed, plain words.
    const char* words[] = {"sing",  "voice",  "\u266a", "\\u6b4c",      "\u3046\u305f", "melody", "take",
                           "\\n",   "#synth", "demo",   "\\\"live\\\"", "\\u2764",      "lyrics", "\\u3042\\u3044",
                           "tempo", "mix"};
    auto sentence = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i) out += ' ';
            // Words are pasted in without escaping, so each must already be valid inside a JSON
            // string: the line feed is stored as a backslash and an n. The 16 must match the
            // length of the word list.
            out += words[next() % 16];
        }
        return out;
    };
    std::string t = "{\"statuses\":[";
    for (int i = 0; i < count; ++i) {
        if (i) t += ',';
        // Ids rise by at least 7919 - 999 = 6920 from one status to the next, so none repeats. At
        // this size doubles lie 64 apart, so a reader that kept ids as doubles would change most
        // of them.
        const uint64_t id = 505874924095815681ull + static_cast<uint64_t>(i) * 7919u + next() % 1000;
        const uint32_t user = next() % 100000000u;
        // Each id is written both as a number and as a string, as in id and id_str, so the two
        // forms are made once and reused.
        const std::string ids = std::to_string(id), users = std::to_string(user);
        // The index also varies the shape: every third status, from the first, is marked en and
        // the others ja, and every fourth has a number where the rest have null. The main text has
        // 6 to 15 words.
        t += "{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"" + std::string(i % 3 ? "ja" : "en") +
             "\"},\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",\"id\":" + ids + ",\"id_str\":\"" + ids +
             "\",\"text\":\"" + sentence(6 + static_cast<int>(next() % 10)) +
             "\",\"source\":\"<a href=\\\"https://example.com/app\\\" rel=\\\"nofollow\\\">app</a>\","
             "\"truncated\":false,\"in_reply_to_status_id\":null,\"in_reply_to_user_id\":" +
             (i % 4 ? std::string("null") : users) + ",\"user\":{\"id\":" + users + ",\"id_str\":\"" + users +
             "\",\"name\":\"" + sentence(2) + "\",\"screen_name\":\"user" + users + "\",\"location\":\"" + sentence(1) +
             "\",\"description\":\"" + sentence(8) +
             "\",\"url\":null,\"entities\":{\"description\":{\"urls\":[]}},\"protected\":false,"
             "\"followers_count\":" +
             std::to_string(next() % 5000) + ",\"friends_count\":" + std::to_string(next() % 3000) +
             ",\"listed_count\":" + std::to_string(next() % 50) +
             ",\"created_at\":\"Thu Apr 05 12:40:13 +0000 2012\",\"favourites_count\":" +
             std::to_string(next() % 20000) +
             ",\"utc_offset\":null,\"time_zone\":null,\"geo_enabled\":" + (next() % 2 ? "true" : "false") +
             ",\"verified\":false,\"statuses_count\":" + std::to_string(next() % 100000) +
             ",\"lang\":\"ja\",\"profile_background_color\":\"C0DEED\","
             "\"profile_image_url\":\"http://example.com/img/" +
             users +
             "_normal.png\",\"default_profile\":true},"
             "\"geo\":null,\"coordinates\":null,\"place\":null,\"contributors\":null,\"retweet_count\":" +
             std::to_string(next() % 100) + ",\"favorite_count\":" + std::to_string(next() % 300) +
             ",\"entities\":{\"hashtags\":[{\"text\":\"synth\",\"indices\":[" + std::to_string(next() % 40) + "," +
             std::to_string(40 + next() % 40) +
             "]}],\"symbols\":[],\"urls\":[],\"user_mentions\":[{\"screen_name\":"
             "\"user" +
             std::to_string(next() % 1000) + "\",\"name\":\"" + sentence(2) + "\",\"id\":" + std::to_string(next()) +
             ",\"indices\":[0," + std::to_string(3 + next() % 10) +
             "]}]},\"favorited\":false,\"retweeted\":false,\"lang\":\"" + std::string(i % 3 ? "ja" : "en") + "\"}";
    }
    t += "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"count\":" +
         std::to_string(count) + ",\"since_id\":0}}";
    return t;
}

// Argument 0 gives the project and any other value the statuses. The statuses are built on the
// first call whichever is asked for, which is harmless to the timings because callers ask before
// their loop.
const std::string& plain_document(int64_t which) {
    static const std::string statuses = make_statuses(1000);
    return which == 0 ? document() : statuses;
}

// Call this after the timed loop, when the count of passes is final. It reads the benchmark's
// first argument, so the benchmark must be registered with Arg.
void label_plain(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel((state.range(0) == 0 ? std::string("project ") : std::string("statuses ")) +
                   std::to_string(text.size() / 1000) + " kB");
}

void BM_JsonPlainRead(benchmark::State& state) {
    const std::string& text = plain_document(state.range(0));
    for (auto _ : state) {
        auto v = json::parse_value(text);
        if (!v) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    label_plain(state, text);
}
BENCHMARK(BM_JsonPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JsonPlainRead_RapidJSON(benchmark::State& state) {
    const std::string& text = plain_document(state.range(0));
    for (auto _ : state) {
        // A new document in each pass makes RapidJSON allocate and free its tree every time, as
        // happens to the value in BM_JsonPlainRead.
        rapidjson::Document d;
        // This form of Parse leaves its input unchanged, unlike the in-situ one, so the shared
        // text can be parsed again in the next pass.
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("RapidJSON could not parse the document");
        benchmark::DoNotOptimize(d);
    }
    label_plain(state, text);
}
BENCHMARK(BM_JsonPlainRead_RapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JsonPlainRead_simdjson(benchmark::State& state) {
    const std::string& text = plain_document(state.range(0));
    // simdjson may read a little beyond the end of its input and needs spare bytes there. The
    // padded copy is made once, outside the timing.
    const simdjson::padded_string padded(text);
    // The parser is kept across passes and reuses its buffers, so after the first pass it has
    // little to allocate, unlike the other two readers. It also owns the parsed tree: root is
    // valid only until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        // get returns an error code, which is zero on success, so a true condition means failure.
        if (parser.parse(padded).get(root)) state.SkipWithError("simdjson could not parse the document");
        benchmark::DoNotOptimize(root);
    }
    label_plain(state, text);
}
BENCHMARK(BM_JsonPlainRead_simdjson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
