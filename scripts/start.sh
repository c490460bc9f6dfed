#!/usr/bin/env bash
# Sets up, builds everything and starts Tessaryn. Warnings never stop this
# build (the test run, sharing build/release, makes them errors).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARYN_WERROR=OFF >/dev/null
cmake --build "$here/build/release" -j "$(nproc)"
exec "$here/build/release/app/tessaryn" "$@"
