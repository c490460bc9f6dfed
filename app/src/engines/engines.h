// Engine libraries and engine requests.
//
// Every "sing", "pitch" and "calibration" the program needs goes through the
// three operations here. A request for engine version v is served by the
// smallest available version at or above v (else the largest); version 20 is
// the built-in engine, which also answers whenever a library fails, says
// nothing, or answers with a reply of the wrong size. A library failure is
// kept as one sentence in the last-engine-error slot for the status line.
//
// Engine libraries are shared objects named "tessaryn-engine-v{}-abi{}.dll"
// in the per-user engines folder, exporting four C functions:
//   uint32_t tessaryn_engine_abi(void);      must be 1
//   uint32_t tessaryn_engine_version(void);  must be the catalogue's version
//   int32_t  tessaryn_engine_call(const uint8_t* req, size_t req_len,
//                                 uint8_t** reply, size_t* reply_len);
//   void     tessaryn_engine_free(uint8_t* reply, size_t reply_len);
// A loaded library stays loaded until the process ends. The registry and the
// error slot are never destroyed, so threads still running at exit can use
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "feed.h"
#include "model/project.h"
#include "synth/engine.h"
#include "voice/voice.h"

namespace engines {

inline constexpr uint32_t BUILTIN_ENGINE_VERSION = 20;
inline constexpr uint32_t ENGINE_ABI = 1;
inline constexpr uint32_t MAX_FEED_ENGINE_VERSION = 99999;

using EngineCallFn = int32_t (*)(const uint8_t* request, size_t request_len, uint8_t** reply, size_t* reply_len);
using EngineFreeFn = void (*)(uint8_t* reply, size_t reply_len);

// What the dispatch keeps of a loaded library.
struct EngineLibrary {
    EngineCallFn call = nullptr;
    EngineFreeFn free = nullptr;
};

// One request, written as compact JSON with its keys in this order.
struct EngineRequest {
    std::string op;                                  // "sing", "pitch" or "calibration"
    std::string backend;                             // "tube" or "formant"
    const std::vector<EngineNote>* notes = nullptr;  // empty when null
    const VoiceProfile* voice = nullptr;             // required
    const AutoCurves* automation = nullptr;          // "auto": null when null
    uint64_t seed = 0;
    double rate = 0.0;
    uint64_t len = 0;
};

// The request's compact JSON text. Our writer cannot refuse a value (a
// non-finite number is written as null), so this never fails.
std::string write_engine_request(const EngineRequest& request);

// The engine notice's offer: a catalogue engine and whether a track needs it.
struct EngineOffer {
    feed::Engine engine;
    bool needed = false;
    bool operator==(const EngineOffer&) const = default;
};

// <local app data>/Tessaryn/engines, or .../engines-test while the feed
// address is overridden (feed_override_url); none without a local data
// folder. The folder is not created here.
std::optional<std::filesystem::path> engines_folder();

// "tessaryn-engine-v{}-abi{}.dll".
std::string engine_library_file_name(uint32_t version, uint32_t abi);

// The registry's versions and 20, newest first, each once (the model's list,
// which the registry keeps up to date).
std::vector<uint32_t> available_engine_versions();

// The first of `available` (taken from the smallest up) at or above
// `requested`, else the largest; 20 when the list is empty.
uint32_t serving_engine_version(std::span<const uint32_t> available, uint32_t requested);

// Loads and registers one library file for one catalogue entry. The file is
// kept open from the size check to the load, so the bytes hashed are the bytes
// loaded. Failures: the system's I/O text ("{} (os error {})"), "the file is
// damaged" (size or SHA-256), "Windows does not load it", "it is not an
// engine" (an export missing), "it is another version" (ABI or version).
Result<void> load_engine_library(const feed::Engine& entry, const std::filesystem::path& path);

// Loads every catalogue engine (ABI 1, version 21..99999) whose file is in the
// engines folder and whose version is not registered yet; a failure is kept
// as "Engine v{} could not be used: {}." in the last-engine-error slot.
void load_feed_engines(std::span<const feed::Engine> catalogue);
void load_feed_engines(const feed::Feed& feed);

// The dispatch: the reply bytes of the library serving `requested`, or none
// when the built-in engine answers (version 20, no library, or a failure,
// which is stored as "Engine v{} could not sing this ({}); v{} did.").
std::optional<std::vector<uint8_t>> call_engine_library(uint32_t requested, const EngineRequest& request);

// Mono samples at 48000 Hz of one phrase.
std::vector<float> engine_sing(uint32_t requested, EngineKind kind, const std::vector<EngineNote>& notes,
                               const VoiceProfile& voice, uint64_t seed, const AutoCurves* automation);
// Exactly `len` MIDI pitch values, one per 1 / rate s (the built-in engine's
// count is limited to MAX_PLAN_SAMPLES).
std::vector<double> engine_pitch(uint32_t requested, const std::vector<EngineNote>& notes, const VoiceProfile& voice,
                                 double rate, uint64_t len);
// The loudness calibration factor of a voice.
double engine_calibration(uint32_t requested, EngineKind kind, const VoiceProfile& voice);

// Replies: whole little-endian 4-byte (8-byte) groups; trailing bytes ignored.
std::vector<float> decode_f32_reply(std::span<const uint8_t> reply);
std::vector<double> decode_f64_reply(std::span<const uint8_t> reply);

// The offer for the engine notice (catalogue order, versions of the open
// song's vocal tracks, the `skip_engine` setting; 0 skips none).
std::optional<EngineOffer> choose_engine_offer(std::span<const feed::Engine> catalogue,
                                               std::span<const uint32_t> versions_in_use, uint32_t skipped_version);

// The last-engine-error slot: storing replaces the text; taking empties it.
void store_last_engine_error(std::string text);
std::optional<std::string> take_last_engine_error();
std::optional<std::string> last_engine_error();  // a copy, leaving the slot as it is

}  // namespace engines
