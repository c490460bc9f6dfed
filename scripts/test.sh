#!/usr/bin/env bash
# Sets up, builds and runs every test twice: an optimised build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (which also replays the
# committed fuzz corpus); then builds every fuzz target with clang's libFuzzer
# and the same sanitizers and runs each from its corpus for a few seconds.
# Both GCC builds treat a compiler warning as an error.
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

# Every fuzz target (only those: the fuzz tree builds nothing else), then each
# one from its committed corpus on one core for fuzz_seconds, side by side.
# New inputs and any crash go to a scratch folder, never into the corpus; a
# failing target's output is printed and fails the run.
fuzz_seconds=5
fuzz_targets() {
  local dir="$here/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARYN_LIBFUZZER=ON -DTESSARYN_BENCH=OFF -DTESSARYN_SANITIZE=ON >/dev/null
  local names
  names="$(cd "$here/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')"
  # shellcheck disable=SC2046
  cmake --build "$dir" -j "$jobs" --target $(printf 'fuzz_%s ' $names)
  local scratch
  scratch="$(mktemp -d)"
  printf '%s\n' $names | xargs -P "$jobs" -I{} bash -c '
    name="$1"; out="$2/$name"; mkdir -p "$out/new"
    if "$3/fuzz/fuzz_$name" -timeout=5 -rss_limit_mb=1024 -max_total_time="$4" -artifact_prefix="$out/" \
        "$out/new" "$5/fuzz/corpus/$name" >"$out/log" 2>&1; then
      echo "fuzz_$name: $(grep -E "DONE +cov" "$out/log" | tail -1)"
    else
      cat "$out/log"; echo "fuzz_$name failed"; exit 255
    fi' _ {} "$scratch" "$dir" "$fuzz_seconds" "$here"
  rm -rf "$scratch"
}

echo "== format check"
(cd "$here" && git ls-files -z '*.h' '*.cpp' ':!:engine/src/data/*' | xargs -0 clang-format --dry-run -Werror)
echo "== optimised build"
run_suite "$here/build/release" -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARYN_SANITIZE=ON -DTESSARYN_BENCH=OFF
echo "== fuzz targets (clang, libFuzzer, $fuzz_seconds s each)"
fuzz_targets
echo "== all tests passed"
