#!/usr/bin/python3
"""`kivo serve` in a real browser: the server runs on a small private library, headless Chromium driven
by selenium uses its page as a person would, and plain requests try what a stranger would:

  - a request without the token, to another Host, or a change from another origin is refused, and
    changes nothing; no file outside the sound folders is handed out, whatever the address holds
    (.., percent-encoding, a link planted in a sound folder);
  - the filters narrow the list and live in the address, so a reload keeps them;
  - a star and a note made on the page are in the library at once (`kivo history`);
  - More Like This makes a variation whose card appears, with the row's parent;
  - a preview plays, streamed as Opus of its WAV file's length to the sample and a tenth of its bytes;
    j/k move and stop what played; auto-play plays the next; a kit voice plays;
  - a sound whose folder is gone is not made again for a look at its card, and is made again, byte for
    byte as it was, when it plays;
  - New Sounds at the top makes the sounds asked for, and their cards appear;
  - at 390 and 1366 pixels wide nothing is wider than the window; no error in the console;
  - Ctrl-C stops the server cleanly, also while a job makes sounds: those written stay whole, nothing
    half made is left.

Usage: serve_browser_test.py KIVO [--screenshot FILE.png]
Exits 77 (a skip for ctest) with one line when no browser is installed.
"""
import json, os, shutil, signal, subprocess, sys, tempfile, time, wave
import urllib.error, urllib.request

import headless_browser

WAIT_SECONDS = 90
OPUS_SHARE = 0.1  # the streamed preview against its WAV file, in bytes
NARROW, WIDE = 390, 1366
NOTE = "for the <b>dub</b> track"


def browser():
    """A headless Chromium with its console log kept; a skip when none is installed."""
    return headless_browser.browser("serve browser test")


def wait_for(condition, what):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    sys.exit("timed out waiting for " + what)


class Library:
    """A private identity, library and sound folder, and the kivo program to run on them."""

    def __init__(self, program, folder):
        self.program = program
        self.environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                                XDG_DATA_HOME=os.path.join(folder, "data"))
        self.sounds = os.path.join(folder, "sounds")

    def run(self, *arguments):
        run = subprocess.run([self.program] + list(arguments), env=self.environment, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("kivo %s exited %d:\n%s%s" % (" ".join(arguments), run.returncode, run.stdout, run.stderr))
        return run.stdout

    def history(self, *filters):
        return json.loads(self.run("history", "--json", *filters))


def request(url, method="GET", body=None, headers=None):
    """The status and the JSON (or raw bytes) of a plain request, as a program other than the page sends it."""
    data = None if body is None else json.dumps(body).encode()
    call = urllib.request.Request(url, data=data, method=method,
                                  headers=dict({"Content-Type": "application/json"} if data else {}, **(headers or {})))
    try:
        with urllib.request.urlopen(call, timeout=WAIT_SECONDS) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def opus_frames(ogg):
    """The samples an Ogg Opus file plays: its last granule position less the pre-skip of its header."""
    import struct
    last = ogg.rfind(b"OggS")
    head = ogg.find(b"OpusHead")
    return struct.unpack("<q", ogg[last + 6:last + 14])[0] - struct.unpack("<H", ogg[head + 10:head + 12])[0]


def check_strangers(library, origin, token, code):
    failures = []
    own = {"Origin": origin}
    cases = [
        ("no token", origin + "/api/sounds", "GET", None, {}, 403),
        ("a wrong token", origin + "/api/sounds?token=" + "0" * len(token), "GET", None, {}, 403),
        ("the page without its token", origin + "/", "GET", None, {}, 403),
        ("another Host", origin + "/api/sounds?token=" + token, "GET", None, {"Host": "rebound.example:80"}, 403),
        ("a star from another origin", origin + "/api/sounds/%s?token=%s" % (code, token), "POST", {"starred": True},
         {"Origin": "http://attacker.example"}, 403),
        ("a star without an origin", origin + "/api/sounds/%s?token=%s" % (code, token), "POST", {"starred": True}, {}, 403),
        ("a star that is no change", origin + "/api/sounds/%s?token=%s" % (code, token), "POST", {"starred": "yes"}, own, 400),
        ("a star of no sound", origin + "/api/sounds/AB23CDE45?token=" + token, "POST", {"starred": True}, own, 404),
        ("a list filter it does not know", origin + "/api/sounds?categroy=bass&token=" + token, "GET", None, {}, 400),
        ("a tempo that is no number", origin + "/api/sounds?tempo_min=fast&token=" + token, "GET", None, {}, 400),
        ("a note larger than any", origin + "/api/sounds/%s?token=%s" % (code, token), "POST", {"note": "x" * 100000}, own, 413),
        ("a note too long", origin + "/api/sounds/%s?token=%s" % (code, token), "POST", {"note": "x" * 20000}, own, 400),
        ("a job of too many sounds", origin + "/api/jobs?token=" + token, "POST", {"vary": code, "count": 100000}, own, 400),
        ("dot-dot", origin + "/files/%s/../../config/Kivo/Synth/identidad.txt?token=%s" % (code, token), "GET", None, {}, 400),
        ("encoded dot-dot", origin + "/files/%s/%%2e%%2e%%2f%%2e%%2e%%2fconfig%%2fKivo%%2fSynth%%2fidentidad.txt?token=%s"
         % (code, token), "GET", None, {}, 400),
        ("a code that is a path", origin + "/files/..%2f..%2fconfig/patch.txt?token=" + token, "GET", None, {}, 400),
        ("a link out of the folder", origin + "/files/%s/kit/Kick.wav?token=%s" % (code, token), "GET", None, {}, 403),
    ]
    # A link planted where a kit voice was: it must not be followed out of the folder.
    identity = os.path.join(os.path.dirname(library.sounds), "config", "Kivo", "Synth", "identidad.txt")
    secret = [line.split("=", 1)[1].strip().encode() for line in open(identity) if line.startswith("key")][0]
    kick = os.path.join(library.sounds, code, "kit", "Kick.wav")
    os.remove(kick)
    os.symlink(identity, kick)
    for name, url, method, body, headers, expected in cases:
        status, content = request(url, method, body, headers)
        if status != expected:
            failures.append("%s: status %d, expected %d" % (name, status, expected))
        elif secret in content:
            failures.append("%s: the answer holds the user's key" % name)
        elif status != 200 and "error" not in json.loads(content):
            failures.append("%s: no error line in %r" % (name, content))
    if code in [s["code"] for s in library.history("--starred")]:
        failures.append("a refused star changed the library")
    status, wav = request(origin + "/files/%s/preview.wav?token=%s" % (code, token))
    if status != 200 or len(wav) != os.path.getsize(os.path.join(library.sounds, code, "preview.wav")):
        failures.append("the preview of %s: status %d, %d bytes" % (code, status, len(wav)))
    status, opus = request(origin + "/previews/%s.opus?token=%s" % (code, token))
    if status != 200 or not opus.startswith(b"OggS") or len(opus) > OPUS_SHARE * len(wav):
        failures.append("the streamed preview of %s: status %d, %d bytes against the WAV's %d" % (code, status, len(opus), len(wav)))
    elif opus_frames(opus) != wave.open(os.path.join(library.sounds, code, "preview.wav")).getnframes():
        failures.append("the streamed preview of %s lasts %d samples, its WAV %d"
                        % (code, opus_frames(opus), wave.open(os.path.join(library.sounds, code, "preview.wav")).getnframes()))
    return failures


def cards(driver):
    return driver.execute_script("return Array.from(document.querySelectorAll('main > article')).map(c => c.dataset.code)")


def check_page(driver, library, origin, token, codes, bass):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    failures = []
    wait_for(lambda: len(cards(driver)) == len(codes), "%d cards" % len(codes))
    if cards(driver) != codes:
        failures.append("cards %s, newest first expected %s" % (cards(driver), codes))

    # A filter narrows the list and stands in the address; the address alone brings it back.
    Select(driver.find_element(By.NAME, "category")).select_by_value("bass")
    wait_for(lambda: cards(driver) == [bass], "the bass filter")
    if "category=bass" not in driver.current_url:
        failures.append("the filter is not in the address: " + driver.current_url)
    driver.get(driver.current_url)
    wait_for(lambda: cards(driver) == [bass], "the bass filter after a reload")
    driver.get(origin + "/?token=" + token)
    wait_for(lambda: len(cards(driver)) == len(codes), "the whole list again")

    # Star and note from the page: the library has them at once.
    card = driver.find_element(By.ID, "sound-" + bass)
    card.find_element(By.CSS_SELECTOR, ".star").click()
    wait_for(lambda: card.find_element(By.CSS_SELECTOR, ".star").get_attribute("aria-pressed") == "true", "the star")
    if [s["code"] for s in library.history("--starred")] != [bass]:
        failures.append("kivo history --starred does not list %s after the star" % bass)
    note = card.find_element(By.CSS_SELECTOR, "textarea")
    note.clear()
    note.send_keys(NOTE)
    card.find_element(By.CSS_SELECTOR, ".save-note").click()
    wait_for(lambda: "saved" in driver.find_element(By.ID, "status").text, "the note saved")
    if [s["note"] for s in library.history() if s["code"] == bass] != [NOTE]:
        failures.append("the note of %s is not in the library" % bass)
    if driver.execute_script("return document.querySelectorAll('main b').length") != 0:
        failures.append("a note became markup")

    # More like this: the variation's card appears at the top, and the library names its parent.
    card.find_element(By.CSS_SELECTOR, ".more").click()
    wait_for(lambda: len(cards(driver)) == len(codes) + 1, "the variation's card")
    varied = cards(driver)[0]
    rows = [s for s in library.history() if s["code"] == varied]
    if not rows or rows[0]["parent"] != bass or rows[0]["kind"] != "variation":
        failures.append("the new card %s is no variation of %s in the library: %s" % (varied, bass, rows))
    if not os.path.isfile(os.path.join(library.sounds, varied, "preview.wav")):
        failures.append("the variation's folder was not written")
    wait_for(lambda: "1 of 1 written" in driver.find_element(By.ID, "status").text, "the job's progress")

    # New sounds from the bar at the top: two new cards, in the library with the category asked for.
    Select(driver.find_element(By.CSS_SELECTOR, "#make select[name=category]")).select_by_value("atmos")
    count = driver.find_element(By.CSS_SELECTOR, "#make input[name=count]")
    count.clear()
    count.send_keys("2")
    driver.find_element(By.CSS_SELECTOR, "#make button").click()
    wait_for(lambda: "2 of 2 written" in driver.find_element(By.ID, "status").text, "the new sounds' progress")
    wait_for(lambda: len(cards(driver)) == len(codes) + 3, "the new sounds' cards")
    atmos = [s["code"] for s in library.history("--category", "atmos")]
    if sorted(atmos) != sorted(cards(driver)[:2]):
        failures.append("the new cards %s are not the library's new atmos sounds %s" % (cards(driver)[:2], atmos))
    return failures


def check_players(driver, library):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    failures = []
    started = driver.execute_async_script("""
        const done = arguments[0];
        const audio = document.querySelector('main > article audio.preview');
        audio.addEventListener('playing', () => done(true), { once: true });
        audio.addEventListener('error', () => done(false), { once: true });
        audio.play().catch(() => done(false));""")
    if not started:
        failures.append("the first card's preview does not play")
    else:
        wait_for(lambda: driver.execute_script("return document.querySelector('main > article audio.preview').currentTime > 0.1"),
                 "the preview to play on")
    # A kit voice, one whose name has a space, plays from its card too, once the kit is opened.
    voice = driver.execute_async_script("""
        const done = arguments[0];
        const kit = document.querySelector('main > article details.kit');
        kit.addEventListener('toggle', () => {
          const audio = kit.querySelector('audio[aria-label^="Open Hat of"]');
          if (!audio) { done(-2); return; }
          audio.addEventListener('loadedmetadata', () => done(audio.duration), { once: true });
          audio.addEventListener('error', () => done(-1), { once: true });
          audio.preload = 'metadata';
          audio.load();
        }, { once: true });
        kit.open = true;""")
    if not voice or voice <= 0:
        failures.append("the Open Hat voice does not load: %s" % voice)
    names = driver.execute_script(
        "return Array.from(document.querySelectorAll('audio')).filter(a => !a.getAttribute('aria-label')).length")
    if names:
        failures.append("%d players without an accessible name" % names)
    playing = lambda: driver.execute_script(
        "return Array.from(document.querySelectorAll('audio')).filter(a => !a.paused).map(a => a.closest('article').dataset.code)")
    current = lambda: driver.execute_script("const c = document.querySelector('article.current'); return c && c.dataset.code")
    driver.execute_script("document.querySelector('main > article').focus()")
    ActionChains(driver).send_keys("j").perform()
    if current() != cards(driver)[1] or playing():
        failures.append("j: current %s and playing %s, expected %s and nothing" % (current(), playing(), cards(driver)[1]))
    ActionChains(driver).send_keys("a").perform()
    ActionChains(driver).send_keys("j").perform()
    wait_for(lambda: playing() == [cards(driver)[2]], "auto-play of the next sound")
    ActionChains(driver).send_keys("s").perform()
    wait_for(lambda: playing() == [], "Stop")
    # Inside a focused player the arrows are the player's: the selection stays.
    before = current()
    driver.execute_script("document.querySelector('article.current audio.preview').focus()")
    ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
    if current() != before:
        failures.append("an arrow in a focused player moved the selection from %s to %s" % (before, current()))
    return failures


def check_width(driver):
    return headless_browser.widths_that_overflow(driver, (NARROW, WIDE))


def check_interrupt(server, library, origin, token):
    """Ctrl-C while a job makes sounds: the server stops, the sounds written stay whole, nothing half made
    is left in the folder."""
    failures = []
    status, body = request(origin + "/api/jobs?token=" + token, "POST", {"category": "stab", "count": 4}, {"Origin": origin})
    if status != 202:
        return ["a job of new sounds: status %d, %r" % (status, body)]
    job = json.loads(body)["id"]
    wait_for(lambda: json.loads(request(origin + "/api/jobs/%d?token=%s" % (job, token))[1])["done"] >= 1, "the job's first sound")
    server.send_signal(signal.SIGINT)
    try:
        status = server.wait(timeout=WAIT_SECONDS)
        rest = server.stdout.read()
        if status != 0 or "stopped" not in rest:
            failures.append("after Ctrl-C the server exited %d, saying %r" % (status, rest))
    except subprocess.TimeoutExpired:
        return failures + ["Ctrl-C did not stop the server"]
    for name in os.listdir(library.sounds):
        if name.startswith("."):
            failures.append("Ctrl-C left %s in the sound folder" % name)
        elif not os.path.isfile(os.path.join(library.sounds, name, "preview.wav")):
            failures.append("Ctrl-C left the folder %s without its preview" % name)
    return failures


def main():
    arguments = sys.argv[1:]
    if not arguments:
        sys.exit(__doc__)
    program = os.path.abspath(arguments[0])
    screenshot = arguments[arguments.index("--screenshot") + 1] if "--screenshot" in arguments else None

    driver = browser()
    folder = tempfile.mkdtemp(prefix="kivo-serve-test-")
    server = None
    try:
        library = Library(program, folder)
        library.run("new", "--category", "bass", "--out", library.sounds)
        library.run("new", "--count", "2", "--category", "stab", "--jobs", "2", "--out", library.sounds)
        codes = [s["code"] for s in library.history()]
        bass = [s["code"] for s in library.history("--category", "bass")][0]

        # A sound whose folder is gone: the page's first look at it makes it again, exactly.
        gone = [c for c in codes if c != bass][-1]
        kept = os.path.join(folder, "kept-" + gone)
        shutil.move(os.path.join(library.sounds, gone), kept)

        server = subprocess.Popen([program, "serve", library.sounds], env=library.environment,
                                  stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "serve-errors.txt"), "w"), text=True)
        first = server.stdout.readline().strip()
        if not first.startswith("kivo serve: http://127.0.0.1:") or "token=" not in first:
            sys.exit("kivo serve printed %r" % first)
        address = first.split(" ", 2)[2]
        origin, token = address.split("/?token=")

        # The browser first: the stranger's checks plant a link in a sound folder.
        driver.set_window_size(WIDE, 1000)
        driver.get(address)
        failures = check_page(driver, library, origin, token, codes, bass)
        failures += check_players(driver, library)
        # Scrolled past, it stays gone; played, it is made again.
        if os.path.exists(os.path.join(library.sounds, gone)):
            failures.append("the folder of %s was made again before it played" % gone)
        driver.execute_script("document.getElementById('sound-' + arguments[0]).scrollIntoView()", gone)
        wait_for(lambda: driver.execute_script("return document.querySelector('#sound-' + arguments[0] + ' audio.preview')", gone),
                 "the player of %s" % gone)
        played = driver.execute_async_script("""
            const [code, done] = arguments;
            const audio = document.querySelector('#sound-' + code + ' audio.preview');
            audio.addEventListener('playing', () => { audio.pause(); done(true); }, { once: true });
            audio.addEventListener('error', () => done(false), { once: true });
            audio.play().catch(() => done(false));""", gone)
        if not played:
            failures.append("the preview of %s, whose folder was gone, did not play" % gone)
        made_again = os.path.join(library.sounds, gone)
        differing = [name for name in ("patch.txt", "melody.mid", "drums.mid", "preview.wav", "kit/Open Hat.wav")
                     if not os.path.isfile(os.path.join(made_again, name))
                     or open(os.path.join(made_again, name), "rb").read() != open(os.path.join(kept, name), "rb").read()]
        if differing:
            failures.append("the folder of %s was not made again as it was: %s differ" % (gone, ", ".join(differing)))
        failures += check_width(driver)
        severe = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        failures += ["console error: " + message for message in severe]
        if screenshot:
            driver.set_window_size(WIDE, 1000)
            driver.execute_script("document.activeElement && document.activeElement.blur();"
                                  "document.querySelectorAll('article').forEach(c => c.classList.remove('current'));"
                                  "document.getElementById('autoplay').checked = false;"
                                  "document.getElementById('status').textContent = '';"
                                  "window.scrollTo(0, 0)")
            wait_for(lambda: driver.execute_script(
                "return Array.from(document.querySelectorAll('img')).every(i => i.complete && i.naturalWidth > 0)"),
                "the pictures")
            time.sleep(0.5)
            driver.save_screenshot(screenshot)
        failures += check_strangers(library, origin, token, [c for c in codes if c != bass][0])

        failures += check_interrupt(server, library, origin, token)
    finally:
        driver.quit()
        if server and server.poll() is None:
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("serve browser test FAILED:\n  " + "\n  ".join(failures))
        sys.exit(1)
    print("serve browser test passed")


if __name__ == "__main__":
    main()
