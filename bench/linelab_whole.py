#!/usr/bin/env python3
"""quorvel-cli's upload and latency through the line lab, beside curl in the same pass.

Run as root with the lab up (copy it, ./up.sh; see the lab's README):

    python3 bench/linelab_whole.py --lab /tmp/linelab --cli build/cli/quorvel-cli --passes 1

- upload: the upstream shaped to 10, 20 and 50 Mbit/s (--up-rate) at RTT 0 and 40 ms: ours
  (`--upload http://198.18.2.1/upload/qv`, upload only) beside `curl -T` of about 5 s of the rate,
  against the upstream's goodput ceiling (95.6 % of the rate);
- latency: the wire shaper at 20 Mbit/s, 20 ms, with a 400 ms and a 20 ms queue: ours over one URL
  (idle and loaded latency) beside curl's time_connect on fresh connections during four curl
  downloads of the same file (the working load ours makes), and during one, read from 10 s on;
- probes: the same line (20 ms queue), ours with latency probes and without, one after the other.
"""
import argparse
import json
import os
import statistics
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linelab_oneurl as lab  # noqa: E402

UP = 0.956


class SteadyUpstream:
    """The upstream's own steady rate while a run goes: the shaper's byte counter on the router
    (Ethernet frames) read every 50 ms, as goodput (1448 of every 1514 bytes), the median of its
    one-second rates while the line is busy (above half the shaped rate)."""

    def __init__(self, rate_mbit):
        self.rate = rate_mbit * 1e6 / 8
        self.samples = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            out = subprocess.run(["ip", "netns", "exec", "lmlab-rtr", "tc", "-s", "class", "show", "dev", "lmv-r"],
                                 capture_output=True, text=True).stdout
            m = re.search(r"Sent (\d+) bytes", out)
            if m:
                self.samples.append((time.monotonic(), int(m.group(1))))
            time.sleep(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()

    def kbps(self):
        rates = []
        j = 0
        for i, (t, b) in enumerate(self.samples):
            while j < i and t - self.samples[j][0] > 1.0:
                j += 1
            t0, b0 = self.samples[j]
            if t - t0 >= 0.95:
                r = (b - b0) / (t - t0)
                if r > self.rate / 2:
                    rates.append(r)
        return statistics.median(rates) * 1448 / 1514 * 8 / 1024 if rates else None


def curl_upload(size):
    subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=open("/tmp/qv_up.bin", "wb"), check=True)
    rc, out, err = lab.sh(["ip", "netns", "exec", "lmlab-cli"] + lab.RT + [
        "curl", "-s", "-o", "/dev/null", "-T", "/tmp/qv_up.bin", "-w", "%{speed_upload}",
        "http://%s/upload/curl" % lab.HOST], 600)
    try:
        return float(out) * 8 / 1024
    except ValueError:
        return None


def curl_connects_during_download(path, seconds=16, flows=1, settled_after=10):
    """time_connect of fresh curl connections every 200 ms while `flows` curl downloads run for
    `seconds`: the median of those from `settled_after` seconds on, and of all of them. curl's
    flows leave slow start early and take 6-9 s to fill a 400 ms queue at 20 Mbit/s; ours is read
    once its probes level off, so the reference is read once curl's load has filled the queue too."""
    dls = [subprocess.Popen(["ip", "netns", "exec", "lmlab-cli", "curl", "-s", "-o", "/dev/null",
                             "http://%s%s" % (lab.HOST, path)]) for _ in range(flows)]
    samples = []
    start = time.monotonic()
    while time.monotonic() < start + seconds and all(dl.poll() is None for dl in dls):
        at = time.monotonic() - start
        rc, out, err = lab.sh(["ip", "netns", "exec", "lmlab-cli", "curl", "-s", "-o", "/dev/null", "-r", "0-0", "-w",
                               "%{time_connect}", "http://%s/s16k.jpg" % lab.HOST], 30)
        try:
            samples.append((at, float(out) * 1000))
        except ValueError:
            pass
        time.sleep(0.2)
    for dl in dls:
        dl.kill()
        dl.wait()
    settled = [ms for at, ms in samples if at >= settled_after]
    if not samples or not settled:
        return None, None
    return statistics.median(settled), statistics.median(ms for _, ms in samples)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lab", default="/tmp/linelab")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--passes", type=int, default=1)
    ap.add_argument("--out", default="linelab_whole.json")
    ap.add_argument("--parts", default="upload,latency", help="which of upload,latency to run")
    ap.add_argument("--pairs", type=int, default=3, help="runs with probes and without, alternated")
    ap.add_argument("--rates", default="10,20,50", help="upstream rates in Mbit/s")
    ap.add_argument("--rtts", default="0,40", help="round trips in ms")
    ap.add_argument("--host", default=lab.HOST, help="198.18.0.1: over veth, no added delay (RTT 0 only)")
    a = ap.parse_args()
    lab.HOST = a.host
    cli = os.path.abspath(a.cli)
    rows = []
    for p in range(a.passes):
        stood = lab.machine_pauses()
        print("pass %d: the machine stood still %.0f ms a second" % (p + 1, stood), flush=True)
        for rate in [int(r) for r in a.rates.split(",")] if "upload" in a.parts else ():
            for rtt in [int(r) for r in a.rtts.split(",")]:
                lab.link_args(a.lab, ["--rate", "100", "--up-rate", str(rate), "--rtt", str(rtt)])
                ceiling = rate * 1e6 / 1024 * UP
                with SteadyUpstream(rate) as steady:
                    j = lab.ours(cli, ["--no-latency", "--upload", "http://%s/upload/qv" % lab.HOST], timeout=900)
                up = j.get("upload") or {}
                est = (up.get("estimate") or {}).get("kbps")
                c = curl_upload(int(rate * 1e6 / 8 * 5))
                row = {"pass": p + 1, "kind": "upload", "rate": rate, "rtt": rtt, "ours_err": lab.err_pct(est, ceiling),
                       "steady_kbps": steady.kbps(), "ours_vs_steady": lab.err_pct(est, steady.kbps()),
                       "curl_err": lab.err_pct(c, ceiling), "result": (up.get("outcome") or {}).get("result", "error"),
                       "warnings": [w["code"] for w in up.get("warnings", [])], "sizes": up.get("sizes"),
                       "stood_ms": stood, "raw": j}
                rows.append(row)
                print("pass %d upload %2d Mbit/s %2d ms  ours %s kbps, %s %% of the ceiling, %s %% of the line's steady "
                      "%s kbps, %s  curl -T %s %%  %s" % (
                          p + 1, rate, rtt, est, lab.f(row["ours_err"]), lab.f(row["ours_vs_steady"]),
                          lab.f(row["steady_kbps"]), row["result"], lab.f(row["curl_err"]), ",".join(row["warnings"])),
                      flush=True)
        for queue in (400, 20) if "latency" in a.parts else ():
            lab.link_args(a.lab, ["--rate", "20", "--rtt", "20", "--shaper", "wire", "--queue-ms", str(queue)])
            j = lab.ours(cli, ["http://%s/s64m.jpg" % lab.HOST], timeout=900)
            lat = j.get("latency") or {}
            # The reference under the same working load as ours (four downloads), and under one.
            ref, ref_all = curl_connects_during_download("/s64m.jpg", flows=4)
            ref1, ref1_all = curl_connects_during_download("/s64m.jpg", flows=1)
            row = {"pass": p + 1, "kind": "latency", "queue_ms": queue, "idle_ms": lat.get("idle_ms"),
                   "loaded_download_ms": lat.get("loaded_download_ms"), "curl_loaded_connect_ms": ref,
                   "curl_one_flow_connect_ms": ref1, "curl_all_probes_ms": [ref_all, ref1_all],
                   "estimate_kbps": (j.get("estimate") or {}).get("kbps"), "interval": j.get("interval"),
                   "result": (j.get("outcome") or {}).get("result", "error"), "stood_ms": stood, "raw": j}
            rows.append(row)
            print("pass %d latency queue %3d ms  idle %s ms  loaded %s ms  curl connect from 10 s into 4 downloads %s ms "
                  "(all probes %s), into 1 %s ms (all %s)  est %s kbps %s" % (
                      p + 1, queue, lab.f(lat.get("idle_ms")), lab.f(lat.get("loaded_download_ms")), lab.f(ref),
                      lab.f(ref_all), lab.f(ref1), lab.f(ref1_all), row["estimate_kbps"], row["result"]), flush=True)
            if queue == 20:
                # Probes on and off, alternated: the difference beside the spread of either.
                on, off = [row["estimate_kbps"]], []
                for k in range(a.pairs):
                    if k:
                        on.append((lab.ours(cli, ["http://%s/s64m.jpg" % lab.HOST], timeout=900).get("estimate") or {}).get("kbps"))
                    kj = lab.ours(cli, ["--no-latency", "http://%s/s64m.jpg" % lab.HOST], timeout=900)
                    off.append((kj.get("estimate") or {}).get("kbps"))
                    if k == 0:
                        iv, ivk = j.get("interval") or {}, kj.get("interval") or {}
                        est, estk = on[0], off[0]
                        within = None if None in (est, estk) or not iv or not ivk else (
                            iv["low_kbps"] <= estk <= (iv["high_kbps"] or 1e18) and
                            ivk["low_kbps"] <= est <= (ivk["high_kbps"] or 1e18))
                        print("pass %d probes on %s kbps [%s, %s]  off %s kbps [%s, %s]  within each other's "
                              "interval: %s" % (p + 1, est, iv.get("low_kbps"), iv.get("high_kbps"), estk,
                                                ivk.get("low_kbps"), ivk.get("high_kbps"), within), flush=True)
                rows.append({"pass": p + 1, "kind": "probes", "with": on, "without": off, "within_each_other": within})
                if len(on) > 1 and len(off) > 1 and None not in on + off:
                    print("pass %d probes on %s  off %s kbps: mean difference %.1f kbps, spread (sd) on %.1f off %.1f" % (
                        p + 1, on, off, statistics.mean(on) - statistics.mean(off), statistics.stdev(on),
                        statistics.stdev(off)), flush=True)
        with open(a.out, "w") as fp:
            json.dump(rows, fp)


if __name__ == "__main__":
    main()
