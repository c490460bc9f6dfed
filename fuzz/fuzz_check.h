// The promise checks of the fuzz targets. A broken promise stops the input:
// under libFuzzer with an abort, so that the fuzzer keeps the input; under the
// replay program (built with TESSARYN_FUZZ_REPLAY) with a BrokenPromise, which
// the replay reports with the input's name before it goes on with the next
// input and, at the end, fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

struct BrokenPromise : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fuzz_broken(const std::string& what) {
#ifdef TESSARYN_FUZZ_REPLAY
    throw BrokenPromise(what);
#else
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
#endif
}

inline void fuzz_require(bool ok, const char* what) {
    if (!ok) fuzz_broken(what);
}

// A reader's failure text names its place: "... at line L column C".
inline void fuzz_require_place(const std::string& error) {
    const size_t at = error.rfind(" at line ");
    fuzz_require(at != std::string::npos && error.find(" column ", at) != std::string::npos,
                 "a failure carries its place");
}
