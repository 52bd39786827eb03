#!/usr/bin/env bash
# Times `kestrix file --inbox` on a generated Maildir INBOX with the shared rule set, side by
# side in one run with the fastest peer (Dovecot's sieve-filter) and the floor (reading every
# file once plus renaming every moved one), then reports peak memory of kestrix at each size.
#
# usage: bash bench/filing_bench.sh [N ...]          (default: 20000)
# env:   RUNS=1   WORK=/tmp/kestrix-bench   MEMORY_SIZES="20000 100000"
#        SHARED_BENCH=<folder with run_peers.sh>    (default: ../shared/bench beside the project)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
SHARED_BENCH=${SHARED_BENCH:-$top/../shared/bench}
WORK=${WORK:-/tmp/kestrix-bench}
RUNS=${RUNS:-1}
MEMORY_SIZES=${MEMORY_SIZES-20000 100000}
NS=("$@"); [ ${#NS[@]} -gt 0 ] || NS=(20000)

bash scripts/deps.sh
need=()
for p in dovecot-core dovecot-imapd dovecot-sieve python3 time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build=build-release
[ -f $build/build.ninja ] || cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIX_TESTS=OFF >/dev/null
cmake --build $build --target kestrix >/dev/null
bin=$top/$build/kestrix

mkdir -p "$WORK"
KESTRIX_BIN=$bin PEERS="read_floor move_floor sieve_filter kestrix" RUNS=$RUNS WORK=$WORK \
  bash "$SHARED_BENCH/run_peers.sh" "${NS[@]}" | tee "$WORK/peers.out"

echo
python3 - "$WORK/results.tsv" <<'PY'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
by = {}
for r in rows:
    by.setdefault((int(r["n"]), r["peer"]), []).append(r)
for n in sorted({k[0] for k in by}):
    med = lambda peer, key="wall_s": statistics.median(float(x[key]) for x in by[(n, peer)])
    k, sieve = med("kestrix"), med("sieve_filter")
    floor = med("read_floor") + med("move_floor")
    moved = statistics.median(int(x["moved"]) for x in by[(n, "kestrix")])
    bad = [(x["lost"], x["dup"], x["wrong_folder"], x["fail"]) for x in by[(n, "kestrix")]]
    print(f"N={n}: kestrix {k:.3f} s = {n / k:,.0f} checked/s, {moved / k:,.0f} moved/s "
          f"(lost/dup/wrong/fail per run: {bad})")
    print(f"  sieve-filter {sieve:.3f} s ({n / sieve:,.0f} msg/s): kestrix is {sieve / k:.1f}x faster (goal >= 10x)")
    print(f"  floor read+rename {floor:.3f} s ({n / floor:,.0f} msg/s): kestrix takes {k / floor:.2f}x the floor (goal <= 3x)")
PY

# Peak memory (maximum resident set) of one kestrix run per size, on a fresh copy.
for n in $MEMORY_SIZES; do
  pris=$WORK/pristine-$n
  if [ ! -f "$pris/expected.json" ]; then
    python3 "$SHARED_BENCH/gen_corpus.py" "$pris" -n "$n" --seed 20240601 \
      --anchor $(( $(date -u +%s) / 86400 * 86400 )) >/dev/null
  fi
  rm -rf "$WORK/mem" && cp -a "$pris" "$WORK/mem" && mkdir -p "$WORK/mem-tr"
  rm -rf "$WORK/mem-tr/home"
  python3 "$SHARED_BENCH/translate_rules.py" --kestrix-home "$WORK/mem-tr/home" "$WORK/mem/rules.json" 2>/dev/null
  /usr/bin/time -f "%M %e" -o "$WORK/mem.time" "$bin" file --inbox --home "$WORK/mem-tr/home" \
    --mail-root "$WORK/mem" >/dev/null 2>&1 || echo "kestrix failed at N=$n"
  read -r kb secs < "$WORK/mem.time"
  echo "N=$n: peak memory $((kb / 1024)) MiB, wall ${secs} s"
done
rm -rf "$WORK/mem" "$WORK/mem-tr"
