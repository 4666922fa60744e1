#!/usr/bin/env bash
# Configures and builds (Release with debug info). Uses ccache when it is installed.
#   scripts/build.sh                        into build/
#   scripts/build.sh DIR [CMAKE OPTIONS]    into DIR, with those options (scripts/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ "$#" -eq 0 ] || shift
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the source folder, so that build trees side by side share what is compiled.
  export CCACHE_BASEDIR="$PWD"
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
