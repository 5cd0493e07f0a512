"""Prints the sound code the instrument's saved state holds in a session snapshot, or "(none)".

    state.py SESSION_DIR SNAPSHOT

The VST3 state sits in the snapshot as a base64 chunk; Ardour keeps an LV2 state in a state.ttl
under the session's plugins folder, in the folder the snapshot names, where the instrument's state
string is "<size>.<characters>": the plug-in framework's own base64, six bits a character from
its own alphabet, packed from the lowest bit of the first byte up.
"""
import base64
import html
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

CODE = re.compile(r"code=([A-Z0-9]*)")
STATE_STRING = re.compile(r'StateString>\s*"(\d+)\.([^"]*)"')
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def framework_base64(size, characters):
    value = 0
    for index, character in enumerate(characters):
        value |= ALPHABET.index(character) << (6 * index)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def vst3_text(snapshot):
    chunk = ET.parse(snapshot).getroot().find(".//Processor[@type='vst3']/vst3/chunk")
    if chunk is None or not chunk.text:
        return ""
    return base64.b64decode(chunk.text).decode("utf-8", "replace")


def lv2_text(directory, snapshot):
    processor = ET.parse(snapshot).getroot().find(".//Processor[@type='lv2']/lv2")
    if processor is None:
        return ""
    processor_id = ET.parse(snapshot).getroot().find(".//Processor[@type='lv2']").get("id")
    state = directory / "plugins" / processor_id / processor.get("state-dir", "") / "state.ttl"
    if not state.is_file():
        return ""
    match = STATE_STRING.search(state.read_text("utf-8", "replace"))
    if not match:
        return ""
    return framework_base64(int(match.group(1)), match.group(2)).decode("utf-8", "replace")


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: state.py SESSION_DIR SNAPSHOT")
    directory = Path(sys.argv[1])
    snapshot = directory / f"{sys.argv[2]}.ardour"
    text = html.unescape(vst3_text(snapshot) or lv2_text(directory, snapshot))
    match = CODE.search(text)
    print(match.group(1) or "(empty)" if match else "(none)")


if __name__ == "__main__":
    main()
