#!/usr/bin/python3
"""Aliased energy of the colour stages, and of new sounds, from `kivo render` of one held note.

Called by bench/aliasing/run, which sets up a private identity and home; see there for what is measured
and why. Arguments: the kivo tool, and a scratch folder to work in (its config folder is the one the
tool reads the identity from).

Environment: RATE (default 48000) the rate of the stage table; NOTES (default "48 72 96") its notes;
SOUND_NOTES (default "60 72 84 96") the notes of the new sounds; SOUNDS (default 20, 0 leaves them out)
how many new sounds; EXTRA whitespace-separated key=value lines set in every patch rendered (the new
sounds' too), in place of the key's line or appended.
"""
import math, os, re, struct, subprocess, sys, wave

import numpy

KIVO, WORK = sys.argv[1], sys.argv[2]
RATE = int(os.environ.get("RATE", "48000"))
NOTES = [int(n) for n in os.environ.get("NOTES", "48 72 96").split()]
SOUND_NOTES = [int(n) for n in os.environ.get("SOUND_NOTES", "60 72 84 96").split()]
SOUNDS = int(os.environ.get("SOUNDS", "20"))
EXTRA = os.environ.get("EXTRA", "").split()
# The key the new sounds come from: fixed, so that every run measures the same twenty sounds.
KEY = "d3a815d8b5f7e0ccd528bc557045d42581c361a55cf5ea26fcfb3f8fc209ecc7"

VELOCITY = 100
HELD_SECONDS = 2.0
TICKS_PER_QUARTER = 480
# The stretch analysed: from 0.6 s, after the attack and the filter's settling, 65,536 samples at
# 48 kHz (to 1.965 s, before the note off). Other rates take the same stretch of time, so the bins are
# 0.73 Hz wide at every rate and ±8 bins is the same ±5.9 Hz around each harmonic.
START_SECONDS = 0.6
SAMPLES_AT_48K = 65536
GUARD_BINS = 8
BAND = (1000.0, 8000.0)
LIMIT_DB = -60.0
CATEGORIES = ["stab", "bass", "sequence", "atmos"]

# 7-term Blackman-Harris: side lobes below -180 dB, a main lobe 7 bins either side, so whatever is
# more than 8 bins from a harmonic is not the harmonic's own leakage.
BLACKMAN_HARRIS_7 = [0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                     0.01081174209837, 0.00077658482522, 0.00001388721735]


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def held_note_midi(note):
    """Format 0, one track at 120 BPM: the note on at 0 and off 2 s (four quarters) later."""
    events = b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")
    events += b"\x00" + bytes([0x90, note, VELOCITY])
    events += variable_length(int(HELD_SECONDS * 2 * TICKS_PER_QUARTER)) + bytes([0x80, note, 0])
    events += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def mid_signal(path):
    """(L + R) / 2 of a 24-bit stereo WAV as float64, and its rate."""
    with wave.open(path) as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.uint8)
    if width != 3 or channels != 2:
        sys.exit("aliasing: %s is not 24-bit stereo" % path)
    b = raw.reshape(-1, 3).astype(numpy.int32)
    values = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8).astype(numpy.float64) / float(1 << 23)
    return 0.5 * (values[0::2] + values[1::2]), rate


def window(count):
    n = numpy.arange(count) * (2.0 * math.pi / count)
    return sum((-1) ** k * a * numpy.cos(k * n) for k, a in enumerate(BLACKMAN_HARRIS_7))


def note_frequency(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def aliased_db(path, note, half_spacing):
    """(aliased energy in 1-8 kHz, aliased energy over the whole band), each over the total, in dB."""
    mid, rate = mid_signal(path)
    start = round(START_SECONDS * rate)
    count = round(SAMPLES_AT_48K * rate / 48000)
    if len(mid) < start + count:
        sys.exit("aliasing: %s is shorter than the stretch analysed" % path)
    energy = numpy.abs(numpy.fft.rfft(mid[start:start + count] * window(count))) ** 2
    width = rate / count
    frequency = numpy.arange(len(energy)) * width
    spacing = note_frequency(note) / (2.0 if half_spacing else 1.0)
    # Distance to the nearest harmonic; harmonic 0 counts too, since a DC offset is no alias.
    distance = numpy.abs(frequency - numpy.round(frequency / spacing) * spacing) / width
    aliased = distance > GUARD_BINS
    band = (frequency >= BAND[0]) & (frequency <= BAND[1])
    total = energy.sum()
    if total <= 0.0:
        sys.exit("aliasing: %s is silent over the stretch analysed" % path)
    db = lambda e: 10.0 * math.log10(e / total) if e > 0.0 else -math.inf
    return db(energy[aliased & band].sum()), db(energy[aliased].sum())


def kivo(*args, env=None):
    return subprocess.run([KIVO, *args], check=True, capture_output=True, text=True, env=env).stdout


def with_values(text, values):
    """The patch text with each key's line replaced. The reader ignores keys it does not know, so a key
    that is not there is a typo or a renamed field, and the figure would silently measure the wrong
    patch: that stops the run."""
    for key, value in values.items():
        text, found = re.subn(r"^%s=.*$" % re.escape(key), "%s=%s" % (key, value), text, flags=re.MULTILINE)
        if found != 1:
            sys.exit("aliasing: the patch has no line %s=" % key)
    return text


def values_of(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def half_spacing(values):
    """An FM ratio of n.5 puts sidebands halfway between the harmonics: the spectrum's spacing is f0 / 2."""
    ratio = float(values.get("fmRatio", "1"))
    return float(values.get("fmAmt", "0")) > 0.0 and abs(ratio - math.floor(ratio) - 0.5) < 1e-3


def with_extra(text):
    """The EXTRA lines: each replaces its key's line where the patch has one (a second line for the
    same key would leave which one counts to the reader), and is appended where it has none."""
    for line in EXTRA:
        key = line.split("=", 1)[0]
        text, found = re.subn(r"^%s=.*$" % re.escape(key), lambda m: line, text, flags=re.MULTILINE)
        if not found:
            text = text.rstrip("\n") + "\n" + line
    return text.rstrip("\n") + "\n"


def render(patch_text, note, rate, name):
    """Renders one held note of the patch (with the EXTRA lines) and measures it."""
    patch = os.path.join(WORK, name + ".txt")
    midi = os.path.join(WORK, "note%d.mid" % note)
    wav = os.path.join(WORK, name + ".wav")
    with open(patch, "w") as f:
        f.write(with_extra(patch_text))
    if not os.path.exists(midi):
        with open(midi, "wb") as f:
            f.write(held_note_midi(note))
    kivo("render", "--patch", patch, "--midi", midi, "--out", wav, "--rate", str(rate), "--force")
    figures = aliased_db(wav, note, half_spacing(values_of(patch_text)))
    os.remove(wav)
    return figures


def clean_saw():
    """The default patch as a plain saw through an open filter, held at full level, and nothing after
    it: no tape, no effect mixed in. The insert order is set so that the drive is in it."""
    return with_values(kivo("patch", "default"), {
        "watA": 5, "wamix": 0, "waa01": 0, "waa11": 0,
        "aS": 1, "cutoff": 18000, "reso": 0, "keytrack": 0, "velToFilter": 0, "filterEnvAmt": 8, "fS": 1,
        "tapeDrive": 0, "tapeWow": 0, "chorusMix": 0, "delayMix": 0, "revMix": 0, "driveMix": 0,
        "fx0": 0, "fx1": 1, "fx2": 2})


def stages():
    drive = lambda t: {"driveAmt": 1, "driveMix": 1, "driveType": t}
    rows = [("none", {}, RATE), ("foldAmt 0.5", {"foldAmt": 0.5}, RATE), ("foldAmt 1", {"foldAmt": 1}, RATE),
            ("drive type 0", drive(0), RATE), ("drive type 1", drive(1), RATE), ("drive type 2", drive(2), RATE),
            ("preDrive 1", {"preDrive": 1}, RATE), ("fmAmt 1, fmRatio 3.5", {"fmAmt": 1, "fmRatio": 3.5}, RATE)]
    # The crusher aliases on purpose; what matters is whether it does the same at every rate.
    rows += [("crushAmt 0.34", {"crushAmt": 0.34}, rate) for rate in sorted({RATE, 48000, 192000})]
    return rows


def stage_table():
    base = clean_saw()
    print("Colour stages, one at a time on a clean saw (held note, velocity 100)")
    print()
    print("| stage | rate | note | aliased 1-8 kHz | aliased, full band |")
    print("|---|---|---|---|---|")
    for name, values, rate in stages():
        text = with_values(base, values)
        for note in NOTES:
            in_band, full = render(text, note, rate, "stage")
            print("| %s | %d | %d | %.1f dB | %.1f dB |" % (name, rate, note, in_band, full), flush=True)


def colour_stages(v):
    """The colour stages a patch has on, with the engine's own thresholds; the tape saturation too, which
    every new sound has a little of, since it is as memoryless a curve as the drive."""
    f = lambda key: float(v.get(key, "0"))
    on = []
    if f("crushAmt") > 0.001:
        on.append("crush %.2f" % f("crushAmt"))
    if f("foldAmt") > 0.001:
        on.append("fold %.2f" % f("foldAmt"))
    if f("preDrive") > 0.001:
        on.append("preDrive %.2f" % f("preDrive"))
    if f("driveMix") > 0.001 and "0" in (v.get("fx0"), v.get("fx1"), v.get("fx2")):
        on.append("drive %d %.2f/%.2f" % (int(f("driveType")), f("driveAmt"), f("driveMix")))
    if f("fmAmt") > 0.001:
        on.append("fm %.2f x%g" % (f("fmAmt"), f("fmRatio")))
    if f("tapeDrive") > 0.001:
        on.append("tape %.2f" % f("tapeDrive"))
    return on


def other_partials(v):
    """What else in a patch puts energy off the harmonics, which this measure counts as aliased too."""
    f = lambda key: float(v.get(key, "0"))
    other = []
    if f("noiseLevel") > 0.0:
        other.append("noise")
    if int(f("unison")) > 1 and f("unisonDetune") > 0.0:
        other.append("unison")
    if f("oscBLevel") > 0.0 and (f("oscBSemi") % 12 != 0 or f("oscBDetune") != 0.0):
        other.append("osc B")
    if f("subLevel") > 0.0:
        other.append("sub")
    if f("ringMix") > 0.0:
        other.append("ring")
    if f("fmAmt") > 0.001 and not half_spacing(v) and f("fmRatio") != round(f("fmRatio")):
        other.append("fm ratio")
    if f("chorusMix") > 0.0:
        other.append("chorus")
    if f("delayMix") > 0.0:
        other.append("delay")
    if f("revMix") > 0.0:
        other.append("reverb")
    if int(f("numMods")) > 0:
        other.append("mods")
    if f("vowelMix") > 0.001 and f("vowelA") != f("vowelB"):
        other.append("vowel sweep")
    return other


def steady(text):
    """The sound with what puts energy off the harmonics by design switched off (noise, detuned voices,
    oscillator B away from whole octaves, the sub an octave down, the ring modulator, modulations,
    the vowel sweep, chorus, delay, reverb), and held still: a short attack to full sustain, the filter envelope and the
    FM depth settled before the stretch analysed. What it keeps is oscillator A, the filter and the
    colour stages at the sound's own settings, at full level, where they alias most. An amplitude that
    still moves in the stretch would widen every harmonic past the 8 bins, which is why the envelopes
    are held: the figure is then the colour stages' aliasing and not the sound's movement."""
    v = values_of(text)
    values = {"numMods": 0, "noiseLevel": 0, "unison": 1, "subLevel": 0, "ringMix": 0, "chorusMix": 0,
              "delayMix": 0, "revMix": 0, "pitchEnvAmt": 0, "glide": 0, "aA": 0.002, "aS": 1,
              "fA": 0.001, "fD": 0.05, "fmDecay": 0.05}
    if float(v.get("oscBSemi", "0")) % 12 != 0 or float(v.get("oscBDetune", "0")) != 0.0:
        values["oscBLevel"] = 0
    # The LFO sweeps the formant filter from vowel A to vowel B; at B = A it stays on A.
    values["vowelB"] = v.get("vowelA", "0")
    return with_values(text, values)


def new_sounds():
    config = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(os.path.join(config, "Kivo", "Synth"), exist_ok=True)
    # Written as the tool keeps it: the key and the three counters, CR LF line ends.
    with open(os.path.join(config, "Kivo", "Synth", "identidad.txt"), "w", newline="") as f:
        f.write("key=%s\r\nsounds=0\r\nmelodies=0\r\ngrooves=0\r\n" % KEY)
    out = os.path.join(WORK, "sounds")
    listing = kivo("new", "--count", str(SOUNDS), "--out", out, "--jobs", "1")
    codes = re.findall(r"^([0-9A-Z]{9}) ", listing, re.MULTILINE)
    if len(codes) != SOUNDS:
        sys.exit("aliasing: kivo new listed %d sounds, not %d:\n%s" % (len(codes), SOUNDS, listing))

    notes = "/".join(map(str, SOUND_NOTES))
    print()
    print("New sounds (kivo new --count %d from a fixed key), aliased 1-8 kHz at notes %s: as made, and"
          % (SOUNDS, notes))
    print("steady (what is off-harmonic by design switched off, envelopes and modulations held still)")
    print()
    print("| sound | category | colour stages on | off-harmonic by design | as made, %s | steady, %s "
          "| worst as made / steady | over %.0f dB |" % (notes, notes, LIMIT_DB))
    print("|---|---|---|---|---|---|---|---|")
    rows = []
    for code in codes:
        with open(os.path.join(out, code, "patch.txt")) as f:
            text = f.read()
        v = values_of(text)
        made = [render(text, note, RATE, "sound")[0] for note in SOUND_NOTES]
        held = [render(steady(text), note, RATE, "steady")[0] for note in SOUND_NOTES]
        on = colour_stages(v)
        rows.append((code, on, made, held))
        over = [name for name, figures in (("as made", made), ("steady", held)) if max(figures) > LIMIT_DB]
        print("| %s | %s | %s | %s | %s | %s | %.1f / %.1f dB | %s |"
              % (code, CATEGORIES[int(v.get("category", "0"))], ", ".join(on) or "-",
                 ", ".join(other_partials(v)) or "-", " / ".join("%.1f" % x for x in made),
                 " / ".join("%.1f" % x for x in held), max(made), max(held), ", ".join(over) or "no"),
              flush=True)

    print()
    for i, note in enumerate(SOUND_NOTES):
        made = [r[0] for r in rows if r[2][i] > LIMIT_DB]
        held = [r[0] for r in rows if r[3][i] > LIMIT_DB]
        print("note %d: over %.0f dB as made %d of %d, steady %d of %d%s"
              % (note, LIMIT_DB, len(made), len(rows), len(held), len(rows),
                 " (" + " ".join(held) + ")" if held else ""))
    plain = [r for r in rows if not any(s.startswith("crush") for s in r[1])]
    for name, column in (("as made", 2), ("steady", 3)):
        if plain:
            worst = max(plain, key=lambda r: max(r[column]))
            note = SOUND_NOTES[worst[column].index(max(worst[column]))]
            print("worst without the crusher, %s: %s, %.1f dB at note %d (%d of %d sounds have no crusher)"
                  % (name, worst[0], max(worst[column]), note, len(plain), len(rows)))


def main():
    print("kivo: %s, rate %d Hz, extra patch lines: %s" % (KIVO, RATE, " ".join(EXTRA) or "none"))
    print()
    stage_table()
    if SOUNDS > 0:
        new_sounds()


main()
