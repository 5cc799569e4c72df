#!/usr/bin/env bash
# The manual pages render without a warning from man and groff, each has
# the sections a reader looks for, and every literal of its Markdown source
# (in backticks or angle brackets) is in it. Usage: man_test.sh MAN_DIR SOURCE_DIR
set -euo pipefail
man_dir=$1
source_dir=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
declare -A sources=([tavrin.1]=docs/man/tavrin.1.md [tavrin-store.1]=docs/man/tavrin-store.1.md
                    [tavrin.def.5]=docs/language.md)
for page in tavrin.1 tavrin-store.1 tavrin.def.5; do
    file=$man_dir/$page.gz
    [[ -f $file ]] || { fail "$file is missing"; continue; }
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null || true)
    [[ -z $warnings ]] || fail "$page: $warnings"
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | col -b)
    case $page in
        *.1) sections="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT STATUS SEE ALSO" ;;
        *.5) sections="NAME DESCRIPTION STATEMENTS DO COMMANDS STRING FUNCTIONS NUMERIC FUNCTIONS CONDITIONS SETTINGS SEE ALSO" ;;
    esac
    for word in $sections; do
        grep -q "^[A-Z ]*$word" <<<"$text" || fail "$page: no section with $word"
    done
    # Markdown that pandoc did not take (bold next to a bracket, say) shows
    # up as its marks.
    leftover=$(grep -n '\*\*\|`' <<<"$text" || true)
    [[ -z $leftover ]] || fail "$page: Markdown left in the rendered page: $leftover"
    # Text the conversion read as markup (an <ID> as an HTML tag, a "_" as
    # emphasis) is gone from the page; one long line per paragraph, so that
    # no literal is broken across lines.
    wide=$(mktemp)
    MANWIDTH=3000 LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | col -b >"$wide"
    lost=$(python3 "$(dirname "$0")/man_literals.py" "$source_dir/${sources[$page]}" "$wide" || true)
    rm -f "$wide"
    [[ -z $lost ]] || fail "$page: $lost"
    # whatis finds the page by its NAME line.
    name=${page%.*}
    lexgrog "$file" | grep -q "\"$name - " || fail "$page: lexgrog does not read its NAME line"
done
((failures == 0)) || exit 1
echo "man pages: all render"
