#!/usr/bin/env bash
# Times `kestrix file --inbox` and the one-process floor (floor.c of the shared benchmark) on
# cold data: each run starts from a fresh copy of the shared corpus whose files are evicted from
# the page cache (posix_fadvise POSIX_FADV_DONTNEED on every file and directory, after a sync)
# just before the timed command, then is checked against the oracle like the harness does.
#
# usage: KESTRIX_BIN=build-rel/kestrix bash bench/cold_run.sh [N]     (default N: 20000)
# env:   RUNS=3   WORK=/tmp/kestrix-cold   SHARED_BENCH=<folder with run_peers.sh>
#        The corpus is the harness's pristine copy ($WORK/pristine-N); run run_peers.sh with the
#        same WORK first, or this script makes it the way the harness does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
SHARED_BENCH=${SHARED_BENCH:-$here/../../shared/bench}
WORK=${WORK:-/tmp/kestrix-cold}
RUNS=${RUNS:-3}
N=${1:-20000}
bin=$(realpath "${KESTRIX_BIN:?set KESTRIX_BIN to the kestrix program}")
export LC_ALL=C

mkdir -p "$WORK"
pristine=$WORK/pristine-$N
if [ ! -f "$pristine/expected.json" ]; then
  python3 "$SHARED_BENCH/gen_corpus.py" "$pristine" -n "$N" --seed 20240601 \
    --anchor $(( $(date -u +%s) / 86400 * 86400 ))
fi
cc -O2 -o "$WORK/floor" "$SHARED_BENCH/floor.c"

evict() {
  python3 - "$1" <<'PY'
import os, sys
for top, dirs, files in os.walk(sys.argv[1]):
    for name in dirs + files:
        path = os.path.join(top, name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
PY
}

printf 'peer\trun\twall_s\tuser_s\tsys_s\tcheck\n'
for run in $(seq 1 "$RUNS"); do
  for peer in c_floor kestrix; do
    root=$WORK/run; home=$WORK/home
    rm -rf "$root" "$home"
    cp -a "$pristine" "$root"
    python3 "$SHARED_BENCH/translate_rules.py" --kestrix-home "$home" "$root/rules.json" >/dev/null 2>&1
    sync
    evict "$root"
    TIMEFORMAT='%R %U %S'
    if [ "$peer" = kestrix ]; then
      t=$({ time "$bin" file --inbox --home "$home" --mail-root "$root" >/dev/null 2>&1; } 2>&1)
    else
      t=$({ time "$WORK/floor" "$root" both >/dev/null 2>&1; } 2>&1)
    fi
    check=$(python3 "$SHARED_BENCH/bench_check.py" "$root" --expect-total "$N" --oracle \
      | python3 -c 'import json,sys; c=json.load(sys.stdin); print("moved %d lost %d dup %d wrong %s" % (c["moved"], c["lost"], c["duplicates"], c["oracle_wrong_folder"]))')
    read -r wall usr sys <<<"$t"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$peer" "$run" "$wall" "$usr" "$sys" "$check"
  done
done
rm -rf "$WORK/run" "$WORK/home"
