#!/bin/sh
# systemd-analyze verify on the units in folder $1. It only warns about an unknown key, so any
# output at all fails the check. 77: nothing to verify with.
command -v systemd-analyze >/dev/null 2>&1 || { echo "systemd-analyze is not installed"; exit 77; }
cd "$1" || exit 1
# --man=no: the units name quorvel-cli(1), which only an installed package provides.
out=$(systemd-analyze verify --man=no ./quorvel-exporter.service ./quorvel-measure.service ./quorvel-measure.timer 2>&1)
rc=$?
[ -n "$out" ] && printf '%s\n' "$out"
[ "$rc" -eq 0 ] && [ -z "$out" ]
