#!/bin/sh
# A real save whose fdatasync fails in the kernel's answer (strace injects EIO): the program
# reports the write error and the previous state file stays as it was, with nothing beside it.
#   failing_sync.sh SEED_STATE   (exit 77: cannot trace here, skipped)
seed=$1
command -v strace >/dev/null 2>&1 || { echo "strace is not installed"; exit 77; }
strace -f -o /dev/null -e trace=none true 2>/dev/null || { echo "tracing is not permitted here"; exit 77; }
d=$(mktemp -d) || exit 1
trap 'rm -rf "$d"' EXIT
cd "$d" || exit 1
"$seed" qvstat.dat http://old/1.jpg http://old/2.jpg || exit 1
cp qvstat.dat before || exit 1
# LeakSanitizer's exit check cannot trace a process that strace already traces.
ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=fdatasync -e inject=fdatasync:error=EIO \
  "$seed" qvstat.dat http://new/1.jpg http://new/2.jpg 2>err
rc=$?
cat err
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; exit 1; }
grep -q "ストリームへの書き込みエラー" err || { echo "no write error reported"; exit 1; }
cmp -s before qvstat.dat || { echo "the state file was replaced"; exit 1; }
[ "$(ls | tr '\n' ' ')" = "before err qvstat.dat " ] || { echo "left beside it: $(ls)"; exit 1; }
echo "sync failure reported, previous file kept"
