#!/usr/bin/env bash
# Installs the Debian package with apt-get, uses the installed programs as a
# user would (home and store in the XDG folders of a scratch $HOME), and
# removes the package again. Usage: package-test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

fail() {
    echo "package-test: $*" >&2
    exit 1
}

if dpkg-query -W -f='${Status}' tavrin 2>/dev/null | grep -q 'install ok installed'; then
    fail "tavrin is installed already; remove it first (apt-get remove tavrin)"
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
removed=0
cleanup() {
    [ "$removed" -eq 1 ] || "${sudo_cmd[@]}" apt-get remove -y -qq tavrin >/dev/null || true
    rm -rf "$scratch"
}
scratch=$(mktemp -d)
trap cleanup EXIT

[ "$(command -v tavrin)" = /usr/bin/tavrin ] || fail "tavrin is not /usr/bin/tavrin"
version=$(tavrin --version)
[ "$version" = "Tavrin $(dpkg-query -W -f='${Version}' tavrin | sed 's/-[^-]*$//')" ] ||
    fail "tavrin --version says '$version'"
tavrin-store --version >/dev/null || fail "tavrin-store --version failed"
# Emoji in UTF-8 postings show in the dialogs where the suggested font is there.
dpkg-query -W -f='${Suggests}' tavrin | grep -q fonts-noto-color-emoji || fail "no colour emoji font suggested"

# A user without any setting: the home and the store in the XDG folders.
export HOME=$scratch TAVRIN_HOME= TAVRIN_SERVER= XDG_CONFIG_HOME= XDG_DATA_HOME= DISPLAY= WAYLAND_DISPLAY=
examples=/usr/share/doc/tavrin/examples
set +e
tavrin --console </dev/null >/dev/null 2>"$scratch/err"
status=$?
set -e
[ "$status" -eq 3 ] || fail "without a script tavrin should exit 3, not $status"
grep -q "Gesucht als $HOME/.config/tavrin/tavrin.def" "$scratch/err" || fail "no script: $(cat "$scratch/err")"

mkdir -p "$HOME/.config/tavrin"
cp "$examples/tavrin.def" "$HOME/.config/tavrin/"
tavrin --try "$examples/postings/01.txt" >"$scratch/out" 2>"$scratch/err" </dev/null ||
    fail "tavrin --try failed: $(cat "$scratch/err")"
grep -q "Ergebnisse" "$scratch/out" || fail "tavrin --try showed no result: $(cat "$scratch/out")"

tavrin-store init
tavrin-store add-group de.test
tavrin-store import de.test "$examples"/postings/*.txt >/dev/null
[ -d "$HOME/.local/share/tavrin/spool" ] || fail "the store is not in ~/.local/share/tavrin/spool"
tavrin --console --quiet </dev/null >"$scratch/out" 2>"$scratch/err" || fail "a run failed: $(cat "$scratch/err")"
grep -q "^de.test=" "$HOME/.config/tavrin/tavrin.ini" && fail "a simulation stored a position"
grep -q "TestOnly=1" "$HOME/.config/tavrin/tavrin.ini" || fail "tavrin.ini was not completed"
tavrin --test "$examples/tests" >"$scratch/out" 2>"$scratch/err" </dev/null ||
    fail "the demo's test suite failed: $(cat "$scratch/out" "$scratch/err")"
grep -q "^5 passed, 0 failed$" "$scratch/out" || fail "the demo's test suite: $(cat "$scratch/out")"

for page in "1 tavrin" "1 tavrin-store" "5 tavrin.def"; do
    # shellcheck disable=SC2086
    man -w $page >/dev/null || fail "man -w $page finds no page"
done
[ -f /usr/share/bash-completion/completions/tavrin-store ] || fail "no bash completion"
for vim_file in syntax/tavrin.vim ftdetect/tavrin.vim; do
    [ -f "/usr/share/vim/vimfiles/$vim_file" ] || fail "no /usr/share/vim/vimfiles/$vim_file"
done
# Every file the installed README links is there.
doc=/usr/share/doc/tavrin
for link in $(zcat -f "$doc"/README.md* | grep -o '](docs/[^)]*)' | sed 's/^](//; s/)$//' | sort -u); do
    [ -f "$doc/$link" ] || fail "the installed README links $link, which is not in $doc"
done

"${sudo_cmd[@]}" apt-get remove -y -qq tavrin >/dev/null
removed=1
[ ! -e /usr/bin/tavrin ] || fail "/usr/bin/tavrin is still there after the removal"
man -w tavrin >/dev/null 2>&1 && fail "the manual page is still there after the removal"
echo "package-test: $(basename "$deb") installs, runs and is removed"
