#!/usr/bin/env bash
# scripts/world.sh — the whole product offline, against the fixture world (tests/world/).
#
#   scripts/world.sh run [options] [-- product arguments]   the world, and ostrel_tv against it
#   scripts/world.sh shell [options]                        the world, and a shell beside it (curl, mpv...)
#   scripts/world.sh env                                    the product's configuration for the world
#
# Options:
#   --build DIR       build folder (default build/release; configured and built when missing)
#   --state DIR       the run's state: the product's home (stores, settings, engine folders, keyring)
#                     and the world's request log (default <build>/world-state; kept between runs)
#   --fresh           start from an empty state
#   --offer-update    the update site offers a newer version
#   --xvfb            use a virtual display (Xvfb) even when there is a real one
#   --no-keyring      no session bus: the settings store opens without the OS secure store
#
# Everything runs in a private network namespace (tests/net/netns-run.sh): the world's host names
# resolve to its address there, its test CA is trusted there, and nothing reaches the internet. The
# product itself runs unchanged; only the TAVRO_* variables of its configuration point it at the world.
# The world's test account: viewer@world.test / world-password (see https://world.test/).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  exit 2
}

[ "$#" -ge 1 ] || usage
command=$1
shift

build="$root/build/release"
state=""
fresh=0
offer_update=0
xvfb=0
keyring=1
product_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --state) state=$(realpath -m "$2"); shift 2 ;;
    --fresh) fresh=1; shift ;;
    --offer-update) offer_update=1; shift ;;
    --xvfb) xvfb=1; shift ;;
    --no-keyring) keyring=0; shift ;;
    --) shift; product_args=("$@"); break ;;
    *) echo "world.sh: unknown option $1" >&2; usage ;;
  esac
done
state=${state:-$build/world-state}
world="$build/tests/world/tavro_world"
product="$build/product/ostrel_tv"

case "$command" in
  env)
    [ -x "$world" ] || { echo "world.sh: build the world first (scripts/world.sh run builds it)" >&2; exit 1; }
    exec "$world" env
    ;;
  run | shell) ;;
  --inside) ;;
  *) usage ;;
esac

if [ "$command" != "--inside" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" --preset release >/dev/null
  fi
  cmake --build "$build" --target tavro_world ostrel_tv app
  [ "$fresh" = 1 ] && rm -rf "$state"
  mkdir -p "$state"
  export TAVRO_NETNS_HOSTS="$build/tests/world/hosts"
  export WORLD_BUILD="$build" WORLD_STATE="$state" WORLD_COMMAND="$command" WORLD_OFFER_UPDATE="$offer_update"
  export WORLD_XVFB="$xvfb" WORLD_KEYRING="$keyring"
  # The user's display and audio server, which the product's private home and runtime folder would
  # otherwise hide (their cookies live in the user's home).
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; then
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    [ -f "${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie" ] && export PULSE_COOKIE="${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie"
  fi
  exec bash "$root/tests/net/netns-run.sh" "$build/tests/net/tavro_test_pki" \
    bash "${BASH_SOURCE[0]}" --inside -- "${product_args[@]}"
fi

# ---- inside the namespace ----
build=$WORLD_BUILD
state=$WORLD_STATE
world="$build/tests/world/tavro_world"
product="$build/product/ostrel_tv"

# A home of the run's own: the product's stores, settings, engine folders and single-instance lock
# never meet the user's real ones.
export HOME="$state/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$state/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

log="$state/world-requests.log"
world_args=(serve --log "$log")
[ "$WORLD_OFFER_UPDATE" = 1 ] && world_args+=(--offer-update)
"$world" "${world_args[@]}" >"$state/world.out" 2>&1 &
world_pid=$!
trap 'kill "$world_pid" 2>/dev/null; wait "$world_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  grep -q "world: ready" "$state/world.out" 2>/dev/null && break
  kill -0 "$world_pid" 2>/dev/null || { cat "$state/world.out" >&2; exit 1; }
  sleep 0.1
done
grep -q "world: ready" "$state/world.out" || { echo "world.sh: the world did not start" >&2; exit 1; }

while IFS= read -r line; do export "${line?}"; done < <("$world" env)
echo "world: up; requests are logged to $log; the product's home is $HOME"

# The product (or shell) inside a session bus of its own with an unlocked keyring, so the secure
# store works as on a desktop without touching the user's keyring.
run_session() {
  if [ "$WORLD_KEYRING" = 1 ] && command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    dbus-run-session -- bash -c '
      printf "world" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
      exec "$@"' session "$@"
  else
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-bus"
    "$@"
  fi
}

if [ "$WORLD_COMMAND" = shell ]; then
  echo "world: a shell inside the world's network (exit to stop it); try: curl https://world.test/"
  run_session bash -i
  exit 0
fi

if [ "$WORLD_XVFB" = 1 ] || [ -z "${DISPLAY:-}" ]; then
  # A virtual display; the server picks a free display number itself (-displayfd), so runs beside
  # other X servers never race for one.
  rm -f "$state/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.out" 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" "$world_pid" 2>/dev/null; wait "$world_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  [ -s "$state/display" ] || { cat "$state/xvfb.out" >&2; echo "world.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$state/display")"
  echo "world: on the virtual display $DISPLAY"
fi
run_session "$product" "${product_args[@]}"
