#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and non-interactive; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlite3-dev libssl-dev libicu-dev
  nlohmann-json3-dev libxml2-dev
  libsdl2-dev xvfb xauth
  libcairo2-dev libpango1.0-dev libpng-dev libjpeg62-turbo-dev libgif-dev
  libcpp-httplib-dev libpsl-dev zlib1g-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-color-emoji
  openssl ca-certificates libfontconfig-dev libharfbuzz-dev
  clang libclang-rt-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
