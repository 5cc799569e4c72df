#!/usr/bin/env bash
# The bash completion of both programs, against a store made by the build's
# tavrin-store. Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PATH="$build_dir/tools:$build_dir/src/app:$PATH"
export TAVRIN_HOME="$scratch" XDG_DATA_HOME="$scratch/data"
tavrin-store --store "$scratch/spool" init
tavrin-store --store "$scratch/spool" add-group de.test de.rec.fotografie comp.lang.c
# A build-tree tavrin-store takes $TAVRIN_HOME/spool by default.
source "$source_dir/packaging/bash-completion/tavrin"
source "$source_dir/packaging/bash-completion/tavrin-store"
# The functions run as in an interactive shell, without -e.
set +e

failures=0
# The trace levels the completion offers are those the program takes, as
# its error for a wrong one lists them.
taken=$(tavrin --trace=none 2>&1 | head -1 | grep -o "'[a-z]*'" | tr -d "'" | grep -v '^none$' | sort | tr '\n' ' ')
offered=$(grep -o '\[--trace\]="[^"]*"' "$source_dir/packaging/bash-completion/tavrin" | cut -d'"' -f2 | tr ' ' '\n' |
    sort | tr '\n' ' ')
if [[ "$taken" != "$offered" || -z "$taken" ]]; then
    echo "FAIL: --trace levels: the program takes '$taken', the completion offers '$offered'" >&2
    failures=$((failures + 1))
fi
# complete FUNCTION EXPECTED WORD...: the last word is the one completed.
check() {
    local function=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    local got=""
    if ((${#COMPREPLY[@]} > 0)); then
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    fi
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: ${COMP_WORDS[*]}: expected '$expected', got '$got'" >&2
        failures=$((failures + 1))
    fi
}

check _tavrin_store "add-group add-mail " tavrin-store add
check _tavrin_store "cat check " tavrin-store c
check _tavrin_store "comp.lang.c de.rec.fotografie de.test " tavrin-store cat ""
check _tavrin_store "de.rec.fotografie de.test " tavrin-store import --force de
check _tavrin_store "--force --mbox " tavrin-store import --
check _tavrin_store "--repair " tavrin-store check --r
check _tavrin_store "" tavrin-store --store "$scratch/elsewhere" cat ""
check _tavrin_store "de.test " tavrin-store --store "$scratch/spool" cat de.t
check _tavrin_store "--help --store --version " tavrin-store --
check _tavrin "--eval --eval-cond --eval-num " tavrin --ev
check _tavrin "--quiet " tavrin --q
check _tavrin "end skip " tavrin --on-error = ""
check _tavrin "skip " tavrin --on-error = s
check _tavrin "--on-error=skip " tavrin --on-error=s
check _tavrin "de.rec.fotografie de.test " tavrin --try x.txt --group de.
check _tavrin "actions lines values " tavrin --trace = ""
check _tavrin "--trace=values " tavrin --trace=v
check _tavrin "--trace --trace-file --trace= " tavrin --tra
# --accept offers the cases of the --test folder: postings and folders.
mkdir -p "$scratch/suite/mehrere" "$scratch/suite/.git"
touch "$scratch/suite/aw-betreff.eml" "$scratch/suite/aw-betreff.expected" "$scratch/suite/anhang.eml"
check _tavrin "anhang aw-betreff mehrere " tavrin --test "$scratch/suite" --accept ""
check _tavrin "anhang aw-betreff " tavrin --test "$scratch/suite" --accept mehrere a
check _tavrin "--accept " tavrin --test "$scratch/suite" --acc
check _tavrin "--diff " tavrin --test "$scratch/suite" --di
check _tavrin "--runs " tavrin --ru
check _tavrin "--undo " tavrin --un
check _tavrin "--yes " tavrin --undo --y

if ((failures > 0)); then
    exit 1
fi
echo "completion: all cases passed"
