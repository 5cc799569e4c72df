#!/usr/bin/env bash
# Instructions per run of each golden script case (tests/scripts/*/*) in two
# builds of engine_tests, e.g. the one before a change and the one after:
#   bench/golden-cases.sh OLD_BUILD_DIR [NEW_BUILD_DIR]
# (default new build: build/default). The cases take a fraction of a
# millisecond, mostly in the test fixture's file work, so wall times are
# noise on a shared machine; callgrind's count of instructions is not. Each
# case is counted with 1 and with 21 repeats in one process, and the
# difference / 20 is the cost of one run.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1 new=${2:-build/default}
command -v valgrind >/dev/null || { echo "golden-cases: needs valgrind (apt-get install valgrind)" >&2; exit 1; }
cases=$("$new/tests/engine_tests" --gtest_list_tests --gtest_filter='Scripts/GoldenScriptTest.RunsAsExpected/*' |
  awk '/^  /{print $1}')
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1/tests/engine_tests" \
    --gtest_filter="Scripts/GoldenScriptTest.$2" --gtest_repeat="$3" 2>&1 >/dev/null | awk '/Collected/ {print $4}'
}
per_run() { echo $(( ($(instructions "$1" "$2" 21) - $(instructions "$1" "$2" 1)) / 20 )); }
printf '%-32s %12s %12s %8s\n' case "old Ir/run" "new Ir/run" new/old
for c in $cases; do
  o=$(per_run "$old" "$c") n=$(per_run "$new" "$c")
  printf '%-32s %12s %12s %8s\n' "${c#RunsAsExpected/}" "$o" "$n" "$(awk -v o="$o" -v n="$n" 'BEGIN {printf "%.2f", n / o}')"
done
