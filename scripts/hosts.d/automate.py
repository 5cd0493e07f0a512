"""Automates the instrument's "New Sound" switch in a session snapshot: off from the start, on
at SECONDS. Without SECONDS, prints the switch's automation as the snapshot holds it (after Ardour
has saved it again, what Ardour kept of it).

    automate.py SESSION_DIR NAME [SECONDS]

Ardour's Lua bindings reach a VST3's switches but not an LV2's, which are patch properties, so
this writes the automation list of the session file for both.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

TICKS_PER_BEAT = 1920
BEATS_PER_SECOND = 2  # the session's tempo, 120 bpm


def new_sound_list(processor):
    """The automation list of "New Sound": a VST3 names its parameter's number in the controllable
    "New Sound", an LV2 its property."""
    for controllable in processor.findall("Controllable"):
        if controllable.get("name") == "New Sound" and controllable.get("parameter"):
            wanted = "parameter-" + controllable.get("parameter")
            break
    else:
        wanted = None
    for automation in processor.findall("Automation/AutomationList"):
        name = automation.get("automation-id")
        if name == wanted or (wanted is None and name.endswith(":newSound")):
            return automation
    raise SystemExit("automate: the instrument has no New Sound automation list")


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit("usage: automate.py SESSION_DIR NAME [SECONDS]")
    path = Path(sys.argv[1]) / f"{sys.argv[2]}.ardour"
    tree = ET.parse(path)
    processor = tree.getroot().find(".//Routes/Route[@name='Kivo']/Processor[@name='Kivo t Synth']")
    if processor is None:
        raise SystemExit(f"automate: {path} has no instrument on the track Kivo")
    automation = new_sound_list(processor)
    if len(sys.argv) == 3:
        events = automation.find("events")
        points = " ".join((events.text or "").split()) if events is not None else ""
        print(f"{automation.get('state')}, {points or 'no points'}")
        return
    tick = round(float(sys.argv[3]) * BEATS_PER_SECOND * TICKS_PER_BEAT)
    automation.set("state", "Play")
    automation.set("interpolation-style", "Discrete")
    for old in automation.findall("events"):
        automation.remove(old)
    ET.SubElement(automation, "events").text = f"b0 0\nb{tick} 1\n"
    tree.write(path, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
