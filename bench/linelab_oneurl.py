#!/usr/bin/env python3
"""quorvel-cli's one-URL mode through the line lab, beside twofile.py and curl in the same pass.

Run as root with the lab up (see the lab's README: copy it, ./up.sh):

    python3 bench/linelab_oneurl.py --lab /tmp/linelab --cli build/cli/quorvel-cli --passes 3

For every rate x round trip on the delayed (tun) path it sets the link, measures s64m.jpg with
`quorvel-cli measure --format json URL` (sizes fitted to the line), then twofile.py with files
scaled to the rate (large >= 2 s, small = large/16) and one curl download of the large file.
Errors are against the goodput ceiling, 96.5 % of the rate on the tun path (1448-byte segments
in 1500-byte packets). After the matrix, the two-URL mode with the fixed 4 MiB / 256 KiB pair at
200 Mbit/s / 40 ms and 10 Mbit/s / 0 ms shows whether the slow-start warning appears.
Beside the ceiling each pass reads the line's own steady rate: one download of about 5 s at the
rate, timed from its second second to its end (`line`), so an error of the lab's shaper (htb
losing tokens to timer slack on a busy machine) is told apart from an error of the tools.
`--burst B` gives htb a burst (the lab's default is one packet); `--rt` runs the wire, nginx,
the kernel's softirq threads and every tool under SCHED_FIFO, so builds beside the bench
disturb the line less (all tools alike). `--shaper wire` paces in the delay wire instead of htb:
the wire schedules each packet on its own clock, so time the machine loses (a virtual machine
paused by its host) is made up while its queue holds packets, where htb loses it.
Before each pass a spinner on every CPU reports how many milliseconds in each second the machine
itself stood still: a host that takes the whole virtual machine away (50 ms every second was
seen) stops the shaper, the wire, the server and the tools at once, and no line inside it can
then be exact to 1 %.
Results go to --out as JSON; the table goes to stdout.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HOST = "198.18.2.1"
TUN = 1448 / 1500
SIZES = [16 << 10 << i for i in range(13)]  # the lab's files, 16 KiB .. 64 MiB


def fname(n):
    return "/s%dk.jpg" % (n >> 10) if n < 1 << 20 else "/s%dm.jpg" % (n >> 20)


def size_for(need):
    """The lab's smallest file of at least `need` bytes (its largest when none is)."""
    return next((s for s in SIZES if s >= need), SIZES[-1])


def scaled_files(rate_mbit, secs=2.0):
    large = size_for(rate_mbit * 1e6 / 8 * secs * 1514 / 1448)
    return fname(large), fname(large // 16)


def sh(cmd, timeout):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    return r.returncode, r.stdout, r.stderr


RT = []  # the prefix every tool runs under (chrt with --rt)

LINE_RATE = r"""
import socket, sys, time
host, path = sys.argv[1], sys.argv[2]
s = socket.create_connection((host, 80), timeout=60)
s.sendall(("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (path, host)).encode())
first = None; total = 0; mark = None
while True:
    d = s.recv(1 << 16)
    if not d:
        break
    now = time.monotonic(); total += len(d)
    if first is None:
        first = now
    elif mark is None and now - first >= 1.0:
        mark = (now, total)
end = time.monotonic()
print((total - mark[1]) / (end - mark[0]) if mark and end > mark[0] else 0)
"""


def link(lab, rate, rtt, burst=None, rt=False, shaper=None):
    args = ["--rate", str(rate), "--rtt", str(rtt)]
    if shaper:
        args += ["--shaper", shaper]
    if burst:
        args += ["--burst", str(burst)]
    link_args(lab, args, rt)


def link_args(lab, args, rt=False):
    """link.sh with these arguments; with rt, the wire, nginx and softirq threads under SCHED_FIFO."""
    rc, out, err = sh([os.path.join(lab, "link.sh")] + args, 60)
    if rc != 0:
        sys.exit("link.sh failed: %s %s" % (out, err))
    if rt:
        pids = [open(os.path.join(lab, "run", "labwire.pid")).read().strip()]
        pids += subprocess.run(["pgrep", "-x", "nginx"], capture_output=True, text=True).stdout.split()
        for pid in pids:
            subprocess.run(["chrt", "-f", "-p", "20", pid], check=True)
        for pid in subprocess.run(["pgrep", "ksoftirqd"], capture_output=True, text=True).stdout.split():
            subprocess.run(["chrt", "-f", "-p", "30", pid], check=True)


PAUSES = r"""
import os, sys, time
os.sched_setaffinity(0, {int(sys.argv[1])})
start = last = time.monotonic(); lost = 0.0
while last - start < float(sys.argv[2]):
    now = time.monotonic()
    if now - last > 0.005:
        lost += now - last
    last = now
print(lost / (last - start) * 1000)
"""


def machine_pauses(seconds=3.0):
    """Milliseconds per second in which a SCHED_FIFO spinner on each CPU did not run, the largest
    over the CPUs: time the machine itself stood still (a virtual machine's host taking the CPUs),
    which no shaper or tool in it can see."""
    procs = [subprocess.Popen(["chrt", "-f", "50", sys.executable, "-c", PAUSES, str(cpu), str(seconds)],
                              stdout=subprocess.PIPE, text=True) for cpu in sorted(os.sched_getaffinity(0))]
    return max(float(p.communicate()[0] or 0) for p in procs)


def line_rate(rate_mbit):
    """The line's steady rate in byte/s: a download of about 5 s, timed after its first second."""
    path = fname(size_for(rate_mbit * 1e6 / 8 * 5))
    rc, out, err = sh(["ip", "netns", "exec", "lmlab-cli"] + RT + [sys.executable, "-c", LINE_RATE, HOST, path], 300)
    try:
        return float(out.strip()) or None
    except ValueError:
        return None


def ours(cli, args, timeout=600):
    rc, out, err = sh(["ip", "netns", "exec", "lmlab-cli"] + RT + [cli, "measure", "--format=json"] + args, timeout)
    try:
        j = json.loads(out.splitlines()[-1])
    except (ValueError, IndexError):
        j = {"error": err[-500:]}
    j["exit"] = rc
    return j


def twofile(lab, rate, timeout=600):
    large, small = scaled_files(rate)
    rc, out, err = sh(["ip", "netns", "exec", "lmlab-cli"] + RT + [sys.executable, os.path.join(lab, "twofile.py"), "--host",
                       HOST, "--port", "80", "--large", large, "--small", small, "--pause", "2", "--json",
                       "--timeout", "120", "--max-seconds", str(timeout)], timeout + 60)
    if rc != 0:
        return {"error": err[-500:]}
    return json.loads(out)


def err_pct(kbps, ceiling):
    return None if kbps is None else (kbps - ceiling) / ceiling * 100


def f(v, nd=2):
    return "n/a" if v is None else ("%+.*f" % (nd, v))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lab", default="/tmp/linelab")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--passes", type=int, default=1)
    ap.add_argument("--rates", default="10,50,200")
    ap.add_argument("--rtts", default="0,10,40")
    ap.add_argument("--no-fixed", action="store_true", help="skip the two-URL fixed-pair check")
    ap.add_argument("--out", default="linelab_oneurl.json")
    ap.add_argument("--burst", type=int, help="htb burst in bytes (link.sh --burst)")
    ap.add_argument("--shaper", choices=("htb", "tbf", "wire"),
                    help="link.sh --shaper: wire paces in the delay wire itself, on its own clock")
    ap.add_argument("--rt", action="store_true", help="run the lab and the tools under SCHED_FIFO")
    a = ap.parse_args()
    if a.rt:
        RT[:] = ["chrt", "-f", "10"]
    cli = os.path.abspath(a.cli)
    rates = [int(x) for x in a.rates.split(",")]
    rtts = [int(x) for x in a.rtts.split(",")]
    rows = []
    fixed = []
    pauses = []

    def save():
        with open(a.out, "w") as fp:
            json.dump({"rows": rows, "fixed": fixed, "pause_ms_per_s": pauses}, fp)

    for p in range(a.passes):
        pauses.append(machine_pauses())
        print("pass %d: the machine stood still %.0f ms a second" % (p + 1, pauses[-1]), flush=True)
        for rate in rates:
            for rtt in rtts:
                link(a.lab, rate, rtt, a.burst, a.rt, a.shaper)
                ceiling = rate * 1e6 / 1024 * TUN
                line_bps = line_rate(rate)
                line = None if line_bps is None else line_bps * 8 / 1024
                t0 = time.monotonic()
                j = ours(cli, ["http://%s/s64m.jpg" % HOST])
                t1 = time.monotonic()
                tf = twofile(a.lab, rate)
                est = (j.get("estimate") or {}).get("kbps")
                iv = j.get("interval") or {}
                lo, hi = iv.get("low_kbps"), iv.get("high_kbps")
                row = {
                    "pass": p + 1, "rate": rate, "rtt": rtt, "ceiling_kbps": ceiling,
                    "ours_kbps": est, "ours_err": err_pct(est, ceiling),
                    "line_kbps": line, "line_err": err_pct(line, ceiling), "ours_vs_line": err_pct(est, line),
                    "ours_result": (j.get("outcome") or {}).get("result", "error"),
                    "ours_low_err": err_pct(lo, ceiling), "ours_high_err": err_pct(hi, ceiling),
                    "contains": lo is not None and lo <= ceiling and (hi is None or ceiling <= hi),
                    "warnings": [w["code"] for w in j.get("warnings", [])],
                    "sizes": j.get("sizes"), "bytes_moved": j.get("bytes_moved"), "latency_ms": j.get("latency_ms"),
                    "overhead_ms": j.get("overhead_ms"), "ours_seconds": round(t1 - t0, 1),
                    "twofile_err": err_pct(tf.get("diff_kbps"), ceiling),
                    "curl_err": err_pct(tf.get("curl_kbps"), ceiling),
                    "load": open("/proc/loadavg").read().split()[0],
                    "raw": j, "twofile_raw": {k: v for k, v in tf.items() if k != "by_timing"},
                }
                rows.append(row)
                print("pass %d %4d Mbit/s %3d ms  line %s %%  ours %s %% [%s, %s] %-8s  twofile %s %%  curl %s %%  %s  "
                      "sizes %s  load %s" % (p + 1, rate, rtt, f(row["line_err"]), f(row["ours_err"]), f(row["ours_low_err"]),
                                   f(row["ours_high_err"]), row["ours_result"], f(row["twofile_err"]), f(row["curl_err"]),
                                   ",".join(row["warnings"]), row["sizes"], row["load"]), flush=True)
                save()
        if not a.no_fixed:
            for rate, rtt in ((200, 40), (10, 0)):
                link(a.lab, rate, rtt, a.burst, a.rt, a.shaper)
                j = ours(cli, ["http://%s/large.jpg" % HOST, "http://%s/small.jpg" % HOST])
                ceiling = rate * 1e6 / 1024 * TUN
                est = (j.get("estimate") or {}).get("kbps")
                codes = [w["code"] for w in j.get("warnings", [])]
                fixed.append({"pass": p + 1, "rate": rate, "rtt": rtt, "err": err_pct(est, ceiling),
                              "result": (j.get("outcome") or {}).get("result", "error"), "warnings": codes})
                print("pass %d two URLs 4 MiB / 256 KiB %4d Mbit/s %3d ms  ours %s %%  %s  warnings %s"
                      % (p + 1, rate, rtt, f(err_pct(est, ceiling)), fixed[-1]["result"], ",".join(codes)), flush=True)
                save()

    print("\n| rate Mbit/s | RTT ms | line's steady rate % | ours median % (runs) | ours vs line % | twofile median % "
          "| curl median % | interval holds ceiling | results | warnings |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for rate in rates:
        for rtt in rtts:
            rs = [r for r in rows if r["rate"] == rate and r["rtt"] == rtt]
            med = lambda k: statistics.median([r[k] for r in rs if r[k] is not None]) if any(
                r[k] is not None for r in rs) else None
            warns = sorted({w for r in rs for w in r["warnings"]})
            print("| %d | %d | %s | %s (%s) | %s | %s | %s | %d/%d | %s | %s |" % (
                rate, rtt, f(med("line_err")), f(med("ours_err")), " ".join(f(r["ours_err"]) for r in rs),
                f(med("ours_vs_line")), f(med("twofile_err")),
                f(med("curl_err")), sum(r["contains"] for r in rs), len(rs),
                " ".join(r["ours_result"] for r in rs), " ".join(warns) or "-"))
    print("\nthe machine stood still %s ms a second before the passes" % ", ".join("%.0f" % x for x in pauses))
    total = sum(r["contains"] for r in rows)
    print("\ninterval contains the ceiling in %d of %d runs" % (total, len(rows)))


if __name__ == "__main__":
    main()
