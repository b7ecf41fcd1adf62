#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need.
# Quick when all of it is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libsystemc-dev libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libxbyak-dev gcc-arm-none-eabi libnewlib-arm-none-eabi
  libsdl2-2.0-0 xvfb xauth imagemagick xdotool
  telnet tmux iproute2 curl python3 gdb-multiarch
  python3-pytest python3-pytest-xdist python3-setuptools python3-pip python3-venv
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
