#!/bin/bash
# The engine in a child process under a thread limit: init must answer -2 and the process must end
# normally. With 2 threads the decoding pools cannot start; with 10 they can (main thread, 3 + 4
# pool threads) and so can the proxy thread, but not the second runtime worker.
# RLIMIT_NPROC does not bind root, so as root the child runs as "nobody".
set -u
probe=$1
work=$(mktemp -d)
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
runner=()
if [ "$(id -u)" = 0 ]; then
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
status=0
for limit in 2 10; do
  # LeakSanitizer needs a thread of its own at exit, which the limit forbids.
  out=$(ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${runner[@]}" prlimit --nproc=$limit "$probe" "$work" 2>&1)
  code=$?
  echo "limit $limit: $out"
  if [ $code -ne 0 ] || [ "$out" != "init -2" ]; then
    echo "expected 'init -2' and a normal exit (status $code)"
    status=1
  fi
done
exit $status
