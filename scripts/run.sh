#!/usr/bin/env bash
# Builds Kestrix and runs it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_TESTS=OFF >/dev/null
fi
cmake --build "$build" >/dev/null
exec "$build/kestrix" "$@"
