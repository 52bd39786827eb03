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
# Each finding once (a header's findings come from every file that includes it): the errors with
# their source lines, the warnings by their first line.
python3 - "$log" "$PWD/" <<'PY'
import re, sys
head = re.compile(r"^(/.*|[^ ].*):\d+:\d+: (warning|error|note): ")
blocks, block = [], None
for line in open(sys.argv[1], errors="replace"):
    line = line.rstrip("\n")
    if head.match(line):
        block = [line.replace(sys.argv[2], "")]
        blocks.append(block)
    elif re.match(r"^error: ", line):
        block = None
        blocks.append([line])
    elif block is not None and not re.match(r"^\d+ warnings? (and \d+ errors? )?generated|^Suppressed \d+|^Use -", line):
        block.append(line)
seen, errors, warnings = set(), [], []
for b in blocks:
    if b[0] in seen or ": note: " in b[0]:
        continue
    seen.add(b[0])
    (errors if ": error: " in b[0] or b[0].startswith("error: ") else warnings).append(b)
for b in sorted(warnings):
    print(b[0])
for b in sorted(errors):
    print("\n".join(b))
print(f"clang-tidy: {len(errors)} errors, {len(warnings)} warnings")
PY
if [ $status -ne 0 ]; then
  echo "clang-tidy found errors (see above)." >&2
fi
exit $status
