// Shared pieces of the update tests: environment guards, temporary folders,
// signed feed documents and waiting for worker threads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "test_signing.h"

namespace updates_test {

// Sets the variable, or unsets it when value is empty, and puts the earlier state back at the end
// of the scope. Guards on the same name may be nested, since the inner one restores what the outer
// one had set.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    EnvGuard(const char* n, const std::optional<std::string>& value) : name(n) {
        // Copied into a string before the change, because setenv() may invalidate the pointer from
        // getenv(). An unset variable stays distinct from one set to an empty text.
        if (const char* v = std::getenv(n)) old = v;
        if (value)
            ::setenv(n, value->c_str(), 1);
        else
            ::unsetenv(n);
    }
    ~EnvGuard() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
};

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::random_device rd;
        // The process id and a random number keep test processes that run side by side out of each
        // other's folders.
        path = std::filesystem::temp_directory_path() /
               ("tessaryn-updates-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which matters in a destructor.
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// A file that cannot be opened gives an empty string, just as an empty file does, so callers that
// need the content must check for that.
inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_all(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Calls `step` until `done` holds, at most `limit` long; true when it held.
inline bool wait_until(const std::function<bool()>& done, const std::function<void()>& step = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The step runs before the check, so its effect is seen in the same round. The time is
        // looked at last, so done() is asked at least once even with a limit of zero.
        if (step) step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The key pair the update tests sign their feeds with.
inline const feed_test::KeyPair& feed_keys() {
    // Made once, on first use, and then shared, so the documents signed here match the public key
    // the tests hand to the state.
    static const feed_test::KeyPair k = feed_test::test_key_pair(41);
    return k;
}

// A signed feed document with `payload` as its Feed text.
inline std::string signed_feed(std::string_view payload) { return feed_test::signed_document(feed_keys(), payload); }

inline std::string feed_with_serial(uint64_t serial) {
    return signed_feed("{\"serial\": " + std::to_string(serial) + "}");
}

}  // namespace updates_test
