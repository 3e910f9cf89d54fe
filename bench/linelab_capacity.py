#!/usr/bin/env python3
"""quorvel-cli's capacity phase through the line lab, beside `iperf3 -P 8` and curl in the same pass.

Run as root with the lab up (copy it, ./up.sh, iperf3 installed; see the lab's README), on an
otherwise idle machine:

    python3 bench/linelab_capacity.py --lab /tmp/linelab --cli build/cli/quorvel-cli --runs 10

Cells (each run: ours, then iperf3 -P 8, then curl, one after the other on the same line):
- loss: the wire shaper at 50 Mbit/s, RTT 40 ms, with 0.1, 0.5 and 1 % loss: capacity against the
  ceiling x (1 - loss), counted within 3 % (the target: 8 runs of 10), and the one-connection
  estimate (with its result: held back or not) beside it;
- htb500: htb at 500 Mbit/s over veth: capacity within 1 % of the ceiling;
- veth: unshaped veth: capacity within 10 % of iperf3 -P 8;
- upload: the upstream at 20 Mbit/s with 0.5 % loss (RTT 40), iperf3 -P 8 without -R;
- queue: the wire shaper at 20 Mbit/s, RTT 30, with a 1000 ms and a 20 ms queue: our loaded
  latency against the median time_connect of fresh curl connections during four curl downloads
  (within 20 %), and under 120 ms with the 20 ms queue;
- cost: wall time and bytes of a default `measure URL --upload URL` at 50 and 500 Mbit/s, with
  --cli-before for the figures of an older build beside.
The ceiling is the TCP goodput of the shaped rate: 96.5 % on the tun path, 95.6 % on veth.
"""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linelab_oneurl as lab  # noqa: E402
from linelab_whole import curl_connects_during_download  # noqa: E402

TUN, VETH = "198.18.2.1", "198.18.0.1"
TUN_GOODPUT, VETH_GOODPUT = 0.965, 0.956
FILE = "/s64m.jpg"


def mbit(bits):
    return None if bits is None else bits / 1e6


def pct(value, ref):
    return None if value is None or not ref else (value - ref) / ref * 100


def iperf(host, reverse=True, seconds=10):
    """What eight TCP connections carry, in Mbit/s (received side)."""
    args = ["ip", "netns", "exec", "lmlab-cli", "iperf3", "-c", host, "-P", "8", "-O", "3", "-t", str(seconds), "-J"]
    if reverse:
        args.insert(5, "-R")
    rc, out, err = lab.sh(args, seconds + 60)
    try:
        return json.loads(out)["end"]["sum_received"]["bits_per_second"] / 1e6
    except (ValueError, KeyError):
        return None


def curl(host):
    """One curl download of the large file, Mbit/s."""
    rc, out, err = lab.sh(["ip", "netns", "exec", "lmlab-cli", "curl", "-s", "-o", "/dev/null", "-w",
                           "%{speed_download}", "http://%s%s" % (host, FILE)], 600)
    try:
        return float(out) * 8 / 1e6
    except ValueError:
        return None


def ours(cli, args, timeout=900):
    start = time.monotonic()
    j = lab.ours(cli, args, timeout=timeout)
    j["wall_s"] = time.monotonic() - start
    return j


def capacity_of(direction):
    cap = (direction or {}).get("capacity") or {}
    return mbit(cap.get("bits_per_second")), cap.get("connections"), cap.get("confidence")


def single_of(direction):
    est = (direction or {}).get("estimate") or {}
    return mbit(est.get("bits_per_second")), ((direction or {}).get("outcome") or {}).get("result", "error")


def line(*parts):
    print("  ".join(str(p) for p in parts), flush=True)


def f(v, nd=1):
    return "-" if v is None else ("%.*f" % (nd, v))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lab", default="/tmp/linelab")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--cli-before", help="an older quorvel-cli for the cost cell's before figures")
    ap.add_argument("--runs", type=int, default=10, help="runs of each loss cell")
    ap.add_argument("--cells", default="loss,htb500,veth,upload,queue,cost")
    ap.add_argument("--out", default="linelab_capacity.json")
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    cells = a.cells.split(",")
    rows = []
    stood = lab.machine_pauses()
    line("the machine stood still %.0f ms a second (stalls beyond that are the machine's, not the line's)" % stood)

    def record(row):
        row["stood_ms"] = stood
        rows.append(row)
        with open(a.out, "w") as fp:
            json.dump(rows, fp)

    if "loss" in cells:
        line("cell", "loss %", "run", "ceiling", "capacity", "err %", "conns", "conf", "loss_percent", "one conn",
             "result", "iperf3 -P8", "curl", "wall s")
        for loss in (0.1, 0.5, 1.0):
            lab.link_args(a.lab, ["--shaper", "wire", "--rate", "50", "--rtt", "40", "--loss", str(loss)])
            ceiling = 50 * TUN_GOODPUT * (1 - loss / 100)
            within = 0
            for run in range(a.runs):
                j = ours(cli, ["http://%s%s" % (TUN, FILE)])
                cap, conns, conf = capacity_of(j)
                one, result = single_of(j)
                ip, c = iperf(TUN), curl(TUN)
                err = pct(cap, ceiling)
                within += err is not None and abs(err) <= 3
                record({"cell": "loss", "loss": loss, "run": run + 1, "ceiling": ceiling, "capacity": cap,
                        "err": err, "connections": conns, "confidence": conf, "loss_percent": j.get("loss_percent"),
                        "one": one, "result": result, "iperf": ip, "curl": c, "wall_s": j["wall_s"], "raw": j})
                line("loss", loss, run + 1, f(ceiling), f(cap), f(err, 2), conns, conf, j.get("loss_percent"), f(one),
                     result, f(ip), f(c), f(j["wall_s"]))
            line("loss %.1f %%: %d of %d runs within 3 %% of the ceiling x (1 - loss)" % (loss, within, a.runs))

    if "htb500" in cells:
        lab.link_args(a.lab, ["--rate", "500"])
        ceiling = 500 * VETH_GOODPUT
        for run in range(3):
            j = ours(cli, ["http://%s%s" % (VETH, FILE)])
            cap, conns, conf = capacity_of(j)
            ip = iperf(VETH)
            record({"cell": "htb500", "run": run + 1, "ceiling": ceiling, "capacity": cap, "err": pct(cap, ceiling),
                    "connections": conns, "confidence": conf, "iperf": ip, "raw": j})
            line("htb500", run + 1, "ceiling", f(ceiling), "capacity", f(cap), "err %", f(pct(cap, ceiling), 2),
                 "(target 1)", conns, conf, "iperf3", f(ip))

    if "veth" in cells:
        lab.link_args(a.lab, ["--rate", "0"])
        for run in range(3):
            j = ours(cli, ["http://%s%s" % (VETH, FILE)])
            cap, conns, conf = capacity_of(j)
            ip = iperf(VETH)
            record({"cell": "veth", "run": run + 1, "capacity": cap, "iperf": ip, "vs_iperf": pct(cap, ip),
                    "connections": conns, "confidence": conf, "raw": j})
            line("veth", run + 1, "capacity", f(cap), "iperf3 -P8", f(ip), "diff %", f(pct(cap, ip), 2),
                 "(target 10)", conns, conf)

    if "upload" in cells:
        lab.link_args(a.lab, ["--rate", "100", "--up-rate", "20", "--rtt", "40", "--loss", "0.5"])
        ceiling = 20 * VETH_GOODPUT * (1 - 0.005)
        within = 0
        for run in range(a.runs):
            j = ours(cli, ["--upload", "http://%s/upload/qv" % TUN])
            up = j.get("upload") or {}
            cap, conns, conf = capacity_of(up)
            one, result = single_of(up)
            ip = iperf(TUN, reverse=False)
            err = pct(cap, ceiling)
            within += err is not None and abs(err) <= 3
            record({"cell": "upload", "run": run + 1, "ceiling": ceiling, "capacity": cap, "err": err,
                    "connections": conns, "confidence": conf, "loss_percent": up.get("loss_percent"), "one": one,
                    "result": result, "iperf": ip, "raw": j})
            line("upload", run + 1, "ceiling", f(ceiling), "capacity", f(cap), "err %", f(err, 2), conns, conf,
                 "loss_percent", up.get("loss_percent"), "one conn", f(one), result, "iperf3 -P8", f(ip))
        line("upload: %d of %d runs within 3 %% of the ceiling x (1 - loss)" % (within, a.runs))

    if "queue" in cells:
        for queue in (1000, 20):
            lab.link_args(a.lab, ["--shaper", "wire", "--rate", "20", "--rtt", "30", "--queue-ms", str(queue)])
            j = ours(cli, ["http://%s%s" % (TUN, FILE)])
            lat = j.get("latency") or {}
            resp = (j.get("responsiveness") or {}).get("download") or {}
            ref, ref_all = curl_connects_during_download(FILE, flows=4)
            loaded = lat.get("loaded_download_ms")
            verdict = ("within 20 %%: %s" % (ref is not None and loaded is not None and abs(pct(loaded, ref)) <= 20)
                       if queue == 1000 else "under 120 ms: %s" % (loaded is not None and loaded < 120))
            record({"cell": "queue", "queue_ms": queue, "loaded_download_ms": loaded, "curl_connect_ms": ref,
                    "curl_all_ms": ref_all, "lost": lat.get("loaded_probes_lost"), "responsiveness": resp, "raw": j})
            line("queue %4d ms" % queue, "idle", lat.get("idle_ms"), "loaded", f(loaded), "curl connect during 4",
                 f(ref), "(all %s)" % f(ref_all), verdict, "lost", lat.get("loaded_probes_lost"), "rpm",
                 resp.get("rpm"), "self", resp.get("self_ms"), "tcp", resp.get("tcp_ms"), "http", resp.get("http_ms"))

    if "cost" in cells:
        for rate in (50, 500):
            lab.link_args(a.lab, ["--rate", str(rate), "--up-rate", str(rate)])
            for name, binary in (("after", cli), ("before", a.cli_before)):
                if not binary:
                    continue
                j = ours(os.path.abspath(binary), ["http://%s%s" % (VETH, FILE), "--upload", "http://%s/upload/qv" % VETH])
                up = j.get("upload") or {}
                moved = (j.get("bytes_moved") or 0) + (up.get("bytes_moved") or 0)
                record({"cell": "cost", "rate": rate, "build": name, "wall_s": j["wall_s"], "bytes": moved, "raw": j})
                line("cost %3d Mbit/s %-6s" % (rate, name), "wall %.1f s" % j["wall_s"], "bytes %d" % moved,
                     "capacity down/up", f(capacity_of(j)[0]), f(capacity_of(up)[0]))


if __name__ == "__main__":
    main()
