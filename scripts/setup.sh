#!/usr/bin/env bash
# Installs what Tessaryn needs to build and test on Debian bookworm: the Debian
# packages below (only those missing) and the pinned npm data packages (fonts).
# Safe to run again; quick when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libx11-dev libxtst-dev libimgui-dev libfreetype-dev libfontconfig-dev libgl-dev
  libyaml-dev libpugixml-dev libicu-dev
  libavformat-dev libavcodec-dev libavutil-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libfmt-dev libgtk-3-dev
  pocketsphinx-en-us fonts-noto-cjk xdg-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libsimdjson-dev
  clang clang-format libclang-rt-14-dev xvfb xauth openssl sox
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node/npm may come from elsewhere than Debian; only ask for them when absent.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  if [[ "$(id -u)" == 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Tessaryn needs these Debian packages. Run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# Fonts are data: install exactly what the lock file pins, and run no scripts.
if [[ -f "$here/package-lock.json" ]]; then
  stamp="$here/node_modules/.tessaryn-lock"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$here/package-lock.json" "$stamp"; then
    (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp "$here/package-lock.json" "$stamp"
  fi
fi
