#!/usr/bin/env bash
# Installs what is missing, builds the three programs into build-run/bin, starts a local measuring
# server and runs the window in run/ (its working directory, where it keeps its files). The server
# stops with it. --build-only stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build_only=
case ${1-} in
  --build-only) build_only=1 ;;
  "") ;;
  *) echo "usage: run.sh [--build-only]" >&2; exit 2 ;;
esac
bash scripts/deps.sh
build=$(realpath -m "${QV_RUN_BUILD_DIR:-build-run}")
# All programs in one folder, so that one PATH entry reaches them.
# The compiler cache (deps.sh installs it): a second build of the clone, or of another one at the
# same place, is quick.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build/bin" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build" -j "$(nproc)" --target quorvel quorvel-cli quorvel-history qv_make_jpeg qv_seed_state qv_upload_sink
cat <<END
run: the programs are built in $build/bin:
  $build/bin/quorvel
  $build/bin/quorvel-cli
  $build/bin/quorvel-history
To call them by name from this shell:  export PATH="$build/bin:\$PATH"
END
[ -z "$build_only" ] || exit 0

# The measuring server: nginx on a loopback port, paced at 2000 KiB/s per connection so that
# loopback behaves like a line of about 16 Mbps, with a large and a small JPEG, and uploads to
# /qv/upload read at the same pace.
# A fixed port, so that the URLs kept in the state file stay valid from one start to the next.
port=${QV_SERVER_PORT:-18743}
srv=$top/run/server
scripts/measure-server.sh "$srv" "$port" "$build/bin/qv_make_jpeg" &
nginx_pid=$!
app_pid=
stop_server() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/qv/small.jpg" && break
  kill -0 "$nginx_pid" 2>/dev/null || { echo "run: the measuring server did not start (port $port in use? set QV_SERVER_PORT)" >&2; exit 1; }
  sleep 0.1
done

cd "$top/run"
[ -e qvstat.dat ] || "$build/bin/qv_seed_state" qvstat.dat \
  "http://127.0.0.1:$port/qv/large.jpg" "http://127.0.0.1:$port/qv/small.jpg"
# In the background, so that a signal to this script reaches the trap at once.
"$build/bin/quorvel" &
app_pid=$!
wait "$app_pid"
