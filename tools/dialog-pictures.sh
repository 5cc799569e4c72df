#!/usr/bin/env bash
# Pictures of the dialogs for the README: starts a throwaway X server (Xvfb)
# with a small window manager, opens every dialog the way a run meets it
# (tavrin-dialog-pictures) and saves one PNG per dialog in docs/dialogs/.
#   tools/dialog-pictures.sh [OUTDIR]     (after make build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/dialogs}
tool=$root/build/default/tools/tavrin-dialog-pictures
[ -x "$tool" ] || { echo "dialog-pictures: build first (make build)" >&2; exit 1; }

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v openbox >/dev/null || need+=(openbox)
if [ ${#need[@]} -gt 0 ]; then
  echo "dialog-pictures: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

mkdir -p "$out"
# Xvfb picks a free display and writes its number to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true' EXIT
sleep 1
"$tool" "$out" "$root/demo"
