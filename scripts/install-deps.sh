#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: only packages that are missing are installed; nothing else is downloaded.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev lld-19
  # engine libraries
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev libboost1.81-dev
  libre2-dev libgumbo-dev libspng-dev zlib1g-dev liblzma-dev libidn2-dev
  # test tools: WebAssembly reference tools, xz, network namespaces
  wabt binaryen xz-utils iproute2 util-linux openssl
  # test tools: a real encoder and player for the media proxy's end-to-end test
  ffmpeg mpv
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
