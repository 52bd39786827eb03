#!/usr/bin/env bash
# Formats every C++ source with the repository's .clang-format. With --check it changes nothing
# and fails, naming each file that differs.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find app rules mailstore filing cli keyring ui tests bench main.cpp -name '*.cpp' -o -name '*.h')
fi
if [ "${1:-}" != --check ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
mapfile -t differ < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#differ[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (run bash scripts/format.sh):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
