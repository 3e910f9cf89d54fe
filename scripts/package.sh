#!/usr/bin/env bash
# Builds the Debian package from the working tree as it is: build-deb/quorvel_<version>_<arch>.deb
# (dpkg-buildpackage on a copy, so that nothing is written beside the repository), then checks it:
# lintian without error, the AppStream metadata and the desktop entries with their validators.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog_version" ]; then
  echo "package: CMakeLists.txt has version $version, debian/changelog $changelog_version" >&2
  exit 1
fi
out=$(realpath -m "${QV_DEB_DIR:-build-deb}")
src=$out/quorvel-$version
rm -rf "$src"
mkdir -p "$src"
# Tracked and new files, uncommitted edits included; build folders and run/ are ignored by git.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./run --exclude='./obj-*' -cf - . | tar -xf - -C "$src"
fi

arch=$(dpkg --print-architecture)
rm -f "$out"/quorvel_"$version"_* "$out"/quorvel-dbgsym_"$version"_*
# The compiler cache (deps.sh installs it): the copy is built at the same path every time, so a
# second package build, the test suite's included, is quick.
(cd "$src" && QV_CMAKE_ARGS=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache dpkg-buildpackage -b -us -uc -j"$(nproc)")
deb=$out/quorvel_${version}_$arch.deb

echo "package: lintian"
lintian --fail-on error --display-info "$out/quorvel_${version}_$arch.changes"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
echo "package: appstreamcli and desktop-file-validate"
appstreamcli validate --no-net --pedantic "$tree"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
echo "package: $deb"
