#!/usr/bin/env bash
# Installs, as root on Debian 12, whatever the build, the program and the tests need and is not
# there yet. Safe to run again: an installed package is left alone.
set -euo pipefail

# nginx-light brings Debian 12's nginx package, whose one binary has the DAV module built in: the
# measuring point's example site takes uploads with its PUT, and the -core, -full and -extras
# flavours bring the same binary.
packages=(
  g++ cmake ninja-build pkg-config clang-format ccache
  qt6-base-dev libgtest-dev libsimdjson-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  qt6-charts-dev libqt6opengl6-dev
  fonts-ipafont-gothic fonts-ipafont-mincho
  nginx-light curl strace openssl
  prometheus libmicrohttpd-dev
  xvfb xauth xdotool desktop-file-utils xdg-utils
  debhelper dpkg-dev fakeroot lintian help2man appstream man-db systemd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Another install (an upgrade in the background, a second terminal) may hold the package
# manager's locks: wait for it instead of failing. DPkg::Lock::Timeout covers installing;
# "apt-get update" does not wait for the lists' lock, so it is retried while that is taken.
apt_wait=600
update_lists() {
  local deadline=$((SECONDS + apt_wait)) err
  while :; do
    { err=$(LC_ALL=C apt-get -q -o DPkg::Lock::Timeout=$apt_wait update 2>&1 >&3 3>&-) &&
      { [ -z "$err" ] || printf '%s\n' "$err" >&2; return 0; }; } 3>&1
    if [[ $err != *"Could not get lock"* ]] || ((SECONDS >= deadline)); then
      printf '%s\n' "$err" >&2
      return 1
    fi
    echo "deps: waiting for another package manager to finish" >&2
    sleep 5
  done
}
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  update_lists
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=$apt_wait "${missing[@]}"
fi
# A system nginx (perhaps the user's own web server) is left alone: ours run on loopback ports
# of their own.
