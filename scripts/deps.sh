#!/usr/bin/env bash
# Installs, as root on Debian 12, whatever the build, the program and the tests need and is not
# there yet. Safe to run again: an installed package is left alone.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgtest-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  nginx-light curl openssl
  xvfb xauth desktop-file-utils xdg-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The nginx package starts a system server on port 80; ours run on loopback ports of their own.
if command -v service >/dev/null && pgrep -x nginx >/dev/null 2>&1 && [ -f /run/nginx.pid ]; then
  service nginx stop >/dev/null 2>&1 || true
fi
