#!/usr/bin/env bash
# Measures what `make test` costs from a fresh clone: user+sys CPU minutes per preset (build and tests),
# and the wall time that makes on a 2-core machine: CPU minutes / 2 (the longest serial step, clang on
# the interpreter for the fuzz build, is about 4 minutes) plus the test runs' own wall time.
# CPU time, not wall time, because the machine is usually shared.
#   scripts/measure-test-budget.sh [work-dir]     (default: a new folder under /tmp)
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /tmp/test-budget.XXXXXX)}"
mkdir -p "$work"
git clone -q "$src" "$work/main"
# The conformance suites live beside the checkout; without them their tests are silently not registered.
shared="$src/../shared"
[ -d "$shared" ] || shared="$src/../../shared"
if [ -d "$shared" ]; then cp -r "$shared" "$work/shared"; else echo "measure: no shared folder found" >&2; fi

total=0
tests=0
cd "$work/main"
for target in test-asan test-tsan test-fuzz test-release; do
  if ! /usr/bin/time -f '%U %S %e' -o "$work/$target.time" make "$target" >"$work/$target.log" 2>&1; then
    echo "measure: make $target failed, see $work/$target.log" >&2
    exit 1
  fi
  read -r user sys wall <"$work/$target.time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", (u + s) / 60 }')
  total=$(awk -v t="$total" -v c="$cpu" 'BEGIN { printf "%.1f", t + c }')
  # ctest's own wall time for the suite (run with as many jobs as this machine has cores).
  run=$(awk '/Total Test time \(real\)/ { s += $(NF - 1) } END { printf "%.1f", s / 60 }' "$work/$target.log")
  tests=$(awk -v t="$tests" -v r="$run" 'BEGIN { printf "%.1f", t + r }')
  printf '%-13s %6s CPU-min  %6.1f wall-min  (tests %s wall-min)\n' "$target" "$cpu" \
    "$(awk -v w="$wall" 'BEGIN { print w / 60 }')" "$run"
done
printf '%-13s %6s CPU-min  ~%s min on 2 cores (CPU / 2 + test runs)\n' total "$total" \
  "$(awk -v t="$total" -v r="$tests" 'BEGIN { printf "%.0f", t / 2 + r }')"
