#!/usr/bin/python3
"""The gallery page in a real browser: headless Chromium driven by selenium opens the page that
`kivo new --count N --gallery` writes, from the file system, and checks what a person would meet:

  - no error in the browser's console;
  - every preview player reaches the duration of its WAV file;
  - every picture loads, at the size it was drawn;
  - the copy button puts the recall command on the clipboard, or selects it in its visible field;
  - the keys move between the sounds and play and pause them;
  - text read from the folders is shown as text, never as markup; a damaged preview costs its card
    only the player and the pictures.

Usage: gallery_browser_test.py KIVO [--count N] [--screenshot FILE.png]
  KIVO          the kivo program to test
  --count N     sounds to make (default 3)
  --screenshot  also save a picture of the page (the README's is taken with --count 12)
Exits 77 (a skip for ctest) with one line when no browser is installed.
"""
import os, shutil, subprocess, sys, tempfile, time, wave

import headless_browser

WAIT_SECONDS = 60
DURATION_TOLERANCE = 0.005  # seconds: a player's duration is the WAV's frames over its rate
PICTURE_WIDTH = 960
WINDOW = (1440, 1000)
SCREENSHOT_WINDOW = (1800, 1400)
MARKUP_NAME = "<b>bold&\"x'"  # a folder name that is markup if the page does not escape it


def browser():
    """A headless Chromium with its console log kept; a skip when none is installed."""
    return headless_browser.browser("gallery browser test")


def kivo(program, arguments, environment, expect_status=0):
    run = subprocess.run([program] + arguments, env=environment, capture_output=True, text=True)
    if run.returncode != expect_status:
        sys.exit("kivo %s exited %d:\n%s%s" % (" ".join(arguments), run.returncode, run.stdout, run.stderr))
    return run


def wav_seconds(path):
    with wave.open(path, "rb") as wav:
        return wav.getnframes() / wav.getframerate()


def make_sounds(program, folder, count):
    """`count` sounds with a private identity and library, a damaged one and one with a hostile name."""
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                       XDG_DATA_HOME=os.path.join(folder, "data"))
    sounds = os.path.join(folder, "sounds")
    kivo(program, ["new", "--count", str(count), "--jobs", "2", "--gallery", "--out", sounds], environment)
    codes = sorted(name for name in os.listdir(sounds) if len(name) == 9)
    extras = 0
    if count < 12:
        # A copy whose preview is cut to a few bytes, and a folder whose name is markup.
        damaged = os.path.join(sounds, "damaged")
        shutil.copytree(os.path.join(sounds, codes[0]), damaged)
        with open(os.path.join(damaged, "preview.wav"), "r+b") as preview:
            preview.truncate(20)
        shutil.copytree(os.path.join(sounds, codes[0]), os.path.join(sounds, MARKUP_NAME))
        run = kivo(program, ["gallery", sounds], environment)
        if "damaged/preview.wav" not in run.stderr or run.stderr.count("\n") != 1:
            sys.exit("one line for the damaged preview expected, got:\n" + run.stderr)
        extras = 2
    return sounds, codes, extras


def wait_for(driver, condition, what):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    sys.exit("timed out waiting for " + what)


def check_page(driver, sounds, codes, extras):
    failures = []
    cards = driver.execute_script("return document.querySelectorAll('main > article').length")
    if cards != len(codes) + extras:
        failures.append("%d cards for %d sound folders" % (cards, len(codes) + extras))
    if driver.execute_script("return document.querySelectorAll('main b').length") != 0:
        failures.append("a folder's name became markup")
    if extras and driver.execute_script(
            "return Array.from(document.querySelectorAll('h2')).some(h => h.textContent === arguments[0])", MARKUP_NAME) is not True:
        failures.append("the folder named with markup is not shown as its text")

    # Every player, asked for its metadata, reports the WAV's own length.
    players = driver.execute_script(
        "return Array.from(document.querySelectorAll('audio')).map(a => a.getAttribute('src'))")
    if extras and len(players) != len(codes) + extras - 1:
        failures.append("%d players: the damaged preview must have none, every other sound one" % len(players))
    for index, source in enumerate(players):
        duration = driver.execute_async_script("""
            const [index, done] = arguments;
            const audio = document.querySelectorAll('audio')[index];
            const report = () => done(audio.duration);
            if (audio.readyState >= 1) { report(); return; }
            audio.addEventListener('loadedmetadata', report, { once: true });
            audio.addEventListener('error', () => done(-1), { once: true });
            audio.preload = 'metadata';
            audio.load();""", index)
        from urllib.parse import unquote
        expected = wav_seconds(os.path.join(sounds, unquote(source)))
        if duration is None or abs(duration - expected) > DURATION_TOLERANCE:
            failures.append("%s plays %s s, its WAV lasts %.4f s" % (source, duration, expected))

    # Every picture, scrolled into view (they load lazily), loads at the size it was drawn.
    pictures = driver.execute_script("return document.querySelectorAll('img').length")
    if pictures != 2 * (len(codes) + extras - (1 if extras else 0)):
        failures.append("%d pictures, two per sound with a preview expected" % pictures)
    for index in range(pictures):
        driver.execute_script("document.querySelectorAll('img')[arguments[0]].scrollIntoView()", index)
        wait_for(driver, lambda: driver.execute_script(
            "return document.querySelectorAll('img')[arguments[0]].complete", index), "picture %d" % index)
        width = driver.execute_script("return document.querySelectorAll('img')[arguments[0]].naturalWidth", index)
        if width != PICTURE_WIDTH:
            failures.append("picture %d is %s pixels wide" % (index, width))
    return failures


def check_copy(driver):
    """The first recorded sound's copy button: the command lands on the clipboard, or is selected in its
    field."""
    from selenium.webdriver.common.by import By
    failures = []
    card = driver.find_element(By.CSS_SELECTOR, "main > article:has(.recall)")
    code = card.get_attribute("data-code")
    field = card.find_element(By.CSS_SELECTOR, ".recall input")
    expected = "kivo recall " + code
    if field.get_attribute("value") != expected or not field.is_displayed():
        failures.append("the recall field shows %r, expected %r" % (field.get_attribute("value"), expected))
    driver.execute_script("arguments[0].scrollIntoView()", card)
    # Reading the clipboard back needs a permission that a page from the file system is not given; the
    # test grants it to every origin (writing, what the page does, needs none).
    try:
        driver.execute_cdp_cmd("Browser.grantPermissions", {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        readable = True
    except Exception:
        readable = False
    card.find_element(By.CSS_SELECTOR, ".recall button").click()
    status = wait_for(driver, lambda: card.find_element(By.CSS_SELECTOR, ".copied").text, "the copy button's answer")
    if status.startswith("Copied"):
        clipboard = driver.execute_async_script("""
            const done = arguments[0];
            navigator.clipboard.readText().then(done, () => done(null));""")
        # Only a browser that refused the permission may keep the clipboard from the test.
        if (clipboard is not None or readable) and clipboard != expected:
            failures.append("the clipboard holds %r, expected %r" % (clipboard, expected))
    selected = driver.execute_script(
        "const f = arguments[0]; return document.activeElement === f ? f.value.substring(f.selectionStart, f.selectionEnd) : null",
        field)
    if not status.startswith("Copied") and selected != expected:
        failures.append("neither copied (%r) nor selected in the field (%r)" % (status, selected))
    print("copy button: %s; clipboard read back: %r" % (status, clipboard if status.startswith("Copied") else None))
    return failures


def check_keys(driver):
    """j and k move between the cards; Space plays the current card's preview and pauses it again."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    failures = []
    driver.execute_script("document.querySelector('main > article').focus()")
    current = lambda: driver.execute_script(
        "return Array.from(document.querySelectorAll('main > article')).findIndex(c => c.classList.contains('current'))")
    playing = lambda: driver.execute_script(
        "const a = document.querySelector('article.current audio'); return a ? !a.paused : null")
    for key, expected in (("j", 1), ("j", 2), ("k", 1), (Keys.ARROW_UP, 0)):
        ActionChains(driver).send_keys(key).perform()
        if current() != expected:
            failures.append("after %r the current card is %s, expected %d" % (key, current(), expected))
    # Space plays the current card: one with a preview, made current as a click on it would.
    driver.execute_script("document.querySelector('main > article:has(audio)').focus()")
    ActionChains(driver).send_keys(" ").perform()
    if not wait_for(driver, lambda: playing() is True, "Space to play"):
        failures.append("Space did not play the current preview")
    ActionChains(driver).send_keys(" ").perform()
    wait_for(driver, lambda: playing() is False, "Space to pause")
    return failures


def main():
    arguments = sys.argv[1:]
    if not arguments:
        sys.exit(__doc__)
    program = os.path.abspath(arguments[0])
    count = int(arguments[arguments.index("--count") + 1]) if "--count" in arguments else 3
    screenshot = arguments[arguments.index("--screenshot") + 1] if "--screenshot" in arguments else None

    driver = browser()
    folder = tempfile.mkdtemp(prefix="kivo-gallery-test-")
    try:
        sounds, codes, extras = make_sounds(program, folder, count)
        driver.set_window_size(*(SCREENSHOT_WINDOW if screenshot else WINDOW))
        driver.get("file://" + os.path.join(sounds, "index.html"))
        failures = check_page(driver, sounds, codes, extras) + check_copy(driver) + check_keys(driver)
        failures += headless_browser.widths_that_overflow(driver, (390, 1366))
        severe = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        failures += ["console error: " + message for message in severe]
        if screenshot:
            driver.execute_script("document.activeElement && document.activeElement.blur();"
                                  "document.querySelectorAll('article').forEach(c => c.classList.remove('current'));"
                                  "document.querySelectorAll('.copied').forEach(p => p.textContent = '');"
                                  "window.scrollTo(0, 0)")
            # The whole page in one picture: the viewport made as tall as the page.
            width, height = driver.execute_script(
                "return [document.documentElement.clientWidth, document.documentElement.scrollHeight]")
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            time.sleep(0.5)
            driver.save_screenshot(screenshot)
    finally:
        driver.quit()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("gallery browser test FAILED:\n  " + "\n  ".join(failures))
        sys.exit(1)
    print("gallery browser test passed: %d sounds" % (len(codes) + extras))


if __name__ == "__main__":
    main()
