#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Tavrin needs.
# Idempotent and quick when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libpcre2-dev libssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev fonts-dejavu-core
  python3 procps patch
  pandoc lintian man-db vim
  inn2
)

# make fuzz also needs clang with its libFuzzer runtime.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and not root; install them by hand" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  # inn2 (the news server the NNTP tests run as a throwaway fixture) fails
  # to configure on a host whose name has no domain: name one, then finish.
  if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
    echo "install-deps: inn2 needs a domain in /etc/news/inn.conf; setting example.invalid" >&2
    "${sudo_cmd[@]}" sed -i 's/^#domain:.*/domain: example.invalid/' /etc/news/inn.conf
    grep -q '^domain:' /etc/news/inn.conf ||
      echo 'domain: example.invalid' | "${sudo_cmd[@]}" tee -a /etc/news/inn.conf >/dev/null
  fi
  "${sudo_cmd[@]}" dpkg --configure -a
fi
for p in "${missing[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    echo "install-deps: $p did not install" >&2
    exit 1
  fi
done
