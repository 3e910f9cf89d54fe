#!/usr/bin/env bash
# The local measuring server: nginx on 127.0.0.1:PORT serving qv/large.jpg and qv/small.jpg from
# DIR/www, paced like a line of 2000 KiB/s (measure-server.conf.in). Runs in the foreground until
# it gets SIGTERM or SIGINT. Used by run.sh and by bench/measure_runs.
#
#   measure-server.sh DIR PORT MAKE_JPEG
set -euo pipefail
dir=$1 port=$2 make_jpeg=$3
conf_in="$(cd "$(dirname "$0")" && pwd)/measure-server.conf.in"
mkdir -p "$dir/www/qv" "$dir/tmp"
# Whole multiples of the server's 200 KiB send chunk: each file ends with a full chunk, so the
# two receive times differ by exactly the extra chunks' delays. URL 1 stays under a second's
# worth of bytes, beyond which nginx's whole-second reckoning holds writes back. URL 2 takes two
# delays (200 ms), enough that one late timer cannot make it look unstable.
make_file() {
  [ "$(stat -c %s "$2" 2>/dev/null)" = "$1" ] || "$make_jpeg" "$1" "$2"
}
make_file 1843200 "$dir/www/qv/large.jpg"
make_file 614400 "$dir/www/qv/small.jpg"
sed -e "s|@PORT@|$port|g" -e "s|@ROOT@|$dir|g" "$conf_in" > "$dir/nginx.conf"
exec /usr/sbin/nginx -p "$dir" -c "$dir/nginx.conf"
