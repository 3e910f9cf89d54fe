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
  for command in measure history; do
    echo ".SS \"quorvel-cli $command\""
    echo '.nf'
    "$cli" "$command" --help | roff
    echo '.fi'
  done
  cat <<'END'
[FILES]
.TP
.I ~/.config/quorvel/measure.conf
QV_URL1 and QV_URL2, the pair that the systemd user timer quorvel-log.timer measures every
hour; the result log of those runs is ~/.local/state/quorvel/resultlog.txt.
[SEE ALSO]
.BR quorvel (1),
.BR quorvel-history (1),
.BR systemd.timer (5)
END
} > "$out.tmp"
mv "$out.tmp" "$out"
