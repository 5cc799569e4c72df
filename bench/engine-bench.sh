#!/usr/bin/env bash
# The interpreter's throughput: a run in simulation over the store that
# store-bench.sh built, once with an empty script and once with
# bench/engine-bench.def (200 lines: twenty If blocks with like and regex
# conditions, a Sub per posting, two loops over the body).
# Usage: bench/engine-bench.sh [COUNT]   (run bench/store-bench.sh COUNT first)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
work=build/bench-store
store=$work/store-$count
[ -d "$store" ] || { echo "no store $store: run bench/store-bench.sh $count first" >&2; exit 1; }

run() {  # $1: script file; prints the seconds the run took
  local home=$work/home-engine
  rm -rf "$home" && mkdir -p "$home"
  cp ../shared/bench/bench.ini "$home/tavrin.ini"
  cp "$1" "$home/tavrin.def"
  # The kit may be read-only; Tavrin refuses to write a read-only INI file.
  chmod u+w "$home/tavrin.ini" "$home/tavrin.def"
  local start end
  start=$(date +%s.%N)
  XDG_CONFIG_HOME=$work/config build/default/src/app/tavrin --home "$home" --server "store:$store" --console \
    </dev/null >/dev/null 2>"$work/engine-bench.err"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

printf '; no script work\r\n' >"$work/empty.def"
postings=$(find "$store/Groups" -type f -name '[0-9]*' | wc -l)
run "$work/empty.def" >/dev/null  # warm the cache
empty_s=$(run "$work/empty.def")
script_s=$(run bench/engine-bench.def)
echo "postings: $postings"
echo "without script: $empty_s s ($(echo "$postings / $empty_s" | bc) postings/s)"
echo "engine-bench.def (200 lines): $script_s s ($(echo "$postings / $script_s" | bc) postings/s)"
echo "ratio: $(echo "scale=2; $script_s / $empty_s" | bc)"
