#!/usr/bin/env bash
# What --trace costs, and that a run without it costs what it did before:
# the kit's bench.def over generated postings in simulation.
#   bench/trace-cost.sh OLD_BUILD_DIR [N [WALL_N]]
# OLD_BUILD_DIR is a build from before the trace (say a worktree of an older
# commit, built with "cmake --build --preset default --target tavrin").
# Prints for the old build, build/default without a trace and build/default
# at each trace level: callgrind's instructions per posting over N postings
# (default 2000), the trace's size there, and the median wall time of RUNS
# runs (default 5) over WALL_N postings (default 30000). Fails when the
# counters of a run differ from the old build's.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1 n=${2:-2000} wall_n=${3:-30000}
runs=${RUNS:-5}
kit=${TAVRIN_BENCH_KIT:-../shared/bench}
command -v valgrind >/dev/null || { echo "trace-cost: needs valgrind (apt-get install valgrind)" >&2; exit 1; }
store=$(bash bench/make-store.sh "$n")
wall_store=$(bash bench/make-store.sh "$wall_n")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run CASE STORE [WRAPPER...]: the case's tavrin over the store in a fresh
# home, under the wrapper when one is given; what it printed in $work/CASE.out.
run() {
  local name=$1 store=$2 home=$work/home-$1 tavrin=build/default/src/app/tavrin
  shift 2
  local -a trace=()
  case $name in
    old) tavrin=$old/src/app/tavrin ;;
    actions | lines | values) trace=(--trace="$name" --trace-file "$work/trace-$name.txt") ;;
  esac
  rm -rf "$home" && mkdir -p "$home"
  cp "$kit/bench.def" "$home/tavrin.def" && cp "$kit/bench.ini" "$home/tavrin.ini" && chmod u+w "$home"/*
  XDG_CONFIG_HOME=$work/config "$@" "$tavrin" --home "$home" --server "store:$store" --console "${trace[@]}" \
    </dev/null >"$work/$name.out" 2>&1
}
counters() { grep -E '^ +(- )?[^:]+: [0-9]+$' "$work/$1.out" || true; }

cases=(old new actions lines values)
printf '%-8s %12s %12s %10s\n' run "Ir/posting" "trace bytes" "wall s"
for c in "${cases[@]}"; do
  run "$c" "$store" valgrind --tool=callgrind --callgrind-out-file=/dev/null
  ir=$(grep -o 'Collected : [0-9]*' "$work/$c.out" | awk '{print $3}')
  bytes=$([ -f "$work/trace-$c.txt" ] && wc -c <"$work/trace-$c.txt" || echo -)
  counters "$c" >"$work/$c.counters"
  cmp -s "$work/$c.counters" "$work/old.counters" ||
    { echo "trace-cost: the counters of '$c' differ from the old build's" >&2; exit 1; }
  times=()
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    run "$c" "$wall_store"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%-8s %12s %12s %10.2f\n' "$c" "$((ir / n))" "$bytes" "$median"
done
