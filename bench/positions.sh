#!/usr/bin/env bash
# What keeping the groups' positions costs over thousands of groups:
#   GROUPS empty groups, in simulation and with TestOnly=0 (a run that
#   stores nothing it need not), and GROUPS groups with one new posting each
#   with TestOnly=0 (a position to store at every group's end).
# Usage: bench/positions.sh [GROUPS]   (default 3000; run `make build` first)
set -euo pipefail
cd "$(dirname "$0")/.."
groups=${1:-3000}
work=build/bench-positions
tool=build/default/tools/tavrin-store
tavrin=build/default/src/app/tavrin

rm -rf "$work"
mkdir -p "$work/home"
names=$(seq -f "bench.g%05g" 1 "$groups")
"$tool" --store "$work/empty" init
# shellcheck disable=SC2086
"$tool" --store "$work/empty" add-group $names
cp -r "$work/empty" "$work/full"
mkdir -p "$work/postings"
for g in $names; do
  printf 'Newsgroups: %s\r\nMessage-ID: <%s@bench>\r\nSubject: s\r\n\r\nText\r\n' "$g" "$g" >"$work/postings/$g"
done
# GROUP '': each posting into the group its Newsgroups field names.
find "$work/postings" -type f | xargs "$tool" --store "$work/full" import '' >/dev/null
printf 'X-Bench: ja\r\n' >"$work/home/tavrin.def"

run() {  # $1: label, $2: store, $3: TestOnly, $4: "again" keeps the positions of the run before
  [ "${4:-}" = again ] || rm -f "$work/home/tavrin.ini"
  [ "${4:-}" = again ] || printf '[Settings]\r\nTestOnly=%s\r\nMailInfo=0\r\n[Display]\r\nShowResultIfCounter=0\r\nShowResultIfAction=0\r\n' "$3" \
    >"$work/home/tavrin.ini"
  local start end
  start=$(date +%s.%N)
  "$tavrin" --home "$work/home" --console --quiet --server "store:$2" >/dev/null
  end=$(date +%s.%N)
  printf '%-48s %6.2f s\n' "$1" "$(echo "$end - $start" | bc)"
}

echo "$groups groups"
run "empty groups, simulation (TestOnly=1)" "$work/empty" 1
run "empty groups, TestOnly=0" "$work/empty" 0
run "empty groups, TestOnly=0, second run" "$work/empty" 0 again
run "one new posting per group, simulation" "$work/full" 1
run "one new posting per group, TestOnly=0" "$work/full" 0
grep -c '^bench\.' "$work/home/tavrin.ini" | sed 's/^/positions stored: /'
