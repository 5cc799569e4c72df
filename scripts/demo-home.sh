#!/usr/bin/env bash
# Lays out the demo program folder for `make run`: the demo script, no
# tavrin.ini (tavrin writes every setting with its default), and a fresh
# embedded store in spool/ holding the demo postings.
set -euo pipefail
home=${1:?usage: demo-home.sh HOME TAVRIN-STORE}
store_tool=${2:?usage: demo-home.sh HOME TAVRIN-STORE}
demo=$(cd "$(dirname "$0")/../demo" && pwd)

rm -rf "$home"
mkdir -p "$home"
cp "$demo/tavrin.def" "$home/tavrin.def"
"$store_tool" --store "$home/spool" init
# shellcheck disable=SC2046
"$store_tool" --store "$home/spool" add-group $(cat "$demo/groups.txt")
for posting in "$demo"/postings/*.txt; do
  "$store_tool" --store "$home/spool" import '' "$posting" >/dev/null
done
echo "demo store: $home/spool"
"$store_tool" --store "$home/spool" list
