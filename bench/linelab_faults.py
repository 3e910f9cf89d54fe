#!/usr/bin/env python3
"""quorvel-cli on lab lines that fool a naive figure, beside twofile.py and curl in the same pass.

Run as root with the lab up (copy it, ./up.sh; see the lab's README):

    python3 bench/linelab_faults.py --lab /tmp/linelab --cli build/cli/quorvel-cli --passes 5

Scenarios, each pass in turn:
- burst: tbf 50 Mbit/s with a 1 MB bucket at 40 ms, over one URL (s64m.jpg) and over two URLs
  (16 MiB / 1 MiB: the small file about the burst's size);
- loss0.1, loss1: the wire shaper at 50 Mbit/s / 40 ms with 0.1 % and 1 % random loss, one URL;
- veth: the unshaped veth path with a 1 GiB file (made in the lab's www/ on first use), one URL,
  beside curl on the same file.
Each pass first reports how many ms a second the machine itself stood still. For every run of
ours: the result, the warnings, and whether an accepted run's 95 % interval holds the line's own
steady rate (a ~5 s download timed after its first second, read in the same pass). Results go to
--out as JSON; a summary table goes to stdout.
"""
import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linelab_oneurl as lab  # noqa: E402

VETH = "198.18.0.1"
GIB = 1 << 30


# The line's own steady rate: one download timed from `skip` seconds after its first byte to its end.
# A token bucket drains slowly once TCP runs near the rate, so on a shaped line with a burst the
# first seconds still carry some of it: skip 4 s of a 64 MiB download there.
LINE_RATE = lab.LINE_RATE.replace("now - first >= 1.0", "now - first >= float(sys.argv[3])")


def line_rate(host, path, skip=1.0):
    rc, out, err = lab.sh(["ip", "netns", "exec", "lmlab-cli"] + lab.RT + [sys.executable, "-c", LINE_RATE, host, path,
                           str(skip)], 600)
    try:
        return float(out.strip()) * 8 / 1024 or None
    except ValueError:
        return None


def curl(url):
    rc, out, err = lab.sh(["ip", "netns", "exec", "lmlab-cli"] + lab.RT + ["curl", "-s", "-o", "/dev/null", "-w",
                           "%{speed_download}", url], 600)
    try:
        return float(out) * 8 / 1024
    except ValueError:
        return None


def gib_file(labdir):
    path = os.path.join(labdir, "www", "s1g.jpg")
    if not (os.path.exists(path) and os.path.getsize(path) == GIB):
        with open("/dev/urandom", "rb") as src, open(path + ".tmp", "wb") as dst:
            for _ in range(GIB >> 24):
                dst.write(src.read(1 << 24))
        os.replace(path + ".tmp", path)
        os.chmod(path, 0o644)
    return "/s1g.jpg"


SCENARIOS = {
    "burst": (["--rate", "50", "--rtt", "40", "--shaper", "tbf", "--burst", "1000000"], lab.HOST, 50),
    "loss0.1": (["--rate", "50", "--rtt", "40", "--shaper", "wire", "--loss", "0.1"], lab.HOST, 50),
    "loss1": (["--rate", "50", "--rtt", "40", "--shaper", "wire", "--loss", "1"], lab.HOST, 50),
    "veth": (["--rate", "0"], VETH, 0),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lab", default="/tmp/linelab")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--passes", type=int, default=1)
    ap.add_argument("--scenarios", default=",".join(SCENARIOS))
    ap.add_argument("--out", default="linelab_faults.json")
    ap.add_argument("--rt", action="store_true", help="run the lab and every tool under SCHED_FIFO (a busy machine)")
    a = ap.parse_args()
    if a.rt:
        lab.RT[:] = ["chrt", "-f", "10"]
    cli = os.path.abspath(a.cli)
    rows, pauses = [], []
    for p in range(a.passes):
        pauses.append(lab.machine_pauses())
        print("pass %d: the machine stood still %.0f ms a second" % (p + 1, pauses[-1]), flush=True)
        for name in a.scenarios.split(","):
            args, host, rate = SCENARIOS[name]
            lab.link_args(a.lab, args, a.rt)
            big = gib_file(a.lab) if name == "veth" else "/s64m.jpg"
            if name == "veth":
                line = line_rate(host, big)
            elif name == "burst":
                line = line_rate(host, "/s64m.jpg", 4.0)
            else:
                line = line_rate(host, lab.fname(lab.size_for(rate * 1e6 / 8 * 5)))
            runs = [("one_url", ["http://%s%s" % (host, big)])]
            if name == "burst":
                runs.append(("two_urls", ["http://%s/s16m.jpg" % host, "http://%s/s1m.jpg" % host]))
            for mode, urls in runs:
                j = lab.ours(cli, urls, timeout=900)
                est = (j.get("estimate") or {}).get("kbps")
                iv = j.get("interval") or {}
                lo, hi = iv.get("low_kbps"), iv.get("high_kbps")
                result = (j.get("outcome") or {}).get("result", "error")
                ref = curl("http://%s%s" % (host, big)) if name == "veth" else line
                ceiling = rate * 1e6 / 1024 * lab.TUN if rate else None
                row = {"pass": p + 1, "scenario": name, "mode": mode, "line_kbps": line, "ref_kbps": ref,
                       "ceiling_kbps": ceiling, "ours_vs_ceiling": lab.err_pct(est, ceiling) if ceiling else None,
                       "ours_kbps": est, "result": result, "low_kbps": lo, "high_kbps": hi,
                       "holds": None if result != "accepted" or ref is None or lo is None
                       else lo <= ref and (hi is None or ref <= hi),
                       "ours_vs_ref": lab.err_pct(est, ref), "warnings": [w["code"] for w in j.get("warnings", [])],
                       "sizes": j.get("sizes"), "pause_ms_per_s": pauses[-1],
                       "load": open("/proc/loadavg").read().split()[0], "raw": j}
                if name != "veth":
                    tf = lab.twofile(a.lab, rate)
                    row["twofile_vs_ref"] = lab.err_pct(tf.get("diff_kbps"), ref)
                    row["curl_vs_ref"] = lab.err_pct(tf.get("curl_kbps"), ref)
                rows.append(row)
                print("pass %d %-8s %-8s ref %s kbps (ceiling %s)  ours %s %% [%s, %s] %-8s holds %s  twofile %s %%  curl %s %%  %s"
                      % (p + 1, name, mode, "n/a" if ref is None else "%.0f" % ref,
                         "n/a" if ceiling is None else "%.0f" % ceiling, lab.f(row["ours_vs_ref"]),
                         lab.f(lab.err_pct(lo, ref)), lab.f(lab.err_pct(hi, ref)), result, row["holds"],
                         lab.f(row.get("twofile_vs_ref")), lab.f(row.get("curl_vs_ref")), ",".join(row["warnings"])),
                      flush=True)
                with open(a.out, "w") as fp:
                    json.dump({"rows": rows, "pause_ms_per_s": pauses}, fp)
    print("\n| scenario | mode | ours vs reference % (runs) | results | accepted runs whose interval holds | "
          "twofile median % | curl median % | warnings |")
    print("|---|---|---|---|---|---|---|---|")
    for name in a.scenarios.split(","):
        for mode in ("one_url", "two_urls"):
            rs = [r for r in rows if r["scenario"] == name and r["mode"] == mode]
            if not rs:
                continue
            med = lambda k: statistics.median([r[k] for r in rs if r.get(k) is not None]) if any(
                r.get(k) is not None for r in rs) else None
            acc = [r for r in rs if r["holds"] is not None]
            print("| %s | %s | %s (%s) | %s | %d of %d | %s | %s | %s |" % (
                name, mode, lab.f(med("ours_vs_ref")), " ".join(lab.f(r["ours_vs_ref"]) for r in rs),
                " ".join(r["result"] for r in rs), sum(r["holds"] for r in acc), len(acc), lab.f(med("twofile_vs_ref")),
                lab.f(med("curl_vs_ref")), " ".join(sorted({w for r in rs for w in r["warnings"]})) or "-"))
    print("\nthe machine stood still %s ms a second before the passes" % ", ".join("%.0f" % x for x in pauses))


if __name__ == "__main__":
    main()
