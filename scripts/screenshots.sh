#!/usr/bin/env bash
# Renders the main window over the demo sample under the offscreen platform and writes the pictures
# that the README shows into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${KESTRIX_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kestrix_screenshots >/dev/null
mkdir -p docs
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/kestrix_screenshots" docs
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/kestrix_screenshots" docs --dark
