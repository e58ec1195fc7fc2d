#!/usr/bin/env bash
# Runs every benchmark program of a build tree (the list CMake writes to benchmarks.txt) and keeps
# each one's JSON report next to it, so figures can be compared between runs.
# Usage: scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags]
set -euo pipefail

build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR [benchmark flags]}
shift
list="$build_dir/benchmarks.txt"
if [ ! -s "$list" ]; then
  echo "run-benchmarks: no benchmark programs listed in $list (configure with benchmarks on)" >&2
  exit 1
fi

reports="$build_dir/benchmark-reports"
mkdir -p "$reports"
status=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  echo "== $name"
  if ! "$program" --benchmark_out="$reports/$name.json" --benchmark_out_format=json "$@"; then
    echo "run-benchmarks: $name failed" >&2
    status=1
  fi
done < "$list"
echo "run-benchmarks: reports in $reports"
exit $status
