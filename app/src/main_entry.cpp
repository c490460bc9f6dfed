// The process entry: runs the editor and turns a window that cannot open into
// a message on standard error and exit code 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/heap.h"
#include "shell/start.h"

int main(int argc, char** argv) {
    heap::keep_large_blocks_mapped();
    try {
        Result<void> ran = run_app(std::vector<std::string>(argv, argv + argc));
        if (!ran) {
            std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
