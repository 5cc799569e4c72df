#!/usr/bin/env bash
# Benchmarks the embedded store on generated postings of 2-4 KB:
#   import speed, reading through the interface against plain cat, and the
#   cost of NewsDeleteByMID in a store of 1,000 and of COUNT postings.
# Usage: bench/store-bench.sh [COUNT]   (default 100000; run `make build` first)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
work=build/bench-store
gen=$work/gen-$count
tool=build/default/tools/tavrin-store
bench=build/default/bench/store_bench
shared=../shared/bench

mkdir -p "$work"
if [ ! -f "$gen/MANIFEST.tsv" ]; then
  rm -rf "$gen"
  python3 "$shared/gen_postings.py" --out "$gen" --count "$count" --size-min 2048 --size-median 3072 --size-max 4096
fi
groups=$(tail -n +2 "$gen/MANIFEST.tsv" | cut -f1 | uniq | sort -u)

import_store() {  # $1: store folder, $2: postings per group at most (0: all)
  rm -rf "$1"
  "$tool" --store "$1" init
  # shellcheck disable=SC2086
  "$tool" --store "$1" add-group $groups
  for g in $groups; do
    if [ "$2" -gt 0 ]; then
      find "$gen/$g" -type f | sort -t/ -k4 -n | awk -v n="$2" 'NR <= n'
    else
      find "$gen/$g" -type f | sort -t/ -k4 -n
    fi | xargs -r "$tool" --store "$1" import --force "$g" >/dev/null
  done
}

store=$work/store-$count
start=$(date +%s.%N)
import_store "$store" 0
end=$(date +%s.%N)
files=$(find "$store/Groups" -type f -name '[0-9]*' | wc -l)
echo "import: $files postings in $(echo "$end - $start" | bc) s: $(echo "$files / ($end - $start)" | bc) postings/s"

# Reading: warm the cache once, then time both readers. cat gets the list of
# files ready-made, so only its reading is timed.
find "$store/Groups" -type f -name '[0-9]*' >"$work/files"
xargs cat <"$work/files" >/dev/null
start=$(date +%s.%N)
xargs cat <"$work/files" >/dev/null
end=$(date +%s.%N)
cat_s=$(echo "$end - $start" | bc)
echo "plain cat: $files postings in $cat_s s"
start=$(date +%s.%N)
"$bench" read "$store"
end=$(date +%s.%N)
read_s=$(echo "$end - $start" | bc)
echo "interface/cat ratio: $(echo "scale=2; $read_s / $cat_s" | bc)"

small=$work/store-1000
import_store "$small" $(( (1000 + 11) / 12 ))
"$bench" delete "$small" 200
"$bench" delete "$store" 200
