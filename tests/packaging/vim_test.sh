#!/usr/bin/env bash
# Vim takes tavrin.def for a Tavrin script and colours it with the syntax
# file the build made from the interpreter's tables.
# Usage: vim_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1 binary_dir=$2
command -v vim >/dev/null || { echo "vim_test: vim is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/tavrin.def" <<'SCRIPT'
; Kommentar mit If
If %A% contains "x" then Do Inc Counter "n"
X-Header: %Upper(Header("Subject"))%
:marke
Set %x% = Left(Bodyline(1), 3)
SCRIPT
# line, column, the syntax group Vim should find there
expected=(
  "1 1 tavrinComment" "1 16 tavrinComment"
  "2 1 tavrinStatement" "2 4 tavrinVariable" "2 8 tavrinOperator" "2 17 tavrinString" "2 21 tavrinStatement"
  "2 29 tavrinDoCommand"
  "3 1 tavrinHeaderName" "3 3 tavrinHeaderName"
  "4 1 tavrinLabel"
  "5 1 tavrinStatement" "5 11 tavrinFunction" "5 16 tavrinFunction"
)
{
  echo "set rtp^=$source_dir/packaging/vim,$binary_dir/vim"
  echo "filetype on"
  echo "syntax on"
  echo "edit $work/tavrin.def"
  echo "redir! > $work/found"
  echo "echo &filetype"
  for e in "${expected[@]}"; do
    read -r line col _ <<<"$e"
    echo "echo '$line $col ' . synIDattr(synID($line, $col, 1), 'name')"
  done
  echo "redir END"
  echo "qa!"
} >"$work/check.vim"
vim -Nu NONE -i NONE -es -c "source $work/check.vim" </dev/null || true
found=$(grep -v '^$' "$work/found")
failures=0
[ "$(head -n 1 <<<"$found")" = tavrin ] || { echo "FAIL: filetype is '$(head -n 1 <<<"$found")', not tavrin" >&2; failures=1; }
for e in "${expected[@]}"; do
  grep -qx "$e" <<<"$found" || { echo "FAIL: expected '$e'; Vim found: $(grep "^${e% *} " <<<"$found")" >&2; failures=1; }
done
((failures == 0)) || exit 1
echo "vim: tavrin.def is a Tavrin script, coloured by its words"
