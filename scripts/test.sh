#!/usr/bin/env bash
# Builds and runs every test, and the checks CI makes:
#   1. formatting: every C++ file as .clang-format says;
#   2. build-test/: the tests built with gcc under AddressSanitizer, UndefinedBehaviorSanitizer and
#      LeakSanitizer, and run;
#   3. build-clang/: the program and the tests built with clang, and the tests run;
#   4. build-bench/: the benchmarks built without the tests;
#   5. clang-tidy over every source file (scripts/tidy.sh).
# Arguments go to both ctest runs (for example -R FilingRun). Every step runs; the status is 1
# when any failed. ccache is used when it is installed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
failed=()
begin=$SECONDS

step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  if "$@"; then
    echo "== $name: passed ($((SECONDS - start)) s)"
  else
    echo "== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}

# Configures a build folder once; later runs build it incrementally.
build() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  if [ ! -f "$dir/build.ninja" ]; then
    CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" -- -k 0
}

run_tests() {
  (cd "$1" && shift && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")
}

sanitized() { build build-test gcc g++ -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_SANITIZE=ON -DKESTRIX_TESTS=ON && run_tests build-test "$@"; }
with_clang() { build build-clang clang clang++ -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_TESTS=ON && run_tests build-clang "$@"; }
bench() { build build-bench clang clang++ -DKESTRIX_TESTS=OFF -DKESTRIX_BENCH=ON; }
tidy() {
  if [ ! -f build-clang/compile_commands.json ]; then
    echo "build-clang was not configured"
    return 1
  fi
  bash scripts/tidy.sh build-clang
}

step "format" bash scripts/format.sh --check
step "gcc with sanitizers" sanitized "$@"
step "clang" with_clang "$@"
step "benchmarks without the tests" bench
step "clang-tidy" tidy

echo "== all steps: $((SECONDS - begin)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
