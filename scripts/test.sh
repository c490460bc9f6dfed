#!/usr/bin/env bash
# Sets up, builds and runs every test twice: an optimised build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (which also replays the
# committed fuzz corpus). Both builds treat a compiler warning as an error.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja -DTESSARYN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== format check"
(cd "$here" && git ls-files -z '*.h' '*.cpp' ':!:engine/src/data/*' | xargs -0 clang-format --dry-run -Werror)
echo "== optimised build"
run_suite "$here/build/release" -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARYN_SANITIZE=ON -DTESSARYN_BENCH=OFF
echo "== all tests passed"
