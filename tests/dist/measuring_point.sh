#!/usr/bin/env bash
# Both measuring points as they serve, checked with curl and raw connections:
#
#   measuring_point.sh nginx SITE_CONF QUORVEL_TESTFILE [QUORVEL_CLI]
#     the site that the package installs (dist/nginx/quorvel-measuring-point.conf) in a real
#     nginx run as this user on a free loopback port, its /srv/quorvel moved to a scratch folder,
#     with a test file made by quorvel-testfile; with QUORVEL_CLI, then both directions measured
#     through it as a user would;
#   measuring_point.sh local MEASURE_SERVER_SH MAKE_JPEG
#     the local measuring server's uploads (scripts/measure-server.sh).
#
# No figure here depends on how fast the machine is: "answers only after the whole body" is
# checked by holding back half of a body and seeing that no answer comes meanwhile.
# Exit 77 (skipped) without nginx, curl or python3.
set -euo pipefail
if [ ! -x /usr/sbin/nginx ] || ! command -v curl > /dev/null || ! command -v python3 > /dev/null; then
  echo "measuring_point: skipped: needs nginx, curl and python3"
  exit 77
fi
mode=${1-}
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || { kill "$server_pid" 2> /dev/null && wait "$server_pid"; } || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "measuring_point: FAIL: $*" >&2
  [ ! -s "$work/error.log" ] || sed 's/^/  nginx: /' "$work/error.log" >&2
  exit 1
}
pass() { echo "measuring_point: ok: $*"; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    kill -0 "$server_pid" 2> /dev/null || fail "the server ended at its start"
    sleep 0.1
  done
  fail "the server does not answer on port $port"
}
random_file() { head -c "$2" /dev/urandom > "$1"; }

# held_put_method METHOD PATH FILE: FILE sent with METHOD on a raw connection, the first half, then
# nothing while checking that no answer comes (half a second), then the rest. Leaves the answer in
# $work/answer (status line first) and prints its status code. held_put PATH FILE: with PUT.
held_put_method() {
  local method=$1 path=$2 file=$3 size half
  size=$(stat -c %s "$file")
  half=$((size / 2))
  exec 3<> "/dev/tcp/127.0.0.1/$port"
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' "$method" "$path" "$size" >&3
  head -c "$half" "$file" >&3
  local early=
  if IFS= read -r -t 0.5 early <&3; then fail "$method $path answered with half of the body sent: $early"; fi
  tail -c +$((half + 1)) "$file" >&3 || true
  timeout 120 cat <&3 > "$work/answer" || true
  exec 3<&-
  head -n 1 "$work/answer" | cut -d ' ' -f 2
}

held_put() { held_put_method PUT "$@"; }

# status METHOD URL [curl options]: the status code only.
status() { curl -s -o /dev/null -w '%{http_code}' -X "$1" "${@:3}" "$2"; }

site_nginx() {
  local site=$1 testfile=$2 cli=${3-} srv=$work/srv
  mkdir -p "$srv/upload" "$work/tmp"
  chmod 700 "$srv/upload"
  port=$(free_port)

  "$testfile" 3M "$srv/test.bin" || fail "quorvel-testfile 3M"
  local size
  size=$(stat -c %s "$srv/test.bin")
  [ "$size" = 3145728 ] || fail "quorvel-testfile 3M wrote $size bytes"
  [ "$(gzip -c "$srv/test.bin" | wc -c)" -ge "$size" ] || fail "the test file compresses"
  [ "$("$testfile" 2M "$srv/test.bin" 2>&1; echo $?)" = 0 ] || fail "quorvel-testfile over an existing file"
  [ "$(stat -c %s "$srv/test.bin")" = 2097152 ] || fail "quorvel-testfile did not replace the file"
  "$testfile" 3M "$srv/test.bin"
  ! "$testfile" 3X "$srv/x" 2> /dev/null || fail "quorvel-testfile took the size 3X"
  pass "quorvel-testfile: 3M is 3145728 random bytes, the old file replaced, a bad size refused"

  # The site as shipped, but for its paths and its listen lines: the first becomes this port on
  # loopback, the others go (but the upload sink's socket).
  sed -e "s|/srv/quorvel|$srv|g" "$site" |
    awk -v port="$port" '/^ *listen unix:/ { print; next } /^ *listen / { if (!done) { sub(/listen [^;]*;/, "listen 127.0.0.1:" port ";"); done = 1; print } next } { print }' \
      > "$work/site.conf"
  cat > "$work/nginx.conf" << END
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  include $work/site.conf;
}
END
  /usr/sbin/nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
  server_pid=$!
  wait_port
  local url=http://127.0.0.1:$port

  # Downloads: a range, the whole file's head, nothing else.
  [ "$(curl -s -r 1000-1999 -o "$work/range.bin" -w '%{http_code}' "$url/qv/test.bin")" = 206 ] || fail "Range GET is not 206"
  dd if="$srv/test.bin" bs=1000 skip=1 count=1 status=none | cmp -s - "$work/range.bin" || fail "Range GET: wrong bytes"
  curl -s -I "$url/qv/test.bin" > "$work/head"
  grep -qi "^content-length: $size" "$work/head" && grep -qi '^accept-ranges: bytes' "$work/head" ||
    fail "HEAD: $(cat "$work/head")"
  [ "$(status POST "$url/qv/test.bin" -d x)" = 403 ] || fail "POST to the test file is not refused"
  [ "$(status GET "$url/qv/upload")" = 403 ] || fail "the stored upload can be read"
  [ "$(status GET "$url/other")" = 404 ] || fail "other paths are served"
  pass "test file: bytes 1000-1999 as 206, HEAD with its size and ranges; POST, reading uploads, other paths refused"

  # Uploads: the answer after the whole body; every one over the same file.
  random_file "$work/up1" 4194304
  local code
  code=$(held_put /qv/upload "$work/up1")
  [[ $code == 2?? ]] || fail "PUT of 4 MiB: $(head -n 1 "$work/answer")"
  cmp -s "$work/up1" "$srv/upload/body" || fail "the stored body is not the one sent"
  pass "PUT of 4 MiB: no answer with half of it sent, $code after all of it, stored whole"
  for i in 2 3 4; do
    random_file "$work/up$i" $((i * 1048576))
    code=$(curl -s -o /dev/null -w '%{http_code}' -T "$work/up$i" "$url/qv/upload")
    [[ $code == 2?? ]] || fail "PUT number $i: $code"
  done
  local kept
  kept=$(find "$srv/upload" -type f | sed "s|^$srv/upload/||")
  [ "$kept" = body ] || fail "after four uploads the folder holds: $kept"
  cmp -s "$work/up4" "$srv/upload/body" || fail "the stored body is not the last one"
  pass "four uploads keep one file, the last body; no temporary file left"

  # One upload at a time: a second meanwhile is refused, the first goes on.
  exec 4<> "/dev/tcp/127.0.0.1/$port"
  printf 'PUT /qv/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2097152\r\nConnection: close\r\n\r\n' >&4
  head -c 1048576 "$work/up2" >&4
  local early=
  if IFS= read -r -t 0.5 early <&4; then fail "answered with half of the body sent: $early"; fi
  code=$(curl -s -o /dev/null -w '%{http_code}' -T "$work/up3" "$url/qv/upload")
  [ "$code" = 503 ] || fail "a second upload during the first: $code"
  tail -c +1048577 "$work/up2" >&4
  code=$(timeout 60 head -n 1 <&4 | cut -d ' ' -f 2)
  exec 4<&-
  [[ $code == 2?? ]] || fail "the first upload after the second was refused: $code"
  cmp -s "$work/up2" "$srv/upload/body" || fail "the stored body is not the first upload's"
  pass "a second upload during one is refused with 503; the first is stored ($code)"

  # Too large: refused from its head, before a byte of the body is stored.
  exec 3<> "/dev/tcp/127.0.0.1/$port"
  printf 'PUT /qv/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' $((512 * 1048576 + 1)) >&3
  local line=
  IFS= read -r -t 30 line <&3 || fail "no answer to the head of a body over 512 MiB"
  exec 3<&-
  code=$(echo "$line" | cut -d ' ' -f 2)
  [ "$code" = 413 ] || fail "a body over 512 MiB: $line"
  cmp -s "$work/up2" "$srv/upload/body" || fail "the refused upload changed the stored body"
  code=$(curl -s -o /dev/null -w '%{http_code}' -X PUT -H 'Transfer-Encoding: chunked' --data-binary @"$work/up1" "$url/qv/upload")
  [[ $code == 2?? ]] || fail "a chunked PUT: $code"
  pass "a body over 512 MiB is refused with 413 from its head; a chunked body is taken"
  # The draft's configuration and its three URLs: a sparse large object, one byte, a sink.
  "$testfile" --sparse 8G "$srv/large.bin" || fail "quorvel-testfile --sparse 8G"
  [ "$(stat -c %s "$srv/large.bin")" = 8589934592 ] || fail "the sparse file is $(stat -c %s "$srv/large.bin") bytes"
  [ "$(du -k "$srv/large.bin" | cut -f 1)" -lt 1024 ] || fail "the sparse file takes $(du -k "$srv/large.bin" | cut -f 1) KiB of disk"
  curl -s -D "$work/nq.head" -o "$work/nq.json" "$url/.well-known/nq" || fail "GET /.well-known/nq"
  grep -qi '^content-type: application/json' "$work/nq.head" || fail "/.well-known/nq: $(cat "$work/nq.head")"
  python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
u = j["urls"]
want = {"large_download_url": "/qv/large", "small_download_url": "/qv/small", "upload_url": "/qv/slurp"}
sys.exit(0 if j["version"] == 1 and all(u[k] == sys.argv[2] + v for k, v in want.items()) else 1)
' "$work/nq.json" "$url" || fail "/.well-known/nq: $(cat "$work/nq.json")"
  [ "$(curl -s "$url/qv/small")" = x ] || fail "the small object is not one byte"
  [ "$(curl -s -r 8589934590-8589934591 -o "$work/tail.bin" -w '%{http_code} %{size_download}' "$url/qv/large")" = "206 2" ] ||
    fail "the large object's last two bytes"
  random_file "$work/up64" 67108864
  [ "$(curl -s -o /dev/null -w '%{http_code} %{size_upload}' --data-binary @"$work/up64" "$url/qv/slurp")" = "204 67108864" ] ||
    fail "POST of 64 MiB to the upload URL"
  [ "$(status PUT "$url/qv/slurp" -d x)" = 403 ] || fail "PUT to the draft's upload URL is not refused"
  [ "$(find "$srv" -newer "$work/up64" -type f | grep -cv large.bin)" = 0 ] || fail "the POST left a file"
  random_file "$work/up3m" 3000000
  code=$(held_put_method POST /qv/slurp "$work/up3m")
  [[ $code == 2?? ]] || fail "POST of 3 MB: $(head -n 1 "$work/answer")"
  [ -z "$(find "$srv/upload/tmp" -type f 2> /dev/null)" ] || fail "a POST body was kept: $(find "$srv/upload/tmp" -type f)"
  pass "/.well-known/nq: version 1, three URLs on this host; 8 GiB sparse large object, one-byte small, POST answered only after the whole body, of any size (64 MiB), and dropped"
  [ -n "$cli" ] || return 0

  # Both directions through the site. Loopback is far faster than the budget lets the sizes grow,
  # so the result may be held back (2); what counts is that each direction reaches an estimate.
  local rc=0
  "$cli" measure --format json --no-latency --rounds 2 --pause 10 --max-bytes 100000000 "$url/qv/test.bin" \
    --upload "$url/qv/upload" > "$work/measure.json" 2> "$work/measure.err" || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 2 ] || fail "quorvel-cli measure through the site ended with $rc: $(tail -n 3 "$work/measure.err")"
  python3 -c '
import json, sys
j = json.loads(open(sys.argv[1]).read())
up = j.get("upload") or {}
sys.exit(0 if (j.get("estimate") or {}).get("kbps", 0) > 0 and (up.get("estimate") or {}).get("kbps", 0) > 0 else 1)
' "$work/measure.json" || fail "quorvel-cli measure through the site: $(cat "$work/measure.json")"
  pass "quorvel-cli measured both directions through the site"

  rc=0
  "$cli" measure --format json --rounds 2 --pause 10 --max-bytes 100000000 --nq "$url/" > "$work/nq-measure.json" \
    2> "$work/nq-measure.err" || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 2 ] || fail "quorvel-cli measure --nq ended with $rc: $(tail -n 3 "$work/nq-measure.err")"
  python3 -c '
import json, sys
j = json.loads(open(sys.argv[1]).read())
up = j.get("upload") or {}
ok = j["url1"] == sys.argv[2] + "/qv/large" and up.get("url") == sys.argv[2] + "/qv/slurp" and up.get("method") == "POST"
# Loopback outruns the budget, so a verdict may end a direction: what counts is that both measured.
ok = ok and len(j.get("downloads") or []) > 0 and len(up.get("transfers") or []) > 0
sys.exit(0 if ok else 1)
' "$work/nq-measure.json" "$url" || fail "quorvel-cli measure --nq through the site: $(cat "$work/nq-measure.json")"
  pass "quorvel-cli measure --nq read /.well-known/nq and measured both directions with its URLs"
}

local_server() {
  local script=$1 make_jpeg=$2 dir=$work/server
  port=$(free_port)
  bash "$script" "$dir" "$port" "$make_jpeg" 2> "$work/server.log" &
  server_pid=$!
  wait_port
  local url=http://127.0.0.1:$port/qv/upload code
  random_file "$work/up1" 1048576
  code=$(held_put /qv/upload "$work/up1")
  [ "$code" = 200 ] || fail "PUT of 1 MiB: $(head -n 1 "$work/answer")"
  [ "$(tail -n 1 "$work/answer")" = 1048576 ] || fail "the server read $(tail -n 1 "$work/answer") bytes of 1048576"
  pass "PUT of 1 MiB: no answer with half of it sent, 200 after all of it, all 1048576 bytes read"
  random_file "$work/up2" 2097152
  for method in PUT POST; do
    curl -s -X "$method" -T "$work/up2" -o "$work/answer" -w '%{http_code} %{size_upload} %{time_total}\n' "$url" > "$work/curl"
    read -r code sent seconds < "$work/curl"
    [ "$code $sent $(cat "$work/answer")" = "200 2097152 2097152" ] ||
      fail "$method of 2 MiB: status $code, $sent bytes sent, the server read $(cat "$work/answer")"
    pass "$method of 2 MiB with curl: 200, 2097152 bytes read, in $seconds s (2 MiB at 2000 KiB/s: 1.024 s; not checked)"
  done
  # A body of unknown length, as curl sends a pipe: chunked, which nginx passes on unbuffered too.
  curl -s -T - -o "$work/answer" -w '%{http_code}' "$url" < "$work/up1" > "$work/curl"
  [ "$(cat "$work/curl") $(cat "$work/answer")" = "200 1048576" ] ||
    fail "a chunked PUT of 1 MiB: status $(cat "$work/curl"), the server read $(cat "$work/answer")"
  pass "a chunked PUT of 1 MiB: 200, all 1048576 bytes read"
  [ "$(status GET "$url")" = 405 ] || fail "GET of the upload URL is not 405"
  # Nothing of the bodies anywhere: no file but the two JPEGs over a few KiB, no temporary file.
  local big
  big=$(find "$dir" -type f -size +64k | sed "s|^$dir/||" | sort | tr '\n' ' ')
  [ "$big" = "www/qv/large.jpg www/qv/small.jpg " ] || fail "files of the server after the uploads: $big"
  [ -z "$(find "$dir/tmp" -type f)" ] || fail "nginx kept a temporary body: $(find "$dir/tmp" -type f)"
  pass "GET refused with 405; no body kept on disk"
  local sink
  sink=$(pgrep -P "$server_pid" qv_upload_sink) || fail "no upload sink under the server"
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "the server ended with $? on SIGTERM"
  server_pid=
  for _ in $(seq 50); do kill -0 "$sink" 2> /dev/null || break; sleep 0.1; done
  ! kill -0 "$sink" 2> /dev/null || fail "the upload sink outlived the server"
  [ ! -e "$dir/upload.sock" ] || fail "the upload sink left its socket behind"
  pass "SIGTERM ends the server and its upload sink"
}

case $mode in
  nginx) (($# == 3 || $# == 4)) && site_nginx "$2" "$3" "${4-}" ;;
  local) (($# == 3)) && local_server "$2" "$3" ;;
  *) echo "usage: see the script's head" >&2; exit 2 ;;
esac
