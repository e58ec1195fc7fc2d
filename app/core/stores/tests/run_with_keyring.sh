#!/usr/bin/env bash
# Runs the keyring probe twice, in two processes, against a private keyring: a fresh home folder and an
# unlocked gnome-keyring-daemon on the session bus that dbus-run-session started for this script.
set -euo pipefail
probe=$1
work=$(mktemp -d)
cleanup() {
  if [ -n "${GNOME_KEYRING_PID:-}" ]; then kill "$GNOME_KEYRING_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'tavro-keyring-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
# The daemon claims its bus name after it has printed its environment: a probe that asked before then
# had the bus start a second, locked daemon without the login collection. Wait for the name first.
for _ in $(seq 600); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done
"$probe" "$work/documents" first
"$probe" "$work/documents" second
