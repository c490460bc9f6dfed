// Installing copies of the test engine library (tests/sound_engine) for a
// test: each copy is a library of its own once loaded, and reports the version
// and behaves in the mode that the environment held when it loaded. A test
// target that uses this defines TESSARYN_TEST_ENGINE (the built library's
// path, as app/CMakeLists.txt does for sound_tests) and links the sound part.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "digest.h"
#include "engines/engines.h"
#include "sound_test_support.h"

namespace sound_test {

// A copy of `source` in `folder` under `name` (by default the file name the
// engines folder uses for `version`), with the catalogue entry matching it.
inline feed::Engine install_engine(const std::filesystem::path& folder, uint32_t version, const char* source,
                                   std::string name = {}) {
    if (name.empty()) name = engines::engine_library_file_name(version, 1);
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    const std::string bytes = read_bytes(path);
    feed::Engine e;
    e.version = version;
    e.abi = 1;
    e.url = "http://127.0.0.1:1/engine";
    e.size = bytes.size();
    e.sha256 = feed::sha256_hex(bytes);
    return e;
}

// Installs and registers a copy that reports `version` and behaves as `mode`
// ("ok", "no_answer", "error", "empty", "pitch_long", "cal_nan", "cal_two").
// Returns the copy's path, or the load's failure text.
inline Result<std::filesystem::path> load_test_engine(const std::filesystem::path& folder, uint32_t version,
                                                      const char* source, const char* mode = "ok") {
    EnvGuard v("TESSARYN_TEST_ENGINE_VERSION", std::to_string(version));
    EnvGuard m("TESSARYN_TEST_ENGINE_MODE", std::string(mode));
    const feed::Engine e = install_engine(folder, version, source);
    const auto path = folder / engines::engine_library_file_name(version, 1);
    if (auto r = engines::load_engine_library(e, path); !r) return fail(r.error());
    return path;
}

// A control function of the loaded copy at `path` ("tessaryn_test_engine_hold_pitch",
// "tessaryn_test_engine_count", "tessaryn_test_engine_last_request"); opening
// the same file again gives the same loaded library. Null when absent.
template <class Fn>
Fn test_engine_control(const std::filesystem::path& path, const char* name) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return h ? reinterpret_cast<Fn>(::dlsym(h, name)) : nullptr;
}
using TestEngineCountFn = uint64_t (*)(const char*);
using TestEngineHoldFn = void (*)(int);  // 1: "pitch" calls wait; 0: release them

// A registered copy reporting `version`, in a folder of its own, with its hold
// and count controls. `error` is the load's failure text, empty once loaded.
struct HeldTestEngine {
    TempFolder dir;
    TestEngineHoldFn hold = nullptr;
    TestEngineCountFn count = nullptr;
    std::string error;

    HeldTestEngine(uint32_t version, const char* source) {
        Result<std::filesystem::path> path = load_test_engine(dir.path, version, source);
        if (!path) {
            error = path.error();
            return;
        }
        hold = test_engine_control<TestEngineHoldFn>(*path, "tessaryn_test_engine_hold_pitch");
        count = test_engine_control<TestEngineCountFn>(*path, "tessaryn_test_engine_count");
        if (!hold || !count) error = "the copy has no hold or count control";
    }
};

}  // namespace sound_test
