#!/bin/bash
# The engine in a child process that may run only two threads (its own and one more): the proxy's
# runtime cannot get its workers, so init must answer -2 and the process must end normally.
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
# LeakSanitizer needs a thread of its own at exit, which the limit forbids.
out=$(ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${runner[@]}" prlimit --nproc=2 "$probe" "$work" 2>&1)
status=$?
echo "$out"
if [ $status -ne 0 ]; then
  echo "probe ended with status $status"
  exit 1
fi
if [ "$out" != "init -2" ]; then
  echo "expected 'init -2'"
  exit 1
fi
