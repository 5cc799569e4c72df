#!/usr/bin/env bash
# Generates N postings in 20 groups with the kit's gen_postings.py
# (deterministic) and imports them into an embedded store under
# build/throughput/N/store, kept for the next call. Prints the store's path.
#
#   bench/make-store.sh N        (after make build; kit: ../shared/bench or $TAVRIN_BENCH_KIT)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:?usage: make-store.sh N}
kit=${TAVRIN_BENCH_KIT:-../shared/bench}
store_tool=$PWD/build/default/tools/tavrin-store
[ -x "$store_tool" ] || { echo "make-store: build first (make build)" >&2; exit 1; }
[ -f "$kit/gen_postings.py" ] || { echo "make-store: no benchmark kit in $kit" >&2; exit 1; }

work=build/throughput/$n
mkdir -p "$work"
work=$(cd "$work" && pwd)
store=$work/store
if [ ! -f "$store/.complete" ]; then
  # The postings are generated once; an import that was cut short starts again.
  if [ ! -f "$work/gen/MANIFEST.tsv" ]; then
    echo "generating $n postings ..." >&2
    rm -rf "$work/gen"
    python3 "$kit/gen_postings.py" --out "$work/gen" --count "$n" --groups 20 >&2
  fi
  echo "importing $n postings into $store ..." >&2
  rm -rf "$store"
  "$store_tool" --store "$store" init
  groups=$(tail -n +2 "$work/gen/MANIFEST.tsv" | cut -f1 | sort -u)
  # shellcheck disable=SC2086
  "$store_tool" --store "$store" add-group $groups >/dev/null
  # A cross-post comes once per group; the store keeps its first copy and
  # refuses the others (exit 1), which is all the refusals may say.
  for g in $groups; do
    awk -F'\t' -v g="$g" -v d="$work/gen" 'NR > 1 && $1 == g { print d "/" g "/" $2 }' "$work/gen/MANIFEST.tsv" |
      xargs "$store_tool" --store "$store" import "$g" >/dev/null 2>"$work/import.err" || true
    if grep -v "is already in the store" "$work/import.err" >&2; then exit 1; fi
  done
  rm -rf "$work/gen"
  touch "$store/.complete"
fi
echo "$store"
