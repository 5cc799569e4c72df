#!/usr/bin/env bash
# Lays out a demo program folder for `make run`: the demo script and, on first
# use, no tavrin.ini, so that tavrin writes every setting with its default.
set -euo pipefail
home=${1:?usage: demo-home.sh DIR}
src=$(cd "$(dirname "$0")/../demo" && pwd)
mkdir -p "$home"
cp "$src/tavrin.def" "$home/tavrin.def"
