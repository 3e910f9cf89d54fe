#!/usr/bin/env bash
# Runs the command lines of the README's examples (its indented code lines), in order, in one shell,
# and fails at the first that fails, naming its README line.
#
#   readme-examples.sh                              as a new user: the run command, then the examples
#   readme-examples.sh --programs QUORVEL CLI HISTORY MAKE_JPEG   with these builds (ctest)
#   readme-examples.sh --installed MAKE_JPEG        with the programs of the installed package
#
# The examples run in a scratch folder laid out like the repository (scripts/, build-run/bin/, run/)
# with a scratch HOME. Departures from "as written", each for a reason:
# - the measuring server's port 18743 becomes a free one, so that a running window's server or a
#   second run of this script does not get in the way;
# - a window (quorvel, quorvel-history) runs on the offscreen platform and passes when it is still
#   up after 5 s (timeout's 124);
# - a cron line runs its command; /usr/bin/ stands for build-run/bin/ unless the package is tested;
# - a measurement may end with 2 (a verdict): the README documents it as an outcome, not a failure;
# - such a measurement, when it ended by a test or was refused, logs nothing (as the window does),
#   and the examples after a `--log` line read that log: on a busy machine a test can end the run.
#   Then, and only then, the script appends a stand-in entry of the log's format to the scratch
#   folder's log and says so, so that the history examples are still run on a log. An accepted
#   run (0) that adds nothing to its log fails;
# - after a line that starts a server in the background, the next waits until the port answers;
# - the exporter (quorvel-cli serve) listens on a free port and passes when it is still up after
#   3 s; its configuration file is the example that the package installs beside the documentation;
# - node_exporter's textfile folder is a scratch folder;
# - fenced code blocks (```json, ```yaml) are files shown, not commands;
# - "Hosting your own measuring point" sets up a server's system nginx as root and measures
#   between two hosts: the ctests measuring_point_nginx and measure_server_upload run its site
#   and the local server's uploads instead;
# - lines that this script cannot run are skipped, with the reason (see skip_reason).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
installed=
case ${1-} in
  "")
    echo "readme-examples: bash scripts/run.sh --build-only" >&2
    bash "$top/scripts/run.sh" --build-only
    bin=${QV_RUN_BUILD_DIR:-$top/build-run}/bin
    programs=("$bin/quorvel" "$bin/quorvel-cli" "$bin/quorvel-history" "$bin/qv_make_jpeg") ;;
  --programs) (($# == 5)) || { echo "usage: see the script's head" >&2; exit 2; }; programs=("${@:2}") ;;
  --installed)
    (($# == 2)) || { echo "usage: see the script's head" >&2; exit 2; }
    installed=1
    programs=(/usr/bin/quorvel /usr/bin/quorvel-cli /usr/bin/quorvel-history "$2") ;;
  *) echo "usage: see the script's head" >&2; exit 2 ;;
esac

skip_reason() {
  case $1 in
    "bash scripts/run.sh") echo "starts the window until it is closed" ;;
    "bash scripts/run.sh --build-only") echo "the programs are built already" ;;
    "bash scripts/test.sh" | "cmake -S . -B build"*) echo "the test suite itself" ;;
    *package.sh* | apt-get* | dpkg*) echo "the package: scripts/package-test.sh builds, installs and removes it" ;;
    systemctl* | journalctl* | loginctl*) echo "needs a user's systemd session" ;;
    */usr/share/doc/quorvel/*) [ -n "$installed" ] || echo "a file of the package" ;;
  esac
}
work=$(mktemp -d)
group=
cleanup() {
  # The examples' background jobs (the measuring server) run in the examples' process group: a
  # failing line, or an example that leaves its server up, leaves nothing behind.
  [ -z "$group" ] || kill -- -"$group" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/repo/build-run/bin" "$work/repo/run" "$work/home"
ln -s "$top/scripts" "$work/repo/scripts"
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "readme-examples: $p is not there" >&2; exit 1; }
  ln -s "$(realpath "$p")" "$work/repo/build-run/bin/$(basename "$p")"
done
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
exporter_port=$(free_port)
exporter_config=$top/dist/prometheus/exporter.json
[ -z "$installed" ] || exporter_config=/usr/share/doc/quorvel/examples/exporter.json
mkdir -p "$work/textfile"

# The script the examples run in: each line as written (with the changes above), then its check.
script=$work/examples.sh
{
  echo 'set -u'
  echo "cd '$work/repo'"
  n=0 count=0 wait_port= fenced= section=
  while IFS= read -r raw; do
    n=$((n + 1))
    if [[ $raw == '```'* ]]; then
      if [ -n "$fenced" ]; then fenced=; else fenced=1; fi
      continue
    fi
    [ -z "$fenced" ] || continue
    [[ $raw != "## "* ]] || section=${raw#"## "}
    [[ $raw == "    "* ]] || continue
    line=${raw#    }
    [ -n "${line// /}" ] || continue
    if [ "$section" = "Hosting your own measuring point" ]; then
      printf 'echo %q >&2\n' "README:$n: skipped (a server's own nginx, as root): $line"
      continue
    fi
    if reason=$(skip_reason "$line") && [ -n "$reason" ]; then
      printf 'echo %q >&2\n' "README:$n: skipped ($reason): $line"
      continue
    fi
    line=${line//18743/$port}
    line=${line//:9841/:$exporter_port}
    line=${line//\/etc\/quorvel\/exporter.json/$exporter_config}
    line=${line//\/var\/lib\/prometheus\/node-exporter\//$work/textfile/}
    expect=0
    if [[ $line =~ ^([0-9*/,-]+[[:space:]]+){5}(.*)$ ]]; then
      line=${BASH_REMATCH[2]}
      [ -n "$installed" ] || line=${line//\/usr\/bin\//$work/repo/build-run/bin/}
    fi
    log=
    case $line in
      quorvel\ * | quorvel | quorvel-history\ * | quorvel-history) line="timeout 5 $line" expect=124 ;;
      quorvel-cli\ serve\ *) line="timeout 3 $line > /dev/null" expect=124 ;;
      *quorvel-cli\ measure*)
        expect="0|2"
        [[ $line =~ --log[=\ ]([^ ]+) ]] && log=${BASH_REMATCH[1]} ;;
    esac
    printf 'echo %q >&2\n' "README:$n: $line"
    if [ -n "$wait_port" ]; then
      echo "for _ in \$(seq 100); do curl -s -o /dev/null http://127.0.0.1:$port/ && break; sleep 0.1; done"
      wait_port=
    fi
    [ -z "$log" ] || printf 'logged=$(stat -c %%s %q 2> /dev/null || echo 0)\n' "$log"
    echo "$line"
    echo "rc=\$?; case \$rc in $expect) ;; *) echo \"README:$n: failed with exit status \$rc\" >&2; exit 1 ;; esac"
    if [ -n "$log" ]; then
      urls=($(grep -o 'https\?://[^ ]*' <<< "$line" || true))
      # The window's entry, in code page 932 (木 is 96 D8): URL1:,A,URL2:,B, then start,kbps,Mbps.
      entry='URL1:,%s,URL2:,%s\r\n2003/08/14(\x96\xd8) 15:04:05,15625.0kbps,15.259Mbps\r\n\r\n'
      printf 'if [ "$(stat -c %%s %q 2> /dev/null || echo 0)" = "$logged" ]; then\n' "$log"
      printf '  [ $rc = 2 ] || { echo %q >&2; exit 1; }\n' "README:$n: an accepted measurement logged nothing"
      printf '  echo %q >&2\n' \
        "README:$n: the measurement ended without a result and logged nothing; a stand-in entry goes to $log"
      printf '  printf %q %q %q >> %q\n' "$entry" "${urls[0]-}" "${urls[1]-${urls[0]-}}" "$log"
      echo 'fi'
    fi
    [[ $line != *"&" ]] || wait_port=1
    count=$((count + 1))
  done < "$top/README.md"
  echo "echo 'readme-examples: $count lines passed' >&2"
} > "$script"

export HOME=$work/home QT_QPA_PLATFORM=offscreen
setsid bash "$script" &
group=$!
wait "$group"
