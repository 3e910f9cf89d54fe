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
[EXPORTER]
.B quorvel\-cli serve \-\-config
reads a JSON object: "log" (optional, the result log) and "targets", a list of objects with
"name", "every" (10s, 30m, 1h, 1h30m) and either "url" (one file, byte ranges fitted to the
line) or "url1" and "url2" (a large and a small file); optional "rounds" (5), "pause" (2s, or
a bare number of milliseconds), "timeout" (10m), "upload" (a URL measured after the downloads)
and "max_bytes" (the bytes a run may move; by default 1 GiB a day shared by the target's runs,
32 MiB to 1 GiB a run).
.PP
/metrics holds, per target: quorvel_download_speed_bytes_per_second (with _low_ and _high_
bounds), quorvel_upload_speed_bytes_per_second, quorvel_overhead_seconds,
quorvel_connect_seconds, quorvel_latency_seconds, quorvel_latency_idle_seconds,
quorvel_jitter_seconds, quorvel_latency_loaded_seconds{direction},
quorvel_responsiveness_rpm{direction}, quorvel_run_duration_seconds,
quorvel_run_timestamp_seconds, quorvel_run_bytes{direction} (every byte the run moved on the
wire, download and upload), quorvel_run_downloads, quorvel_run_outcome{outcome},
quorvel_run_warning{code}, quorvel_runs_total{outcome}, quorvel_downloaded_bytes_total and
quorvel_uploaded_bytes_total; and of the exporter: quorvel_config_last_reload_successful,
quorvel_config_last_reload_success_timestamp_seconds, quorvel_output_lines_dropped_total
(JSON lines dropped while stdout was not read), quorvel_log_writes_failed_total and
quorvel_build_info{version}.
.PP
The HTTP side answers GET and HEAD (405 otherwise), closes a connection idle for 10 s or
whose request head is not complete 10 s after it began, answers a request head over 16 KiB
with 431, and keeps its connections 64 below the descriptor limit: near the bound the
connection that has waited longest without a request is closed to make room.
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
