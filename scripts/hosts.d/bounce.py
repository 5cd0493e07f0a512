"""Checks on bounces that ardour7-export wrote (32-bit float WAV). Each command prints one line,
PASS or FAIL with its figures, and exits 1 on FAIL.

    bounce.py same NAME A.wav B.wav ...       every file bit-identical to the first
    bounce.py sounding NAME A.wav UNTIL       sound from the first note (at 0 s) and no digital
                                              silence before UNTIL seconds
    bounce.py switch NAME PLAIN.wav PRESSED.wav AT
                                              the pressed bounce matches the plain one until the
                                              block that holds AT and plays another sound in the
                                              second after AT
    bounce.py parts NAME PLAIN.wav A.wav B.wav ...
                                              every file parts from PLAIN at the same sample
    bounce.py alike NAME A.wav B.wav          A and B play the same sound (spectra within 1 dB)
"""
import struct
import sys

import numpy as np

# The first note starts at 0 s; a synth voice needs a few milliseconds to leave exact zero.
ONSET_LIMIT = 0.010
# A run of exact zeros longer than this, where the region plays, is a gap and not a waveform
# crossing zero.
GAP_LIMIT = 0.010
# Below this level a stretch counts as silent.
SILENT_DB = -70.0
# A switch automated at a time arrives with the processing block that holds that time, and a
# plug-in may take it at the start of that block (the VST3 wrapper hands a block's parameter
# changes over before the block), so a bounce may switch up to one block early. Headless Ardour
# runs blocks of 1024 frames.
BLOCK_FRAMES = 1024
# Band levels of the same sound stay within ALIKE_DB; another sound moves a band by more than
# APART_DB.
ALIKE_DB = 1.0
APART_DB = 3.0


def read(path):
    """(samples as float32 frames x channels, sample rate)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"bounce: {path} is not a WAV file")
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        tag, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = body
        position += 8 + size + (size & 1)
    # Format 3 is IEEE float; 0xFFFE (extensible) is what some writers use for it too.
    if fmt is None or samples is None or fmt[0] not in (3, 0xFFFE) or fmt[5] != 32:
        raise SystemExit(f"bounce: {path} is not a 32-bit float WAV file")
    channels, rate = fmt[1], fmt[2]
    frames = np.frombuffer(samples, dtype="<f4")
    return frames[: len(frames) // channels * channels].reshape(-1, channels), rate


def verdict(ok, name, text):
    print(f"{'PASS' if ok else 'FAIL'} {name}: {text}")
    return 0 if ok else 1


def first_difference(a, b):
    frames = min(len(a), len(b))
    differ = np.nonzero(np.any(a[:frames] != b[:frames], axis=1))[0]
    if len(differ) == 0:
        return None if len(a) == len(b) else frames
    return int(differ[0])


def same(name, paths):
    reference, rate = read(paths[0])
    parts = []
    for path in paths[1:]:
        other, _ = read(path)
        index = first_difference(reference, other)
        if index is not None:
            frames = min(len(reference), len(other))
            largest = float(np.max(np.abs(reference[:frames] - other[:frames])))
            parts.append(f"{path.rsplit('/', 1)[-1]} parts at sample {index} "
                         f"({index / rate:.4f} s), by up to {largest:.4g}")
    groups = {}
    for number, path in enumerate(paths, 1):
        groups.setdefault(read(path)[0].tobytes(), []).append(str(number))
    text = (f"{len(paths)} bounces bit-identical" if not parts
            else f"{len(parts)} of {len(paths) - 1} differ from the first: " + "; ".join(parts)
            + "; identical groups: " + " | ".join(" ".join(g) for g in groups.values()))
    return verdict(not parts, name, text)


def level_db(samples):
    rms = float(np.sqrt(np.mean(np.square(samples, dtype=np.float64)))) if len(samples) else 0.0
    return 20 * np.log10(rms) if rms > 0 else -999.0


def longest_zero_run(samples):
    zero = np.all(samples == 0, axis=1).astype(np.int8)
    if not zero.any():
        return 0, 0
    edges = np.diff(np.concatenate(([0], zero, [0])))
    starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
    longest = int(np.argmax(ends - starts))
    return int(ends[longest] - starts[longest]), int(starts[longest])


def sounding(name, path, until):
    samples, rate = read(path)
    span = samples[: int(until * rate)]
    nonzero = np.nonzero(np.any(span != 0, axis=1))[0]
    if len(nonzero) == 0:
        return verdict(False, name, f"digital silence throughout the first {until:g} s")
    onset = nonzero[0] / rate
    gap, at = longest_zero_run(span[nonzero[0]:])
    ok = onset <= ONSET_LIMIT and gap <= GAP_LIMIT * rate
    return verdict(ok, name, f"digital silence until {onset:.4f} s, then at most {gap / rate:.4f} s "
                             f"of it (at {(nonzero[0] + at) / rate:.4f} s); "
                             f"level {level_db(span):.1f} dBFS")


def band_levels(samples, rate):
    """Third-octave band levels (dB) from 50 Hz to 16 kHz of the mono mix."""
    mono = samples.mean(axis=1).astype(np.float64)
    spectrum = np.abs(np.fft.rfft(mono * np.hanning(len(mono)))) ** 2
    frequencies = np.fft.rfftfreq(len(mono), 1 / rate)
    centres = 50 * 2 ** (np.arange(0, 25) / 3)
    levels = []
    for centre in centres:
        band = (frequencies >= centre / 2 ** (1 / 6)) & (frequencies < centre * 2 ** (1 / 6))
        levels.append(10 * np.log10(spectrum[band].sum() + 1e-20))
    return np.array(levels)


def spectral_distance(a, b, rate):
    """The largest band difference in dB, counting bands within 60 dB of the louder's peak."""
    la, lb = band_levels(a, rate), band_levels(b, rate)
    floor = max(la.max(), lb.max()) - 60
    heard = (la > floor) | (lb > floor)
    return float(np.max(np.abs(la - lb)[heard]))


def switch(name, plain_path, pressed_path, at):
    plain, rate = read(plain_path)
    pressed, _ = read(pressed_path)
    edge = int(at * rate)
    index = first_difference(plain, pressed)
    in_time = index is None or index >= edge - BLOCK_FRAMES
    before = "identical before" if index is None or index >= edge else \
        f"identical until {index / rate:.4f} s, within a block of" if in_time else \
        f"differs from {index / rate:.4f} s, before"
    after_plain, after_pressed = plain[edge:edge + rate], pressed[edge:edge + rate]
    loud, reference = level_db(after_pressed), level_db(after_plain)
    parted = "never parts" if index is None else f"first parts at {index / rate:.4f} s"
    text = f"{before} {at:g} s ({parted}); the second after it at {loud:.1f} dBFS"
    if loud <= SILENT_DB or reference <= SILENT_DB:
        # Nothing to compare: one of the two is silent where the switch should be heard.
        return verdict(False, name, f"{text}, the plain bounce at {reference:.1f} dBFS")
    distance = spectral_distance(after_plain, after_pressed, rate)
    ok = in_time and distance > APART_DB
    return verdict(ok, name, f"{text}, spectrum {distance:.1f} dB from the plain bounce "
                             f"(another sound: over {APART_DB:g} dB)")


def parts(name, plain_path, paths):
    plain, rate = read(plain_path)
    indices = [first_difference(plain, read(path)[0]) for path in paths]
    text = ", ".join("never" if i is None else f"sample {i} ({i / rate:.4f} s)" for i in indices)
    return verdict(len(set(indices)) == 1 and indices[0] is not None, name,
                   f"part from the plain bounce at {text}")


def alike(name, a_path, b_path):
    a, rate = read(a_path)
    b, _ = read(b_path)
    frames = min(len(a), len(b))
    if level_db(a) <= SILENT_DB or level_db(b) <= SILENT_DB:
        return verdict(False, name, f"a bounce is silent ({level_db(a):.1f}, {level_db(b):.1f} dBFS)")
    distance = spectral_distance(a[:frames], b[:frames], rate)
    return verdict(distance <= ALIKE_DB, name,
                   f"spectra {distance:.2f} dB apart (the same sound: within {ALIKE_DB:g} dB)")


def main():
    args = sys.argv[1:]
    try:
        if len(args) >= 3 and args[0] == "same":
            return same(args[1], args[2:])
        if len(args) == 4 and args[0] == "sounding":
            return sounding(args[1], args[2], float(args[3]))
        if len(args) == 5 and args[0] == "switch":
            return switch(args[1], args[2], args[3], float(args[4]))
        if len(args) >= 5 and args[0] == "parts":
            return parts(args[1], args[2], args[3:])
        if len(args) == 4 and args[0] == "alike":
            return alike(args[1], args[2], args[3])
    except (OSError, ValueError) as error:
        print(f"FAIL {args[1]}: {error}")
        return 1
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
