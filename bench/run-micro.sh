#!/usr/bin/env bash
# Runs the micro-benchmarks of the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
build/default/bench/regex_bench "$@"
build/default/bench/article_bench "$@"
build/default/bench/expr_bench "$@"
build/default/bench/decode_bench "$@"
