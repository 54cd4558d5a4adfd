#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the main job need,
# skipping what is already present. Safe to run again.
set -euo pipefail

# libxml2-dev and libopenblas-dev are installed ahead of the XML and SVD
# work; nothing links them yet (CMake looks for them once code uses them).
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libxml2-dev zlib1g-dev libopenblas-dev liblapack-dev libsqlite3-dev
  unicode-data locales bzip2 wordnet-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
