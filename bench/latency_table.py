"""Turns the rows of bench/latency.py and bench/latency_browser.mjs into the Markdown table of the
README: p50 and p95 of each side and the peer's p50 over the helper's."""
import json
import math
import sys


def pct(samples, q):  # nearest rank
    s = sorted(samples)
    return s[max(0, math.ceil(q * len(s)) - 1)]


rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
print("| Family | Helper call | p50 ms | p95 ms | Peer | p50 ms | p95 ms | Peer p50 / helper p50 |")
print("|---|---|---|---|---|---|---|---|")
for r in rows:
    h50, h95, p50, p95 = (pct(r[k], q) for k, q in (("helperMs", .5), ("helperMs", .95), ("peerMs", .5), ("peerMs", .95)))
    print(f"| {r['family']} | {r['helper']} | {h50:.1f} | {h95:.1f} | {r['peer']} | {p50:.1f} | {p95:.1f} | {p50 / h50:.2f}x |")
print()
for r in rows:
    if r["note"]:
        print(f"- {r['family']}: {r['note']}")
