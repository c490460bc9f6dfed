// The program entry. The editor window is not built yet: until it is, the
// program says so and exits, so the build and the start command stay honest.
#include <cstdio>

int main() {
    std::puts("Tessaryn: the engine, import and project libraries are built; the editor window is not built yet.");
    return 0;
}
