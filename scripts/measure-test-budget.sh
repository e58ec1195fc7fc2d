#!/usr/bin/env bash
# Measures what `make test` costs from a fresh clone: user+sys CPU minutes per preset (build and tests),
# and the wall time that makes on a 2-core machine (CPU minutes / 2; the serial steps are far shorter).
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
cd "$work/main"
for target in test-asan test-tsan test-fuzz test-release; do
  if ! /usr/bin/time -f '%U %S %e' -o "$work/$target.time" make "$target" >"$work/$target.log" 2>&1; then
    echo "measure: make $target failed, see $work/$target.log" >&2
    exit 1
  fi
  read -r user sys wall <"$work/$target.time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", (u + s) / 60 }')
  total=$(awk -v t="$total" -v c="$cpu" 'BEGIN { printf "%.1f", t + c }')
  printf '%-13s %6s CPU-min  %6.1f wall-min\n' "$target" "$cpu" "$(awk -v w="$wall" 'BEGIN { print w / 60 }')"
done
printf '%-13s %6s CPU-min  ~%s min on 2 cores\n' total "$total" "$(awk -v t="$total" 'BEGIN { printf "%.0f", t / 2 }')"
