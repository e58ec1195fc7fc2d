#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: only packages that are missing are installed; nothing else is downloaded.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev lld-19
  # the linker of every build (gcc finds it as ld.lld; much faster than the default one on the test programs)
  lld
  # engine libraries
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev libboost1.81-dev
  libre2-dev libgumbo-dev libspng-dev zlib1g-dev liblzma-dev libidn2-dev
  # name look-ups that can be cancelled and run side by side
  libc-ares-dev
  # test tools: WebAssembly reference tools, xz, network namespaces
  wabt binaryen xz-utils iproute2 util-linux openssl
  # loading every core while the whole suite runs, to find tests that depend on the machine's speed
  stress-ng
  # desktop host program and application module: Qt 6 Quick, QCoro, secure store, video, local stores
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-5compat-dev
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev libgl-dev libxcb1-dev libfontconfig-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-shapes
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  qcoro-qt6-dev qtkeychain-qt6-dev libmpv-dev libsqlite3-dev libqrencode-dev
  # QR codes in tests are read back with a real decoder
  libzbar-dev
  fonts-noto-cjk fonts-dejavu-core fonts-inter fonts-jetbrains-mono fonts-material-design-icons-iconfont
  # merging the theme fonts' script subsets into one face per weight (build time)
  fonttools python3-brotli
  # application tests: virtual display, window manager, X11 inspection and input, keyring over D-Bus
  xvfb xauth openbox x11-utils x11-xserver-utils xdotool gnome-keyring dbus dbus-x11
  # the secure store: qtkeychain reaches the Secret Service through libsecret, which it loads at run time
  libsecret-1-0
  # test tools: a real encoder and player for the media proxy's end-to-end test
  ffmpeg mpv
  # the fixture world: its end-to-end tests fetch from it with the curl CLI
  curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Font families of the themes that Debian does not package come from the @fontsource npm packages. They are
# fetched here, once, as package tarballs (`npm pack`, no install scripts run) and unpacked into a shared
# folder; the build copies their font files next to the application and works without them (a fallback
# family and a configure message) when they are absent.
FONTSOURCE_DIR="${TAVRO_FONTSOURCE_DIR:-/usr/local/share/tavro/fontsource}"
# Exact versions, so every machine ships the same files (all OFL-1.1).
# The script subsets the application merges into one face per weight (Vietnamese needs all three).
FONTSOURCE_SUBSETS="latin latin-ext vietnamese"
FONTSOURCE_PACKAGES=(newsreader@5.3.0 space-grotesk@5.3.1 plus-jakarta-sans@5.3.0 bricolage-grotesque@5.3.0 be-vietnam-pro@5.3.0)

fetch_fontsource() {
  command -v npm >/dev/null 2>&1 || { echo "install-deps: npm missing, theme fonts not fetched"; return 0; }
  local tmp pkg name
  tmp="$(mktemp -d)"
  for pkg in "${FONTSOURCE_PACKAGES[@]}"; do
    name="${pkg%@*}"
    # The stamp names the subsets unpacked; an older unpack (Latin only) is fetched again.
    [ "$(cat "$FONTSOURCE_DIR/$name/.subsets" 2>/dev/null)" = "$FONTSOURCE_SUBSETS" ] && continue
    if (cd "$tmp" && npm pack --silent --ignore-scripts "@fontsource/$pkg" >/dev/null 2>&1); then
      "${SUDO[@]}" mkdir -p "$FONTSOURCE_DIR/$name"
      "${SUDO[@]}" tar -xzf "$tmp"/fontsource-"$name"-*.tgz -C "$FONTSOURCE_DIR/$name" --strip-components=1 \
        --wildcards 'package/files/*-latin-[0-9]*-normal.woff2' 'package/files/*-latin-ext-[0-9]*-normal.woff2' \
        'package/files/*-vietnamese-[0-9]*-normal.woff2' \
        'package/LICENSE' 'package/package.json' || true
      echo "$FONTSOURCE_SUBSETS" | "${SUDO[@]}" tee "$FONTSOURCE_DIR/$name/.subsets" >/dev/null
    else
      echo "install-deps: could not fetch @fontsource/$name; the build falls back to Inter for it"
    fi
  done
  rm -rf "$tmp"
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  fetch_fontsource
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_fontsource
