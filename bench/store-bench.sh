#!/usr/bin/env bash
# The embedded store at several sizes: for each, the store of generated
# postings in 20 groups from bench/make-store.sh (built once, kept in
# build/throughput/N/store and reused), then
#   import   tavrin-store import of one new posting, as cron does (median of 3; removed again)
#   check    tavrin-store check of the whole store
#   walk     tavrin with an empty script over the store, in simulation
#   replace  NewsReplace of 200 postings spread over the store, as a TestOnly=0 run does
#   delete   NewsDeleteByMID of 200 postings (these postings are gone afterwards)
#   run      a TestOnly=0 run whose script changes a header and saves, over 500
#            postings imported for it: the run's whole time per posting replaced
# each with its wall time and peak memory (/usr/bin/time), one table row per size.
#
#   bench/store-bench.sh [N...]      (default 10000 100000 1000000; after make build)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
tool=$PWD/build/default/tools/tavrin-store
tavrin=$PWD/build/default/src/app/tavrin
bench=$PWD/build/default/bench/store_bench
[ -x "$bench" ] || { echo "store-bench: build first (make build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "store-bench: installing time" >&2; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }

# "seconds peak-MB" of one command (no shell in between); the seconds from
# the clock, as /usr/bin/time gives only hundredths.
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o /tmp/store-bench-time.$$ "$@" </dev/null >/dev/null 2>/tmp/store-bench-err.$$ || {
    cat /tmp/store-bench-err.$$ >&2
    return 1
  }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.4f %.0f\n", ns / 1e9, $1 / 1024 }' /tmp/store-bench-time.$$
}
median() { sort -n | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }

printf '| postings | import one: ms | MB | check: s | MB | walk: s | MB | replace: ms | MB | delete: ms | run: ms per replace | MB |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for n in "${sizes[@]}"; do
  store=$(bash bench/make-store.sh "$n")
  work=$(dirname "$store")
  group=$("$tool" --store "$store" list | head -1 | cut -d' ' -f1)

  : >"$work/import-times"
  for k in 1 2 3; do
    mid="<store-bench-$k.$$@bench.invalid>"
    printf 'From: bench@example.invalid\r\nNewsgroups: %s\r\nSubject: one more\r\nMessage-ID: %s\r\n\r\nbody\r\n' \
      "$group" "$mid" >"$work/one.txt"
    timed "$tool" --store "$store" import "$group" "$work/one.txt" >>"$work/import-times"
    "$tool" --store "$store" delete "$mid" >/dev/null
  done
  read -r import_s import_mb < <(median <"$work/import-times")

  read -r check_s check_mb < <(timed "$tool" --store "$store" check)

  home=$work/home-empty
  rm -rf "$home" && mkdir -p "$home"
  printf '; no script work\r\n' >"$home/tavrin.def"
  # Every posting of every group, each cross-post once.
  printf '[Settings]\r\nTestOnly=1\r\nNewGroups_TestMax=0\r\nTestMaxPostings=0\r\nCheckXPostingsOnlyOnce=1\r\n' \
    >"$home/tavrin.ini"
  read -r walk_s walk_mb < <(timed env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$home" \
    --server "store:$store" --console)

  replace_line=$("$bench" replace "$store" 200)
  delete_line=$("$bench" delete "$store" 200)
  replace_ms=$(sed -E 's/.*then ([0-9.]+) ms per call.*/\1/' <<<"$replace_line")
  replace_mb=$(sed -E 's/.*peak ([0-9]+) MB.*/\1/' <<<"$replace_line")
  delete_ms=$(sed -E 's/.*then ([0-9.]+) ms per call.*/\1/' <<<"$delete_line")

  # 500 fresh postings in a group of their own, walked from where they begin
  # (the new versions of a replace are marked re-imported and not walked again).
  "$tool" --store "$store" list | grep -q '^bench\.replace ' || "$tool" --store "$store" add-group bench.replace >/dev/null
  top=$("$tool" --store "$store" list | awk '$1 == "bench.replace" { print $3 }')
  rm -rf "$work/replace-in" && mkdir -p "$work/replace-in"
  body=$(printf 'Zeile %s des Textes, damit das Posting so gross wird wie die anderen hier.\r\n' $(seq 40))
  for k in $(seq 500); do
    printf 'From: bench@example.invalid\r\nNewsgroups: bench.replace\r\nSubject: posting %s\r\nMessage-ID: <replace-%s.%s.%s@bench.invalid>\r\n\r\n%s\r\n' \
      "$k" "$k" "$top" "$$" "$body" >"$work/replace-in/$k"
  done
  find "$work/replace-in" -type f | xargs "$tool" --store "$store" import bench.replace >/dev/null
  home=$work/home-replace
  rm -rf "$home" && mkdir -p "$home"
  printf 'X-Bench: replaced by a run\r\nDo Save Changes\r\n' >"$home/tavrin.def"
  printf '[Settings]\r\nTestOnly=0\r\nIgnoreGroups=.\r\nDontIgnoreGroups=^bench\\.replace$\r\n[Groups]\r\nbench.replace=%s\r\n' \
    "$top" >"$home/tavrin.ini"
  read -r run_s run_mb < <(timed env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$home" \
    --server "store:$store" --console)

  printf '| %s | %.1f | %s | %.2f | %s | %.2f | %s | %s | %s | %s | %.2f | %s |\n' "$n" \
    "$(echo "$import_s * 1000" | bc)" "$import_mb" "$check_s" "$check_mb" "$walk_s" "$walk_mb" \
    "$replace_ms" "$replace_mb" "$delete_ms" "$(echo "$run_s * 1000 / 500" | bc -l)" "$run_mb"
done
rm -f /tmp/store-bench-time.$$ /tmp/store-bench-err.$$
