#!/usr/bin/env python3
"""Prints the benchmark table from the outputs bench/run collects in one folder: Synth.json,
Generator.json and DrumKit.json (Google Benchmark JSON), host.txt ("name value" lines of
kivo_bench_Host) and new.txt (milliseconds of each `kivo new`). A missing figure prints as n/a."""
import json, os, platform, statistics, subprocess, sys, datetime
out = sys.argv[1]

def bench(name):
    with open(os.path.join(out, name + ".json")) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}

synth, generator, kit = bench("Synth"), bench("Generator"), bench("DrumKit")
def lines(name):
    path = os.path.join(out, name)
    return open(path).read().split("\n") if os.path.exists(path) else []

host = dict(l.split() for l in lines("host.txt") if l.strip())
new = [int(x) for l in lines("new.txt") for x in l.split()]

def ms(b):
    # Processor time of the measuring thread: on a shared machine wall time mostly measures the others.
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["cpu_time"] * scale

def first(table, *names):
    """The first benchmark whose name is one of `names` or starts with one and a "/"."""
    for n in names:
        for key, value in table.items():
            if key == n or key.startswith(n + "/"):
                return value
    raise KeyError(names[0])

analyze = [ms(generator["analyzeOnePatch/%d" % c]) for c in range(4)]
rows = [
    ("synth, heavy patch, 16 voices", "%.1f x real time" % first(synth, "heavySixteenVoices")["xRealTime"]),
    ("synth, typical patch, 8 voices", "%.1f x real time" % first(synth, "typicalEightVoices")["xRealTime"]),
    ("buildRuntime", "%.2f ms" % ms(first(synth, "buildRuntimeAdditive"))),
    ("analyze (Stab, Bass, Sequence / Atmos)", "%.1f, %.1f, %.1f / %.1f ms" % tuple(analyze)),
    ("generate, empty history", "p50 %.1f ms, p95 %.1f ms" % (first(generator, "generateEmptyHistory")["p50_cpu_ms"], first(generator, "generateEmptyHistory")["p95_cpu_ms"])),
    ("generate, 128 sounds of history", "p50 %.1f ms, p95 %.1f ms" % (first(generator, "generateFullHistory")["p50_cpu_ms"], first(generator, "generateFullHistory")["p95_cpu_ms"])),
    ("drum kit at 48 kHz (median of 5)", "%.1f ms" % ms(first(kit, "generateKitSeededAt48k_median", "generateKitSeededAt48k"))),
    ("kivo new (median of %d)" % len(new) if new else "kivo new", "%d ms" % statistics.median(new) if new else "n/a"),
    ("New Sound press to commit (plug-in)", "p50 %s ms, p95 %s ms" % (host["press_to_commit_p50_ms"], host["press_to_commit_p95_ms"]) if host else "n/a"),
    ("processBlock, 16 voices of generated sounds", "%s x real time (slowest sound %s)" % (host["process_block_16_voices_xrt"], host["process_block_16_voices_xrt_min"]) if host else "n/a"),
]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.processor())
print("%s, %s, %d cores, load %.1f" % (datetime.date.today().isoformat(), cpu, os.cpu_count(), os.getloadavg()[0]))
print()
print("| figure | value |")
print("|---|---|")
for name, value in rows:
    print("| %s | %s |" % (name, value))
