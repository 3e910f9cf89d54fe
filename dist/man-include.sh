#!/bin/sh
# Writes help2man's include file for quorvel-cli: each command's own --help as a section, so that
# the manual page holds what 'quorvel-cli COMMAND --help' says.
#   man-include.sh QUORVEL_CLI OUT
set -eu
cli=$1 out=$2
# roff: a backslash is \e, a dash in an option \-, and a line must not start with a control character.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\([.']\)/\\\\\&\1/"; }
{
  echo '[COMMANDS]'
  for command in measure history serve; do
    echo ".SS \"quorvel-cli $command\""
    echo '.nf'
    "$cli" "$command" --help | roff
    echo '.fi'
  done
  cat <<'END'
[FILES]
.TP
.I ~/.config/quorvel/measure.env
QUORVEL_URL (one file, or with QUORVEL_URL2 the large file of a pair) and QUORVEL_MAX_BYTES, the
line that the systemd user timer quorvel-log.timer measures every hour; the result log of those
runs is ~/.local/state/quorvel/resultlog.txt.
.TP
.I /etc/quorvel/measure.env
The same variables and QUORVEL_NAME, for the system timer quorvel-measure.timer and
node_exporter's textfile collector.
.TP
.I /etc/quorvel/exporter.json
The targets of quorvel-exporter.service ('quorvel-cli serve --config').
[SEE ALSO]
.BR quorvel (1),
.BR quorvel-history (1),
.BR systemd.timer (5)
END
} > "$out.tmp"
mv "$out.tmp" "$out"
