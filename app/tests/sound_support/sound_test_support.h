// Shared pieces of the sound tests: a temporary folder that removes itself,
// an environment value set for one test, and whole-file reads.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace sound_test {

// Owns its directory from construction to destruction. Copying is disabled because the first copy
// destroyed would delete the folder under the other.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& prefix = "tessaryn-sound-") {
        // The process id separates concurrent test runs, and the atomic counter separates folders
        // within one run, giving names such as tessaryn-sound-4321-0 and then
        // tessaryn-sound-4321-1.
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// Sets (or, with no value, removes) an environment variable until destroyed.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        // The old text is copied before the change, since setenv or unsetenv may invalidate the
        // pointer from getenv.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    // Empty when the variable was unset, which differs from set to an empty string; the destructor
    // then removes it.
    std::optional<std::string> old_;
};

// A file that can't be opened gives an empty string, not an error.
inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content; the parent folder must already exist.
inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace sound_test
