/*
 * Routes each engine request either to a loaded library or to the built-in synthesis. Feed entries
 * are checked, loaded and put in a registry keyed by version; a request then picks a serving
 * version, crosses to the library as JSON and comes back as bytes that are decoded to numbers.
 * When no usable reply comes, the operation computes the result with the built-in code, so callers
 * get a result either way. The registry and the error slot each have their own mutex, as render
 * threads use them too.
 */
#include "engines/engines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "digest.h"
#include "model/engine_json.h"
#include "override.h"
#include "platform/dynlib.h"
#include "platform/platform.h"
#include "synth/engine_ops.h"
#include "synth/engine_pitch.h"

namespace engines {

namespace {

// Both never destroyed: detached render threads may still dispatch while the
// process exits.
struct Registry {
    // Held only for a lookup or an insert, not while an engine works, so several threads can be
    // inside engine calls at once.
    std::mutex mutex;
    std::map<uint32_t, EngineLibrary> libraries;
};
// Built on first use; the language makes that initialisation thread-safe, so no start-up order is
// needed.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

struct ErrorSlot {
    std::mutex mutex;
    std::optional<std::string> text;
};
ErrorSlot& error_slot() {
    static ErrorSlot* s = new ErrorSlot();
    return *s;
}

// Returns a copy of the two function pointers, so the caller can use them after the lock is
// released. They stay valid because a loaded library is not unloaded.
std::optional<EngineLibrary> find_library(uint32_t version) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.libraries.find(version);
    if (it == r.libraries.end()) return std::nullopt;
    return it->second;
}

bool is_registered(uint32_t version) { return find_library(version).has_value(); }

void register_library(uint32_t version, EngineLibrary library) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.libraries[version] = library;
    }
    // Announced after the insert, so that a thread which sees the version in the model's list also
    // finds its library. It runs outside the lock, which the inner block has released.
    announce_engine_version(version);
}

const char* backend_word(EngineKind kind) { return kind == EngineKind::Formant ? "formant" : "tube"; }
Renderer renderer_of(EngineKind kind) { return kind == EngineKind::Formant ? Renderer::Formant : Renderer::Tube; }

constexpr const char* kDamaged = "the file is damaged";
constexpr const char* kNotEngine = "it is not an engine";
constexpr const char* kOtherVersion = "it is another version";

}  // namespace

// All fields are written for every operation, also those left at zero. Null notes become an empty
// list, a null voice a default profile, and null automation a JSON null.
std::string write_engine_request(const EngineRequest& request) {
    static const std::vector<EngineNote> kNoNotes;
    json::Writer w;
    w.begin_object();
    write_field_str(w, "op", request.op);
    write_field_str(w, "backend", request.backend);
    write_field_engine_notes(w, "notes", request.notes ? *request.notes : kNoNotes);
    w.key("voice");
    write_json(w, request.voice ? *request.voice : VoiceProfile{});
    w.key("auto");
    if (request.automation) {
        write_json(w, *request.automation);
    } else {
        w.null();
    }
    write_field_u64(w, "seed", request.seed);
    write_field_f64(w, "rate", request.rate);
    write_field_u64(w, "len", request.len);
    w.end_object();
    return w.take();
}

std::optional<std::filesystem::path> engines_folder() {
    const std::filesystem::path base = platform::local_app_data();
    if (base.empty()) return std::nullopt;
    return base / "Tessaryn" / (feed::feed_override_url() ? "engines-test" : "engines");
}

std::string engine_library_file_name(uint32_t version, uint32_t abi) {
    return fmt::format("tessaryn-engine-v{}-abi{}.dll", version, abi);
}

std::vector<uint32_t> available_engine_versions() { return ::available_engine_versions(); }

// With 20, 23 and 26 available, a request for 21 is served by 23, one for 24 by 26, and one for 30
// by 26 as the largest. The copy is sorted because the scan needs ascending order and the incoming
// list may be newest first.
uint32_t serving_engine_version(std::span<const uint32_t> available, uint32_t requested) {
    if (available.empty()) return BUILTIN_ENGINE_VERSION;
    std::vector<uint32_t> sorted(available.begin(), available.end());
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t v : sorted) {
        if (v >= requested) return v;
    }
    return sorted.back();
}

Result<void> load_engine_library(const feed::Engine& entry, const std::filesystem::path& path) {
    // 1. The file stays open until the library is loaded from it.
    auto file = platform::ReadFile::open(path);
    if (!file) return fail(file.error());
    // 2-4. At most size + 1 bytes, hashed as they come; a longer file is
    // caught by the count without reading it all.
    feed::Sha256 hash;
    uint64_t total = 0;
    // One byte past the expected size is enough to tell that a file is too long. For a size of
    // 100000 the limit is 100001: the first read asks for 65536 bytes, the next for at most 34465,
    // and a total of 100001 fails the size check. The largest uint64_t is kept as it is, since
    // adding one would wrap to 0 and nothing would be read.
    const uint64_t limit = entry.size == UINT64_MAX ? entry.size : entry.size + 1;
    std::vector<uint8_t> block(1 << 16);
    while (total < limit) {
        const uint64_t want = std::min<uint64_t>(block.size(), limit - total);
        auto n = file->read(std::span(block.data(), static_cast<size_t>(want)));
        if (!n) return fail(n.error());
        // The end of the file; a short file leaves here and fails the size check below.
        if (*n == 0) break;
        hash.update(std::span<const uint8_t>(block.data(), *n));
        total += *n;
    }
    if (total != entry.size) return fail(kDamaged);
    if (hash.finish_hex() != entry.sha256) return fail(kDamaged);
    // 5. Loaded from the open file itself, never unloaded.
    auto lib = platform::DynLib::load(*file);
    if (!lib) return fail("Windows does not load it");
    // 6-8.
    using U32Fn = uint32_t (*)();
    auto abi_fn = reinterpret_cast<U32Fn>(lib->symbol("tessaryn_engine_abi"));
    auto version_fn = reinterpret_cast<U32Fn>(lib->symbol("tessaryn_engine_version"));
    // Both exports are checked for null before either is called.
    if (!abi_fn || !version_fn) return fail(kNotEngine);
    // The casts check no signature, so this number is what vouches for the form of the call and
    // free functions fetched below.
    if (abi_fn() != ENGINE_ABI) return fail(kOtherVersion);
    if (version_fn() != entry.version) return fail(kOtherVersion);
    EngineLibrary library;
    library.call = reinterpret_cast<EngineCallFn>(lib->symbol("tessaryn_engine_call"));
    library.free = reinterpret_cast<EngineFreeFn>(lib->symbol("tessaryn_engine_free"));
    if (!library.call || !library.free) return fail(kNotEngine);
    // 9.
    register_library(entry.version, library);
    return {};
}

// One bad entry does not stop the others. The slot keeps one sentence, so after several failures
// the last one remains.
void load_feed_engines(std::span<const feed::Engine> catalogue) {
    const auto folder = engines_folder();
    if (!folder) return;
    for (const feed::Engine& entry : catalogue) {
        if (entry.abi != ENGINE_ABI || entry.version < 21 || entry.version > MAX_FEED_ENGINE_VERSION) continue;
        const std::filesystem::path file = *folder / engine_library_file_name(entry.version, entry.abi);
        // Keeps a second pass over the feed, or a second entry of the same version, from loading a
        // library again.
        if (is_registered(entry.version)) continue;
        std::error_code ec;
        // The error_code form does not throw; a file that is absent or cannot be examined is
        // skipped without an error text.
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        auto loaded = load_engine_library(entry, file);
        if (!loaded) {
            store_last_engine_error(fmt::format("Engine v{} could not be used: {}.", entry.version, loaded.error()));
        }
    }
}

void load_feed_engines(const feed::Feed& feed) { load_feed_engines(std::span<const feed::Engine>(feed.engines)); }

// Runs on the caller's thread and returns when the library does. An empty result tells the caller
// to compute with the built-in engine; a failure also leaves a sentence in the error slot.
std::optional<std::vector<uint8_t>> call_engine_library(uint32_t requested, const EngineRequest& request) {
    const std::vector<uint32_t> available = available_engine_versions();
    const uint32_t v = serving_engine_version(available, requested);
    if (v == BUILTIN_ENGINE_VERSION) return std::nullopt;
    const auto library = find_library(v);
    if (!library) return std::nullopt;
    std::string text;
    text.reserve(128);
    text = write_engine_request(request);
    uint8_t* reply = nullptr;
    size_t reply_len = 0;
    const int32_t status =
        library->call(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &reply, &reply_len);
    std::string failure;
    // A null reply is a failure even when the status is 0.
    if (!reply) {
        failure = "no answer";
    } else {
        // Copied and then handed back to the library's own free function, as the memory came from
        // its allocator. This happens before the status is looked at, so the failure path releases
        // it as well.
        std::vector<uint8_t> copy(reply, reply + reply_len);
        library->free(reply, reply_len);
        if (status == 0) return copy;
        // With a non-zero status the reply bytes are the library's error text; invalid UTF-8 is
        // repaired before it goes into the message.
        failure = text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()));
    }
    store_last_engine_error(
        fmt::format("Engine v{} could not sing this ({}); v{} did.", v, failure, BUILTIN_ENGINE_VERSION));
    return std::nullopt;
}

// The bytes are put together by shifts, so the result does not depend on the machine's byte order:
// 00 00 80 3F gives 0x3F800000, which is 1.0. A reply of 10 bytes gives two values.
std::vector<float> decode_f32_reply(std::span<const uint8_t> reply) {
    std::vector<float> out(reply.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t bits = uint32_t(reply[4 * i]) | uint32_t(reply[4 * i + 1]) << 8 | uint32_t(reply[4 * i + 2]) << 16 |
                        uint32_t(reply[4 * i + 3]) << 24;
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

std::vector<double> decode_f64_reply(std::span<const uint8_t> reply) {
    std::vector<double> out(reply.size() / 8);
    for (size_t i = 0; i < out.size(); ++i) {
        uint64_t bits = 0;
        // Starts at the highest byte and shifts it up, so byte 0 ends in the lowest place.
        for (int b = 7; b >= 0; --b) bits = bits << 8 | reply[8 * i + static_cast<size_t>(b)];
        std::memcpy(&out[i], &bits, 8);
    }
    return out;
}

// The request only borrows the notes, voice and automation; they need to live until this call
// returns.
std::vector<float> engine_sing(uint32_t requested, EngineKind kind, const std::vector<EngineNote>& notes,
                               const VoiceProfile& voice, uint64_t seed, const AutoCurves* automation) {
    EngineRequest request{"sing", backend_word(kind), &notes, &voice, automation, seed, 0.0, 0};
    if (auto reply = call_engine_library(requested, request)) return decode_f32_reply(*reply);
    return sing_phrase(notes, voice, renderer_of(kind), seed, false, automation);
}

// The library's reply is used only if it holds exactly `len` whole values: for 3 that is 24 to 31
// bytes. Another count falls through to the built-in track without storing an error.
std::vector<double> engine_pitch(uint32_t requested, const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                 double rate, uint64_t len) {
    EngineRequest request{"pitch", "tube", &notes, &voice, nullptr, 0, rate, len};
    if (auto reply = call_engine_library(requested, request); reply && reply->size() / 8 == len) {
        return decode_f64_reply(*reply);
    }
    return compute_pitch_track(notes, voice, rate, len);
}

// Expects a single finite value. A NaN or infinity is refused like a reply of the wrong size, and
// the gain is measured with the built-in engine at the voice's centre pitch.
double engine_calibration(uint32_t requested, EngineKind kind, const VoiceProfile& voice) {
    static const std::vector<EngineNote> kNoNotes;
    EngineRequest request{"calibration", backend_word(kind), &kNoNotes, &voice, nullptr, 0, 0.0, 0};
    if (auto reply = call_engine_library(requested, request); reply && reply->size() / 8 == 1) {
        const double value = decode_f64_reply(*reply)[0];
        if (std::isfinite(value)) return value;
    }
    return measure_calibration_gain(renderer_of(kind), voice, voice.center_midi);
}

// An engine that a track uses comes first, even if it is skipped or older than the newest one at
// hand. With 20 and 23 available and 22, 25 and 24 in the catalogue, a song using 22 is offered 22
// as needed; otherwise 25 is offered. If 25 is the skipped version, nothing is offered, not 24 in
// its place.
std::optional<EngineOffer> choose_engine_offer(std::span<const feed::Engine> catalogue,
                                               std::span<const uint32_t> versions_in_use, uint32_t skipped_version) {
    const std::vector<uint32_t> available = available_engine_versions();
    auto is_available = [&](uint32_t v) { return std::find(available.begin(), available.end(), v) != available.end(); };
    std::vector<const feed::Engine*> candidates;
    for (const feed::Engine& e : catalogue) {
        if (e.abi == ENGINE_ABI && e.version >= BUILTIN_ENGINE_VERSION && e.version <= MAX_FEED_ENGINE_VERSION &&
            !is_available(e.version) && !e.url.empty()) {
            candidates.push_back(&e);
        }
    }
    if (candidates.empty()) return std::nullopt;
    for (const feed::Engine* e : candidates) {
        if (std::find(versions_in_use.begin(), versions_in_use.end(), e->version) != versions_in_use.end()) {
            return EngineOffer{*e, true};
        }
    }
    const feed::Engine* best = candidates.front();
    for (const feed::Engine* e : candidates) {
        // Of two entries with the same version the later one in the catalogue wins.
        if (e->version >= best->version) best = e;
    }
    // Dereferencing the maximum needs a list that is not empty; the model's list holds at least
    // 20.
    const uint32_t newest = *std::max_element(available.begin(), available.end());
    if (best->version != skipped_version && best->version > newest) return EngineOffer{*best, false};
    return std::nullopt;
}

void store_last_engine_error(std::string text) {
    ErrorSlot& s = error_slot();
    std::lock_guard lock(s.mutex);
    s.text = std::move(text);
}

std::optional<std::string> take_last_engine_error() {
    ErrorSlot& s = error_slot();
    std::lock_guard lock(s.mutex);
    std::optional<std::string> out = std::move(s.text);
    // Moving from an optional leaves it engaged with a moved-from string, so it has to be reset to
    // count as empty.
    s.text.reset();
    return out;
}

std::optional<std::string> last_engine_error() {
    ErrorSlot& s = error_slot();
    std::lock_guard lock(s.mutex);
    return s.text;
}

}  // namespace engines
