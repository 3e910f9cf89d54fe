#!/usr/bin/env bash
# The package as a user gets it: builds it (package.sh: lintian, AppStream and desktop entry
# checks), installs it with apt-get, runs the three programs from PATH, reads a manual page, checks
# the installed systemd units, runs the README's examples with the installed programs, and purges
# it, leaving none of its files behind.
#
#   package-test.sh MAKE_JPEG [DEB]   (qv_make_jpeg, for the README's measuring server; DEB: test
#                                     this package file instead of building one)
#
# Exit 77 (skipped) unless root on a system with dpkg and apt-get, and when a quorvel package is
# installed already: that one is the user's and stays.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
make_jpeg=$1
if [ "$(id -u)" != 0 ] || ! command -v dpkg > /dev/null || ! command -v apt-get > /dev/null; then
  echo "package-test: skipped: needs root, dpkg and apt-get"
  exit 77
fi
state() { dpkg-query -W -f='${db:Status-Status}' quorvel 2> /dev/null || true; }
if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
  echo "package-test: skipped: a quorvel package is on this system already ($(state))"
  exit 77
fi

if (($# >= 2)); then
  deb=$(realpath "$2")
else
  QV_DEB_DIR=${QV_DEB_DIR:-$top/build-deb} bash "$top/scripts/package.sh"
  deb=$(ls "${QV_DEB_DIR:-$top/build-deb}"/quorvel_*_"$(dpkg --print-architecture)".deb)
fi
version=$(dpkg-deb -f "$deb" Version)

work=$(mktemp -d)
purge() {
  [ "$(state)" = not-installed ] || [ -z "$(state)" ] || apt-get purge -y -q quorvel > /dev/null || true
  rm -rf "$work"
}
trap purge EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb"
dpkg-query -L quorvel > "$work/files"

fail() { echo "package-test: $*" >&2; exit 1; }
step() { echo "package-test: $*"; }

step "the programs from PATH"
for p in quorvel quorvel-cli quorvel-history quorvel-testfile; do
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not /usr/bin/$p on PATH"
done
[ "$(quorvel-cli --version)" = "quorvel-cli $version" ] || fail "quorvel-cli --version: $(quorvel-cli --version)"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE LC_ALL=C.UTF-8 quorvel-history --help |
  grep -q '^Usage: quorvel-history' || fail "quorvel-history --help without a display"
# Japanese under a Japanese locale: the translation built in, Qt's own from qt6-translations-l10n.
ja=$(env -u LANGUAGE -u LC_ALL LANG=ja_JP.UTF-8 quorvel-cli measure --bogus 2>&1 || true)
[[ $ja == *"'bogus' は未知のオプションです"* ]] || fail "quorvel-cli under ja_JP.UTF-8: $ja"

step "the windows on a real X server (Xvfb), still up after 4 s"
for p in quorvel quorvel-history; do
  mkdir "$work/$p"
  rc=0
  (cd "$work/$p" && env -u QT_QPA_PLATFORM xvfb-run -a timeout 4 "$p") || rc=$?
  [ "$rc" = 124 ] || fail "$p under Xvfb ended with $rc"
done

step "manual pages"
for p in quorvel quorvel-cli quorvel-history quorvel-testfile; do
  MANPAGER=cat MANWIDTH=100 man "$p" > "$work/man.txt" 2> "$work/man.err" || fail "man $p: $(cat "$work/man.err")"
  grep -q "^NAME" "$work/man.txt" || fail "man $p shows no NAME"
done
MANPAGER=cat man quorvel-cli | grep -q 'quorvel-cli measure' || fail "man quorvel-cli lacks the measure command"

step "the measuring point's site as installed, in a real nginx"
bash "$top/tests/dist/measuring_point.sh" nginx /usr/share/doc/quorvel/examples/quorvel-measuring-point.conf \
  /usr/bin/quorvel-testfile

step "desktop entries, metadata and systemd units as installed"
desktop-file-validate /usr/share/applications/quorvel.desktop /usr/share/applications/quorvel-history.desktop
appstreamcli validate --no-net /usr/share/metainfo/jp.example.quorvel.metainfo.xml
mkdir "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify --man=no \
  /usr/lib/systemd/user/quorvel-log.service /usr/lib/systemd/user/quorvel-log.timer
[ "$(systemctl --global is-enabled quorvel-log.timer 2> /dev/null || true)" != enabled ] ||
  fail "the timer is enabled for every user at install"

step "the README's examples with the installed programs"
bash "$top/scripts/readme-examples.sh" --installed "$make_jpeg"

step "purge"
apt-get purge -y -q quorvel
[ "$(state)" = not-installed ] || [ -z "$(state)" ] || fail "still known to dpkg: $(state)"
[ ! -e /usr/share/doc/quorvel ] || fail "/usr/share/doc/quorvel left behind"
left=$(while IFS= read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done < "$work/files")
[ -z "$left" ] || fail "left behind: $left"
step "ok: $deb installed, run and purged"
