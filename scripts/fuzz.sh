#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for FUZZ_SECONDS each (default
# 60), FUZZ_JOBS at a time (default 2). Each target's corpus lives in
# build/fuzz-corpus/<target>, seeded from tests/data/fuzz/<target> (inputs that
# once failed), the real-world corpus and the expression cases. An input that
# breaks a target is left in build/fuzz-artifacts/<target>/; copy it into
# tests/data/fuzz/<target>/ so that `make test` replays it (or, when it
# takes a minute to run, into tests/data/fuzz-slow/<target>/, replayed
# here once before the target is fuzzed, with time enough).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
targets=(article codecs expressions ini store_files nntp scripts)
shared=../shared/corpus/real

seed() {
  local target=$1 corpus=build/fuzz-corpus/$1
  mkdir -p "$corpus" "build/fuzz-artifacts/$target"
  cp -n tests/data/fuzz/"$target"/* "$corpus"/ 2>/dev/null || true
  # Slow inputs an earlier run copied in are replayed apart (run below).
  for f in tests/data/fuzz-slow/"$target"/*; do [ -e "$f" ] && rm -f "$corpus/$(basename "$f")"; done
  case $target in
    article|codecs)
      if [ -d "$shared" ]; then
        find "$shared" -type f ! -name INDEX.tsv ! -name SOURCES.md -size -64k -print0 |
          while IFS= read -r -d '' f; do cp -n "$f" "$corpus/real-$(basename "$(dirname "$f")")-$(basename "$f")"; done
      fi ;;
    expressions)
      # One seed per expression case: a selector byte (0 number, 1 string,
      # 2 condition), then the text.
      local n=0
      while IFS= read -r line; do
        [ -z "$line" ] && continue
        for k in 0 1 2; do printf "\\x3$k%s" "$line" > "$corpus/case-$n-$k"; done
        n=$((n + 1))
      done < fuzz/expression_seeds.txt ;;
  esac
}

run() {
  local target=$1
  # Inputs that once failed but take a minute to run: in the corpus they
  # would trip the timeout that finds hangs, and every input made from them
  # would be as slow.
  local slow=(tests/data/fuzz-slow/"$target"/*)
  if [ -e "${slow[0]}" ]; then
    echo "== fuzz_$target: ${#slow[@]} slow input(s) once" >&2
    build/fuzz/fuzz/fuzz_"$target" -timeout=600 -rss_limit_mb=4096 "${slow[@]}" \
      > "build/fuzz-artifacts/$target-slow.log" 2>&1 ||
      { echo "fuzz_$target FAILED on a slow input (see build/fuzz-artifacts/$target-slow.log)" >&2; return 1; }
  fi
  echo "== fuzz_$target for ${seconds}s" >&2
  build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="build/fuzz-artifacts/$target/" "build/fuzz-corpus/$target" \
    > "build/fuzz-artifacts/$target.log" 2>&1 || { echo "fuzz_$target FAILED (see build/fuzz-artifacts/$target.log)" >&2; return 1; }
  grep -E "^stat::number_of_executed_units|cov:" "build/fuzz-artifacts/$target.log" | tail -2 >&2
}

for t in "${targets[@]}"; do seed "$t"; done
status=0
pids=()
for t in "${targets[@]}"; do
  run "$t" & pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
