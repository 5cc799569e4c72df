#!/usr/bin/env bash
# End-to-end throughput: a realistic script over N generated postings, side by
# side with reading the same postings raw and with the same work in Python.
#
#   bench/throughput.sh [N]        (default 100000; after make build)
#
# Takes the store of N generated postings in 20 groups from
# bench/make-store.sh (kept in build/throughput/N for the next call), then runs each of these RUNS times (default 3) and prints the
# median, min and max:
#   (a) raw read: every posting file read once with cat through xargs (warm cache)
#   (b) peer: the kit's peer_filter.py over the store
#   (c) tavrin in simulation with the kit's bench.def and bench.ini
#   (d) tavrin with an empty script (the walk alone)
# with postings/s and MB/s, the ratios c/a and b/c, peak memory of b and c
# (/usr/bin/time -v), and fails (exit 1) when Tavrin's counters differ from the
# peer's. The kit is ../shared/bench, or $TAVRIN_BENCH_KIT.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
runs=${RUNS:-3}
kit=${TAVRIN_BENCH_KIT:-../shared/bench}
tavrin=$PWD/build/default/src/app/tavrin
[ -x "$tavrin" ] || { echo "throughput: build first (make build)" >&2; exit 1; }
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

# One timed run: appends "seconds peak-KiB" to times-$1; the command (no
# shell in between, so that the peak is the program's own) reads $2.
measure() {
  local key=$1 input=$2
  shift 2
  local output=$work/out-$key
  [ "$key" = a ] && output=/dev/null
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" <"$input" >"$output" 2>"$work/err-$key"
  cat "$work/time.txt" >>"$work/times-$key"
}
run() {  # $1: a, b, c or d
  case $1 in
    a) measure a "$work/files" xargs cat ;;
    b) measure b /dev/null python3 "$kit/peer_filter.py" "$store" ;;
    c) home "$work/home-c" "$kit/bench.def"
       measure c /dev/null env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-c" \
         --server "store:$store" --console ;;
    d) home "$work/home-d" "$work/empty.def"
       measure d /dev/null env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-d" \
         --server "store:$store" --console ;;
  esac
}

xargs cat <"$work/files" >/dev/null  # warm the cache
for k in a b c d; do
  : >"$work/times-$k"
  for _ in $(seq "$runs"); do run "$k"; done
done

# The counters as the result shows them, without indentation and blank lines.
counters() { sed -n '/^C o u n t e r :/,/^Allgemeine Statistik:/p' "$1" | sed 's/^  //' | grep -v '^$'; }
counters "$work/out-b" >"$work/counters-peer"
counters "$work/out-c" >"$work/counters-tavrin"

python3 - "$work" "$postings" "$bytes" <<'PY'
import statistics, sys
work, postings, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
names = {"a": "raw read (cat)", "b": "peer_filter.py", "c": "tavrin bench.def", "d": "tavrin empty script"}
rows = {}
for k in "abcd":
    values = [tuple(map(float, l.split())) for l in open(f"{work}/times-{k}") if l.strip()]
    secs = [v[0] for v in values]
    rows[k] = (statistics.median(secs), min(secs), max(secs), max(v[1] for v in values) / 1024)
print(f"postings: {postings}, {size / 1e6:.1f} MB, runs: {len(values)}")
print(f"{'':22} {'median s':>9} {'min s':>7} {'max s':>7} {'postings/s':>11} {'MB/s':>7} {'peak MB':>8}")
for k in "abcd":
    med, lo, hi, peak = rows[k]
    mem = f"{peak:8.1f}" if k in "bc" else f"{'':8}"
    print(f"{names[k]:22} {med:9.2f} {lo:7.2f} {hi:7.2f} {postings / med:11.0f} {size / 1e6 / med:7.1f} {mem}")
print(f"c/a: {rows['c'][0] / rows['a'][0]:.2f}   b/c: {rows['b'][0] / rows['c'][0]:.1f}   "
      f"c per posting: {rows['c'][0] / postings * 1e6:.1f} us   script alone (c-d): "
      f"{(rows['c'][0] - rows['d'][0]) / postings * 1e6:.1f} us per posting")
PY
if diff -u "$work/counters-peer" "$work/counters-tavrin" >"$work/counters.diff"; then
  echo "counters: Tavrin and the peer agree ($(wc -l <"$work/counters-tavrin") lines)"
else
  echo "counters: Tavrin and the peer DIFFER:" >&2
  cat "$work/counters.diff" >&2
  exit 1
fi
