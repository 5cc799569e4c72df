#!/usr/bin/env bash
# Time and peak memory of a run over one large or oddly shaped posting: what
# a hostile or broken posting costs. Each case is stored alone in a store
# and walked in simulation with a script that makes Tavrin touch the part
# that is large; /usr/bin/time gives the seconds and the peak resident size.
# Usage: bench/large-postings.sh [CASE...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
work=build/bench-large
store_tool=build/default/tools/tavrin-store
tavrin=build/default/src/app/tavrin
mkdir -p "$work"

# case name, posting generator (python, writes stdout), script
declare -A gen script
gen[qp15]='h=b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n"
line=b"a"*72+b"=E4=\r\n"; body=line*(15*2**20//len(line))'
script[qp15]='Do Convert QPBody'
gen[subject4]='h=b"Subject: "+b"\xe4"*(4*2**20)+b"\r\n"; body=b"Text\r\n"'
script[subject4]='Set %s% = "Re: " + Header("Subject")
Subject: %s%'
gen[headers100k]='h=b"".join(b"X-Line-%d: Wert %d\r\n" % (i, i) for i in range(100000)); body=b"Text\r\n"'
script[headers100k]='If Header("X-Line-99999") = "" then Do Inc Counter "leer"
X-Tavrin: 1
Delete Header X-Line-5'
gen[line50m]='h=b"X-Long: "+b"a"*(50*2**20)+b"\r\n"; body=b"Text\r\n"'
script[line50m]='If Header("X-Long") contains "b" then Do Inc Counter "b"'
gen[empty32]='h=b""; body=b"\r\n"*(16*2**20)'
script[empty32]='If Bodylines > 0 then Do Inc Counter "Zeilen"'
gen[empty32copy]="${gen[empty32]}"
script[empty32copy]='Insert Bodyline 1 = "Anfang"
Do Copy to group "de.kopie"'
gen[big200]='h=b""; body=(b"x"*68+b"\r\n")*(200*2**20//70)'
script[big200]='If Bodylines > 0 then Do Inc Counter "Zeilen"'
gen[tiny]='h=b""; body=b"Text\r\n"'
script[tiny]='If Bodylines > 0 then Do Inc Counter "Zeilen"'
order=(tiny qp15 subject4 headers100k line50m empty32 empty32copy big200)

[ $# -gt 0 ] && order=("$@")
printf '%-12s %10s %8s %10s %6s\n' case "size MB" "s" "peak MB" "x size"
for name in "${order[@]}"; do
  posting=$work/$name.txt
  if [ ! -f "$posting" ]; then
    python3 - "$posting" <<PY
import sys
${gen[$name]}
head = b"Newsgroups: de.test\r\nMessage-ID: <$name@bench>\r\nFrom: a@b\r\n" + h
open(sys.argv[1], "wb").write(head + b"\r\n" + body)
PY
  fi
  home=$work/home-$name
  rm -rf "$home" && mkdir -p "$home"
  "$store_tool" --store "$home/spool" init >/dev/null
  "$store_tool" --store "$home/spool" add-group de.test >/dev/null
  "$store_tool" --store "$home/spool" import --force de.test "$posting" >/dev/null
  printf '%s\r\n' "${script[$name]}" | sed 's/$/\r/; s/\r\r$/\r/' >"$home/tavrin.def"
  printf '[Settings]\r\nTestOnly=1\r\nNewGroups_TestMax=0\r\nMailInfo=0\r\nMaxPostingSize=0\r\n' >"$home/tavrin.ini"
  size=$(stat -c %s "$posting")
  /usr/bin/time -f '%e %M' -o "$work/time.txt" \
    env XDG_CONFIG_HOME="$work/config" "$tavrin" --home "$home" --console --on-error=skip </dev/null \
    >"$work/$name.out" 2>"$work/$name.err" || true
  read -r seconds peak_kb <"$work/time.txt"
  python3 -c "import sys; s,p,t=int(sys.argv[1]),int(sys.argv[2]),float(sys.argv[3]); \
print('%-12s %10.1f %8.2f %10.1f %6.1f' % (sys.argv[4], s/2**20, t, p/1024, p*1024/s))" \
    "$size" "$peak_kb" "$seconds" "$name"
done
