#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config libc-dev-bin
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libmotif-dev libxt-dev libxmu-dev libxext-dev libxaw7-dev libxpm-dev
  libsnmp-dev libncurses-dev
  xvfb xfonts-base xauth xdotool x11-apps x11-utils imagemagick
  snmpd snmp socat expect tmux iproute2 netcat-openbsd hyperfine python3
)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
