#!/usr/bin/env bash
# End-to-end throughput: tavrin's walk and scripts over N generated postings,
# side by side with the I/O floor of reading the same files and with the
# same work in Python.
#
#   bench/throughput.sh [N]        (default 100000; after make build)
#
# Takes the store of N generated postings in 20 groups from
# bench/make-store.sh (kept in build/throughput/N for the next call), then
# runs each of these RUNS times (default 3), alternating (one of each, then
# the next round), and prints the median, min and max:
#   floor   bench/read_floor: one process opens and reads every posting file once (warm cache)
#   walk    tavrin with an empty script (the walk alone)
#   bench   tavrin in simulation with the kit's bench.def and bench.ini
#   cron    tavrin with bench/cron-style.def (counters as text, While, Sub with Var, (?i) alternations)
#   header  tavrin with bench/header-rules.def (ElseIf chains, patterns in variables, a field rewritten)
#   peer    the kit's peer_filter.py over the store
# with postings/s, MB/s, CPU seconds, the ratios walk/floor and (script -
# walk)/walk, the walk and each script's part per posting, the cores the
# run may use, peak memory of bench and peer (/usr/bin/time), and fails
# (exit 1) when Tavrin's counters differ from the peer's. The kit is
# ../shared/bench, or $TAVRIN_BENCH_KIT.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
runs=${RUNS:-3}
kit=${TAVRIN_BENCH_KIT:-../shared/bench}
tavrin=$PWD/build/default/src/app/tavrin
floor=$PWD/build/default/bench/read_floor
[ -x "$tavrin" ] && [ -x "$floor" ] || { echo "throughput: build first (make build)" >&2; exit 1; }
[ -f "$kit/gen_postings.py" ] || { echo "throughput: no benchmark kit in $kit" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "throughput: installing time" >&2; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }

store=$(bash bench/make-store.sh "$n")
work=$(dirname "$store")
find "$store/Groups" -type f -name '[0-9]*' >"$work/files"
postings=$(wc -l <"$work/files")
bytes=$(xargs cat <"$work/files" | wc -c)

home() {  # $1: folder, $2: script
  rm -rf "$1" && mkdir -p "$1"
  cp "$2" "$1/tavrin.def"
  cp "$kit/bench.ini" "$1/tavrin.ini"
  # The kit may be read-only; Tavrin refuses to write a read-only INI file.
  chmod u+w "$1/tavrin.def" "$1/tavrin.ini"
}
printf '; no script work\r\n' >"$work/empty.def"

# One timed run: appends "seconds peak-KiB user system" to times-$1; the
# command (no shell in between, so that the peak is the program's own)
# reads $2.
measure() {
  local key=$1 input=$2
  shift 2
  local output=$work/out-$key
  [ "$key" = floor ] && output=/dev/null
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$@" <"$input" >"$output" 2>"$work/err-$key"
  cat "$work/time.txt" >>"$work/times-$key"
}
script_of() {
  case $1 in
    walk) echo "$work/empty.def" ;;
    bench) echo "$kit/bench.def" ;;
    cron) echo "$PWD/bench/cron-style.def" ;;
    header) echo "$PWD/bench/header-rules.def" ;;
  esac
}
run() {  # $1: floor, walk, bench, cron, header or peer
  case $1 in
    floor) measure floor "$work/files" "$floor" ;;
    peer) measure peer /dev/null python3 "$kit/peer_filter.py" "$store" ;;
    *) home "$work/home-$1" "$(script_of "$1")"
       measure "$1" /dev/null env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-$1" \
         --server "store:$store" --console ;;
  esac
}

keys="floor walk bench cron header peer"
xargs cat <"$work/files" >/dev/null  # warm the cache
for k in $keys; do : >"$work/times-$k"; done
for _ in $(seq "$runs"); do
  for k in $keys; do run "$k"; done
done

# The counters as the result shows them, without indentation and blank lines.
counters() { sed -n '/^C o u n t e r :/,/^Allgemeine Statistik:/p' "$1" | sed 's/^  //' | grep -v '^$'; }
counters "$work/out-peer" >"$work/counters-peer"
counters "$work/out-bench" >"$work/counters-tavrin"

python3 - "$work" "$postings" "$bytes" "$(nproc)" <<'PY'
import statistics, sys
work, postings, size, cores = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
names = {"floor": "floor (read_floor)", "walk": "tavrin empty script", "bench": "tavrin bench.def",
         "cron": "tavrin cron-style.def", "header": "tavrin header-rules.def", "peer": "peer_filter.py"}
rows = {}
for k in names:
    values = [tuple(map(float, l.split())) for l in open(f"{work}/times-{k}") if l.strip()]
    secs = [v[0] for v in values]
    cpu = statistics.median(v[2] + v[3] for v in values)
    rows[k] = (statistics.median(secs), min(secs), max(secs), max(v[1] for v in values) / 1024, cpu)
print(f"postings: {postings}, {size / 1e6:.1f} MB, runs: {len(values)} (alternating), cores: {cores}")
print(f"{'':24} {'median s':>9} {'min s':>7} {'max s':>7} {'CPU s':>6} {'postings/s':>11} {'MB/s':>7} {'peak MB':>8}")
for k in names:
    med, lo, hi, peak, cpu = rows[k]
    mem = f"{peak:8.1f}" if k in ("bench", "peer") else f"{'':8}"
    print(f"{names[k]:24} {med:9.2f} {lo:7.2f} {hi:7.2f} {cpu:6.2f} {postings / med:11.0f} {size / 1e6 / med:7.1f} {mem}")
walk = rows["walk"][0]
print(f"walk/floor: {walk / rows['floor'][0]:.2f}   "
      + "   ".join(f"({k} - walk)/walk: {(rows[k][0] - walk) / walk:.2f}" for k in ("bench", "cron", "header"))
      + f"   peer/bench: {rows['peer'][0] / rows['bench'][0]:.1f}")
# Per posting: what the walk costs, and what each script adds to it.
print(f"per posting: walk {walk / postings * 1e6:.1f} µs   "
      + "   ".join(f"{k} + {(rows[k][0] - walk) / postings * 1e6:.1f} µs" for k in ("bench", "cron", "header")))
PY
if diff -u "$work/counters-peer" "$work/counters-tavrin" >"$work/counters.diff"; then
  echo "counters: Tavrin and the peer agree ($(wc -l <"$work/counters-tavrin") lines)"
else
  echo "counters: Tavrin and the peer DIFFER:" >&2
  cat "$work/counters.diff" >&2
  exit 1
fi
