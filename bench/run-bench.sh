#!/usr/bin/env bash
# A whole tavrin run in simulation over the store of COUNT generated postings
# that bench/make-store.sh builds once (every posting of every group),
# against reading the same postings raw.
# Usage: bench/run-bench.sh [COUNT]   (after make build)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
store=$(bash bench/make-store.sh "$count")
work=$(dirname "$store")
home=$work/home-run

rm -rf "$home" && mkdir -p "$home"
cp ../shared/bench/bench.ini "$home/tavrin.ini"
printf '; the throughput of the run itself: no script work yet\r\n' >"$home/tavrin.def"
postings=$(find "$store/Groups" -type f -name '[0-9]*' | tee "$work/files" | wc -l)

xargs cat <"$work/files" >/dev/null   # warm the cache
start=$(date +%s.%N); xargs cat <"$work/files" >/dev/null; end=$(date +%s.%N)
cat_s=$(echo "$end - $start" | bc)
start=$(date +%s.%N); build/default/bench/store_bench read "$store" >/dev/null; end=$(date +%s.%N)
read_s=$(echo "$end - $start" | bc)
start=$(date +%s.%N)
XDG_CONFIG_HOME=$work/config build/default/src/app/tavrin --home "$home" --server "store:$store" --console </dev/null
end=$(date +%s.%N)
run_s=$(echo "$end - $start" | bc)
echo "postings: $postings"
echo "raw read with cat: $cat_s s; through the store interface: $read_s s"
echo "tavrin run (simulation): $run_s s: $(echo "$postings / $run_s" | bc) postings/s"
echo "run / cat: $(echo "scale=2; $run_s / $cat_s" | bc); run / interface read: $(echo "scale=2; $run_s / $read_s" | bc)"
