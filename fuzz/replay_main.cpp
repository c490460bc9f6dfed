// Replays fuzz inputs without libFuzzer: every regular file under the folders
// (or the files) named on the command line is fed once to the target. A
// broken promise (fuzz_check.h), an exception that escapes the target or a
// return value libFuzzer does not allow is reported with the input's name;
// the replay then goes on, and exits with 1 when any input failed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// True when the input kept every promise.
bool run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const int rc = LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (rc == 0 || rc == -1) return true;
        std::fprintf(stderr, "%s: the target returned %d\n", path.string().c_str(), rc);
    } catch (const BrokenPromise& e) {
        std::fprintf(stderr, "%s: broken promise: %s\n", path.string().c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: exception: %s\n", path.string().c_str(), e.what());
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    size_t failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto& f : files) {
            if (!run_file(f)) ++failed;
            ++count;
        }
    }
    std::printf("replayed %zu inputs, %zu failed\n", count, failed);
    return failed == 0 ? 0 : 1;
}
