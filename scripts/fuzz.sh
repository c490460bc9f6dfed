#!/usr/bin/env bash
# Fuzzes one target with libFuzzer: scripts/fuzz.sh <name> [seconds] [jobs]
# (<name> as in fuzz/fuzz_<name>.cpp). Builds with clang into build/fuzz, runs
# from the committed corpus fuzz/corpus/<name>/ and writes new inputs and any
# crash or slow input under fuzz/out/<name>/ (not committed: copy the ones that
# earn their place into the corpus).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
name="$1"; seconds="${2:-600}"; jobs="${3:-1}"
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARYN_LIBFUZZER=ON -DTESSARYN_BENCH=OFF -DTESSARYN_SANITIZE=ON >/dev/null
cmake --build "$here/build/fuzz" --target "fuzz_$name"
out="$here/fuzz/out/$name"
mkdir -p "$out/new" "$out/artifacts" "$here/fuzz/corpus/$name"
cd "$out"
"$here/build/fuzz/fuzz/fuzz_$name" -timeout=5 -rss_limit_mb=1024 -max_total_time="$seconds" \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/new" "$here/fuzz/corpus/$name"
