#!/usr/bin/env bash
# The test command.
#
#   bash scripts/test.sh [CTEST ARGS]          the contributors' loop: builds build-test/ once with
#                                              gcc under AddressSanitizer, UndefinedBehaviorSanitizer
#                                              and LeakSanitizer, and runs every test not labelled
#                                              slow (the end-to-end kill runs, the large corpora)
#   bash scripts/test.sh --full [CTEST ARGS]   the whole gate, as CI runs it:
#     1. formatting: every C++ file as .clang-format says;
#     2. build-test/: every test, slow ones included;
#     3. build-clang/: the program, the tests and the screenshot tool built with clang, the tests run;
#     4. build-bench/: a Release build with the benchmarks and without the tests; plain_body_compare
#        over a generated benchmark corpus (the direct reading of plain bodies against GMime's);
#        the Debian package built and checked by lintian;
#     5. clang-tidy over every source file (scripts/tidy.sh);
#     6. build-tsan/: the filing, mail store and headless tests under ThreadSanitizer;
#     7. build-fuzz/: the IMAP response parser under libFuzzer for a minute (KESTRIX_FUZZ_SECONDS).
# The full gate requires the IMAP tests' Dovecot to start (KESTRIX_REQUIRE_DOVECOT=1).
# Warnings are errors in every tree built here. Further arguments go to the ctest runs (for example
# -R FilingRun). Every step runs; the status is 1 when any failed. ccache is used when installed.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
full=0
if [ "${1:-}" = --full ]; then
  full=1
  shift
  # The gate's IMAP tests must reach the Dovecot they start: one that cannot start fails them.
  export KESTRIX_REQUIRE_DOVECOT=1
fi
bash scripts/deps.sh test || exit 1

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the clone are hashed relative to it, so that another clone of the same sources
  # (CI's, a second worktree) finds what this one compiled.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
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

# Configures a build folder (the compilers are chosen on its first configure) and builds it
# incrementally. Targets to build follow "--", the default being all.
configure() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DKESTRIX_WERROR=ON "$@" >/dev/null
}
build() {
  local dir=$1
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$dir" "${targets[@]}" -- -k 0
}

run_tests() {
  (cd "$1" && shift && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")
}

sanitized() {
  configure build-test gcc g++ -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_SANITIZE=ON -DKESTRIX_TESTS=ON \
    && build build-test && run_tests build-test "$@"
}
with_clang() {
  configure build-clang clang clang++ -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_TESTS=ON \
    && build build-clang all kestrix_screenshots && run_tests build-clang "$@"
}
bench() {
  configure build-bench clang clang++ -DCMAKE_BUILD_TYPE=Release -DKESTRIX_TESTS=OFF -DKESTRIX_BENCH=ON \
    && build build-bench
}
# The benchmark corpus generator lives beside the project (shared/bench), as in bench/RESULTS.md.
plain_bodies() {
  local generator=${SHARED_BENCH:-../shared/bench}/gen_corpus.py
  if [ ! -f "$generator" ]; then
    # A clone without the benchmark's shared folder beside it still compares the two readings
    # over fuzzed messages (PlainBody.FuzzedMessagesMatchGMime, in the sanitized run above).
    echo "SKIPPED: no benchmark corpus generator at $generator (set SHARED_BENCH to its folder)"
    return 0
  fi
  local corpus status
  corpus=$(mktemp -d) || return 1
  python3 "$generator" "$corpus/mail" -n 20000 --seed 20240601 >/dev/null \
    && build-bench/bench/plain_body_compare "$corpus/mail"
  status=$?
  rm -rf "$corpus"
  return $status
}
debian_package() {
  local out status
  out=$(mktemp -d) || return 1
  (cd "$out" && cpack -G DEB --config "$top/build-bench/CPackConfig.cmake" -B "$out" >cpack.log 2>&1) \
    || { cat "$out/cpack.log"; rm -rf "$out"; return 1; }
  # Errors fail the step; warnings and the rest are shown.
  lintian --fail-on error "$out"/kestrix_*.deb
  status=$?
  rm -rf "$out"
  return $status
}
tidy() {
  if [ ! -f build-clang/compile_commands.json ]; then
    echo "build-clang was not configured"
    return 1
  fi
  bash scripts/tidy.sh build-clang
}
# ThreadSanitizer over the tests that run the second thread (reading ahead) and the program itself;
# a report of a kestrix process that a test starts lands in the log folder.
tsan() {
  local logs status
  configure build-tsan gcc g++ -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_TSAN=ON -DKESTRIX_TESTS=ON \
    && build build-tsan test_filing test_mailstore test_cli || return 1
  logs=$(mktemp -d) || return 1
  TSAN_OPTIONS="log_path=$logs/tsan" run_tests build-tsan \
    -R 'Filing|ReadAhead|MaildirStore|MessageList|Headless|Killed|KeptFolders' "$@"
  status=$?
  if [ -n "$(ls -A "$logs")" ]; then
    cat "$logs"/*
    status=1
  fi
  rm -rf "$logs"
  return $status
}

# The IMAP response parser under libFuzzer (clang, with AddressSanitizer and UndefinedBehaviorSanitizer)
# for a bounded time, from the seed corpus of real responses.
fuzz() {
  local work status
  configure build-fuzz clang clang++ -DKESTRIX_TESTS=OFF -DKESTRIX_FUZZ=ON \
    && build build-fuzz fuzz_imap_responses || return 1
  work=$(mktemp -d) || return 1
  build-fuzz/tests/fuzz/fuzz_imap_responses -max_total_time="${KESTRIX_FUZZ_SECONDS:-60}" \
    "$work" tests/fuzz/corpus/imap_responses 2>&1 | tail -n 5
  status=${PIPESTATUS[0]}
  rm -rf "$work"
  return $status
}

if [ $full -eq 0 ]; then
  step "gcc with sanitizers, tests not labelled slow" sanitized -LE slow "$@"
else
  step "format" bash scripts/format.sh --check
  step "gcc with sanitizers" sanitized "$@"
  step "clang" with_clang "$@"
  step "benchmarks without the tests (Release)" bench
  step "plain bodies read directly as GMime reads them" plain_bodies
  step "Debian package and lintian" debian_package
  step "clang-tidy" tidy
  step "ThreadSanitizer" tsan "$@"
  step "IMAP response parser fuzzed" fuzz
fi

echo "== all steps: $((SECONDS - begin)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
