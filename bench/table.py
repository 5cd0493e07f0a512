#!/usr/bin/python3
"""Prints the benchmark table from the outputs bench/run collects in one folder: Synth.json,
Generator.json, DrumKit.json and Loudness.json (Google Benchmark JSON), host.txt ("name value" lines
of kivo_bench_Host), new.txt (milliseconds of each `kivo new`), render.txt ("name value" lines of
bench/render/run), peers.txt ("name value" lines of
kivo_bench_Peers) or peers-status.txt (why there are no peer figures). A missing figure prints as
n/a."""
import json, os, platform, statistics, subprocess, sys, datetime
out = sys.argv[1]

def bench(name):
    with open(os.path.join(out, name + ".json")) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}

synth, generator, kit = bench("Synth"), bench("Generator"), bench("DrumKit")
loudness = bench("Loudness") if os.path.exists(os.path.join(out, "Loudness.json")) else {}
def lines(name):
    path = os.path.join(out, name)
    return open(path).read().split("\n") if os.path.exists(path) else []

host = dict(l.split() for l in lines("host.txt") if l.strip())
new = [int(x) for l in lines("new.txt") for x in l.split()]
# "name value..." lines; comment lines start with '#'.
peers = dict(l.split(None, 1) for l in lines("peers.txt") if l.strip() and not l.startswith("#"))
peers_status = " ".join(lines("peers-status.txt")).strip()
render = dict(l.split(None, 1) for l in lines("render.txt") if l.strip())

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
    ("kivo render, heavy chord (median of %s runs)" % render["runs"].strip() if render else "kivo render, heavy chord",
     "%s x real time processor, %s x wall (user %s x; load %s)" % (render["processor_x"].strip(), render["wall_x"].strip(),
                                                                   render["user_x"].strip(), render["load"].strip()) if render else "n/a"),
    ("New Sound press to commit (plug-in)", "p50 %s ms, p95 %s ms" % (host["press_to_commit_p50_ms"], host["press_to_commit_p95_ms"]) if host else "n/a"),
    ("processBlock, 16 voices of generated sounds", "%s x real time (slowest sound %s)" % (host["process_block_16_voices_xrt"], host["process_block_16_voices_xrt_min"]) if host else "n/a"),
]

# The levelling of a new sound, per category (kivo_bench_Loudness: argument -1 is all of them in turn).
def levelling(b):
    return "p50 %.1f ms, p95 %.1f ms, max %.1f ms" % (b["p50_cpu_ms"], b["p95_cpu_ms"], b["max_cpu_ms"])
def loudness_row(name, benchmark):
    try:
        rows.append((name, levelling(first(loudness, benchmark))))
    except KeyError:
        rows.append((name, "n/a"))
for arg, category in [(-1, "all categories"), (0, "Stab"), (1, "Bass"), (2, "Sequence"), (3, "Atmos")]:
    loudness_row("levelling a new sound, %s" % category, "levelNewSound/%d" % arg)
loudness_row("levelling: the reference phrase rendered, all categories", "renderPhrase/-1")

# Kivo's LV2 beside synthv1's in one offline host (kivo_bench_Peers), per block length.
# A failed check (silence, or Kivo not playing the heavy patch) leaves only its reason.
blocks = [] if peers_status else sorted({int(k[5:].split("_")[0]) for k in peers if k.startswith("block")}, reverse=True)
for block in blocks:
    figure = lambda name: peers.get("block%d_%s" % (block, name), "n/a").strip()
    rows.append(("LV2, block %d: Kivo heavy / synthv1 defaults / synthv1 effects" % block,
                 "%s / %s / %s x real time" % (figure("kivo_heavy_xrt"), figure("synthv1_default_xrt"), figure("synthv1_effects_xrt"))))
    rows.append(("LV2, block %d: Kivo / synthv1 (defaults, effects)" % block,
                 "%s, %s (each turn of runs: %s; %s)" % (figure("ratio_kivo_heavy_to_synthv1_default"), figure("ratio_kivo_heavy_to_synthv1_effects"),
                                                         figure("ratio_kivo_heavy_to_synthv1_default_per_turn"), figure("ratio_kivo_heavy_to_synthv1_effects_per_turn"))))
    rows.append(("LV2, block %d: peak, the same three" % block,
                 "%s / %s / %s dBFS (Kivo the same bits as its engine: %s)" % (figure("kivo_heavy_peak_dbfs"), figure("synthv1_default_peak_dbfs"),
                                                                              figure("synthv1_effects_peak_dbfs"), figure("kivo_heavy_same_as_engine"))))
if peers_status:
    rows.append(("LV2: Kivo beside synthv1", peers_status))
elif not blocks:
    rows.append(("LV2: Kivo beside synthv1", "n/a"))
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.processor())
def commit():
    """The commit measured, and whether the engine or plug-in sources differ from it."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    git = lambda *a: subprocess.run(["git", "-C", root] + list(a), capture_output=True, text=True)
    head = git("rev-parse", "--short", "HEAD")
    if head.returncode != 0:
        return "commit unknown"
    changed = git("diff", "--quiet", "HEAD", "--", "source").returncode != 0
    return "commit %s%s" % (head.stdout.strip(), " with local changes under source/" if changed else "")
print("%s, %s, %d cores, load %.1f, %s" % (datetime.date.today().isoformat(), cpu, os.cpu_count(), os.getloadavg()[0], commit()))
print()
print("| figure | value |")
print("|---|---|")
for name, value in rows:
    print("| %s | %s |" % (name, value))
