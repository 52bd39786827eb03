#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every C++ source file, using the compile
# commands of a configured and built tree (default build-clang). Fails only on the findings that
# .clang-tidy makes errors; the others are printed.
# usage: bash scripts/tidy.sh [BUILD_DIR] [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
shift || true
if [ ! -f "$build/compile_commands.json" ]; then
  echo "No $build/compile_commands.json: configure and build $build first." >&2
  exit 2
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Every source file the build compiles: the headers are checked through them.
  mapfile -t files < <(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    f = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if f.startswith(root) and "_autogen/" not in f and not f[len(root):].startswith("build"):
        print(f[len(root):])
' "$build/compile_commands.json" | sort -u)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1
# clang-tidy counts the warnings it kept quiet about in system headers; those lines say nothing.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' "$log" || true
if [ $status -ne 0 ]; then
  echo "clang-tidy found errors (see above)." >&2
fi
exit $status
