#!/bin/sh
# Fails when the Japanese translation misses a text of the code, keeps one the code no longer has,
# or leaves one unfinished: lupdate reads the sources into a copy, which must equal the file.
#   check-ts.sh LUPDATE TS SOURCES...
set -eu
lupdate=$1 ts=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$ts" "$tmp/current.ts"
"$lupdate" -silent -locations none -no-obsolete "$@" -ts "$tmp/current.ts"
if ! diff -u "$ts" "$tmp/current.ts"; then
  echo "check-ts: $ts is not in step with the code; build the target update_translations and translate" >&2
  exit 1
fi
if grep -n 'type="unfinished"' "$ts"; then
  echo "check-ts: unfinished translations in $ts" >&2
  exit 1
fi
echo "check-ts: $(grep -c '<message' "$ts") texts, all translated"
