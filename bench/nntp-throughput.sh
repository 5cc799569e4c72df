#!/usr/bin/env bash
# Throughput through NNTP: the kit's bench.def over N generated postings
# (default 20000) served by a throwaway INN2 on 127.0.0.1, side by side with
# the same postings in the embedded store.
#
#   bench/nntp-throughput.sh [N]      (after make build; needs root and inn2)
#
# Takes the store from bench/make-store.sh, starts INN2 with the fixture of
# the tests in build/throughput/N/inn, feeds it every posting by IHAVE, then
# runs each of these RUNS times (default 3) and prints median, min and max:
#   (s) tavrin bench.def over the embedded store
#   (n) tavrin bench.def over nntp://127.0.0.1:PORT
#   (e) tavrin with an empty script over NNTP (reading alone)
# and fails when the counters of (n) differ from those of (s) (in any order).
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-20000}
runs=${RUNS:-3}
kit=${TAVRIN_BENCH_KIT:-../shared/bench}
tavrin=$PWD/build/default/src/app/tavrin
fixture=$PWD/tests/support/inn2-fixture.sh
[ -x "$tavrin" ] || { echo "nntp-throughput: build first (make build)" >&2; exit 1; }
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null

store=$(bash bench/make-store.sh "$n")
work=$(dirname "$store")
inn=$work/inn
chmod 711 "$work"
[ -f "$inn/run/fixture.pid" ] && bash "$fixture" stop "$inn" || true
rm -rf "$inn"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# shellcheck disable=SC2046
bash "$fixture" start "$inn" "$port" $(ls "$store/Groups") >/dev/null
trap 'bash "$fixture" stop "$inn"' EXIT

echo "feeding the postings to INN2 on port $port ..." >&2
fed=$(python3 - "$store" "$port" <<'PY'
import os, re, socket, sys
store, port = sys.argv[1], int(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port))
f = s.makefile("rb")
def reply():
    return f.readline().decode("latin-1").rstrip()
assert reply().startswith("200")
fed = 0
for group in sorted(os.listdir(f"{store}/Groups")):
    folder = f"{store}/Groups/{group}"
    for name in sorted((n for n in os.listdir(folder) if n.isdigit()), key=int):
        text = open(f"{folder}/{name}", "rb").read().replace(b"\r\n", b"\n")
        head = text.split(b"\n\n", 1)[0]
        mid = re.search(rb"(?im)^message-id:\s*(<[^>]*>)", head).group(1)
        if not re.search(rb"(?im)^path:", head):
            text = b"Path: not-for-mail\n" + text
        s.sendall(b"IHAVE " + mid + b"\r\n")
        if not reply().startswith("335"):
            continue  # a crosspost that is there already
        lines = text.rstrip(b"\n").split(b"\n")
        s.sendall(b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines) + b".\r\n")
        answer = reply()
        assert answer.startswith("235"), answer
        fed += 1
print(fed)
PY
)

home() {  # $1: folder, $2: script
  rm -rf "$1" && mkdir -p "$1"
  cp "$2" "$1/tavrin.def"
  sed 's/^IgnoreGroups=.*/IgnoreGroups=^local\\.,^internal\\.,\\.all$,^control,^junk$/' "$kit/bench.ini" >"$1/tavrin.ini"
}
printf '; no script work\r\n' >"$work/empty.def"
measure() {  # $1: key, then the command
  local key=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" </dev/null >"$work/out-$key" 2>"$work/err-$key"
  cat "$work/time.txt" >>"$work/times-$key"
}
run() {
  case $1 in
    s) home "$work/home-s" "$kit/bench.def"
       measure s env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-s" --server "store:$store" --console ;;
    n) home "$work/home-n" "$kit/bench.def"
       measure n env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-n" \
         --server "nntp://127.0.0.1:$port" --console ;;
    e) home "$work/home-e" "$work/empty.def"
       measure e env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$work/home-e" \
         --server "nntp://127.0.0.1:$port" --console ;;
  esac
}
for k in s n e; do
  : >"$work/times-$k"
  for _ in $(seq "$runs"); do run "$k"; done
done

python3 - "$work" "$fed" <<'PY'
import statistics, sys
work, fed = sys.argv[1], int(sys.argv[2])
names = {"s": "bench.def, store", "n": "bench.def, NNTP", "e": "empty script, NNTP"}
print(f"postings fed to INN2: {fed}")
print(f"{'':20} {'median s':>9} {'min s':>7} {'max s':>7} {'postings/s':>11} {'peak MB':>8}")
med = {}
for k in "sne":
    values = [tuple(map(float, l.split())) for l in open(f"{work}/times-{k}") if l.strip()]
    secs = [v[0] for v in values]
    med[k] = statistics.median(secs)
    print(f"{names[k]:20} {med[k]:9.2f} {min(secs):7.2f} {max(secs):7.2f} {fed / med[k]:11.0f} "
          f"{max(v[1] for v in values) / 1024:8.1f}")
print(f"NNTP / store: {med['n'] / med['s']:.2f}")
PY
counters() { sed -n '/^C o u n t e r :/,/^Allgemeine Statistik:/p' "$1" | grep -v '^$'; }
# The groups may come in another order from the server.
if diff -u <(counters "$work/out-s" | sort) <(counters "$work/out-n" | sort) >"$work/counters.diff"; then
  echo "counters: the store and NNTP agree ($(counters "$work/out-n" | wc -l) lines)"
else
  echo "counters: the store and NNTP DIFFER:" >&2
  cat "$work/counters.diff" >&2
  exit 1
fi
