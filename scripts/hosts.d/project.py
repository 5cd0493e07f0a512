"""Puts four bars of chords and a melody at 120 bpm into a session that session.lua built.

    project.py SESSION_DIR SECONDS

Headless Ardour has no import in its Lua bindings, so this writes the MIDI file into the session's
midifiles folder and adds the source, a region on the track's playlist and the session range (the
span the exporter renders) to the session file. Every snapshot of the session gets them.
"""
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# Ardour's own resolution for MIDI files and for positions in beats ("b" + ticks).
TICKS_PER_BEAT = 1920
# Audio-time positions ("a" + superclock ticks) count this many ticks per second.
SUPERCLOCK_PER_SECOND = 282240000
BARS = 4
BEATS_PER_BAR = 4

CHORDS = [(57, 60, 64), (53, 57, 60), (60, 64, 67), (55, 59, 62)]  # Am F C G
MELODY = [76, 72, 74, 76, 77, 76, 74, 72]  # one bar of eighths, moved with the chord


def notes():
    """(start tick, length in ticks, key, velocity), the first starting at tick 0."""
    out = []
    bar = BEATS_PER_BAR * TICKS_PER_BEAT
    eighth = TICKS_PER_BEAT // 2
    for index, chord in enumerate(CHORDS):
        for key in chord:
            out.append((index * bar, bar - eighth, key, 96))
        shift = chord[0] - CHORDS[0][0]
        for step, key in enumerate(MELODY):
            out.append((index * bar + step * eighth, eighth * 3 // 4, key + shift, 110))
    return out


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(data)


def smf():
    events = []
    for start, length, key, velocity in notes():
        events.append((start, 1, bytes((0x90, key, velocity))))
        events.append((start + length, 0, bytes((0x80, key, 0))))
    events.sort(key=lambda e: (e[0], e[1]))
    track = b""
    now = 0
    for tick, _, message in events:
        track += variable_length(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT)
    return header + b"MTrk" + struct.pack(">I", len(track)) + track


def add_region(path, source_name, seconds):
    tree = ET.parse(path)
    session = tree.getroot()
    next_id = int(session.get("id-counter"))
    source_id, region_id, range_id = (str(next_id + i) for i in range(3))
    session.set("id-counter", str(next_id + 3))

    sources = session.find("Sources")
    ET.SubElement(sources, "Source", {"name": source_name, "type": "midi", "flags": "",
                                      "id": source_id, "origin": ""})
    playlist = session.find("Playlists/Playlist[@name='Kivo']")
    if playlist is None:
        raise SystemExit(f"project: {path} has no playlist Kivo")
    length = BARS * BEATS_PER_BAR * TICKS_PER_BEAT
    ET.SubElement(playlist, "Region", {
        "name": source_name[:-4], "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": "0", "import": "0", "external": "0", "sync-marked": "0",
        "left-of-split": "0", "right-of-split": "0", "hidden": "0", "position-locked": "0",
        "valid-transients": "0", "start": "b0", "length": f"b{length}@b0", "sync-position": "b0",
        "ancestral-start": "b0", "ancestral-length": "b0@b0", "stretch": "1", "shift": "1",
        "layering-index": "0", "tags": "", "contents": "1", "id": region_id, "type": "midi",
        "first-edit": "nothing", "layer": "0", "source-0": source_id, "master-source-0": source_id})
    locations = session.find("Locations")
    ET.SubElement(locations, "Location", {
        "id": range_id, "name": "session", "start": "a0",
        "end": f"a{int(seconds * SUPERCLOCK_PER_SECOND)}", "flags": "IsSessionRange",
        "locked": "0", "timestamp": "0", "cue": "0"})
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: project.py SESSION_DIR SECONDS")
    directory, seconds = Path(sys.argv[1]), float(sys.argv[2])
    source_name = "Kivo-take.mid"
    # Ardour names the one folder under interchange after the session's folder.
    folders = [f for f in (directory / "interchange").iterdir() if f.is_dir()]
    if len(folders) != 1:
        raise SystemExit(f"project: expected one folder in {directory}/interchange")
    midifiles = folders[0] / "midifiles"
    midifiles.mkdir(exist_ok=True)
    (midifiles / source_name).write_bytes(smf())
    for snapshot in sorted(directory.glob("*.ardour")):
        add_region(snapshot, source_name, seconds)


if __name__ == "__main__":
    main()
