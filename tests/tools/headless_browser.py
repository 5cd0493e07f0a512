"""The headless Chromium that the page tests drive through selenium, with its console log kept.

A test skips itself (ctest's SKIP_RETURN_CODE) with one line where no browser is installed."""

import shutil, sys, time

SKIP = 77


def browser(test_name):
    try:
        from selenium import webdriver
    except ImportError:
        skip(test_name, "python3-selenium is not installed (apt-get install python3-selenium)")
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if binary is None or driver_path is None:
        skip(test_name, "no chromium and chromium-driver installed (apt-get install chromium chromium-driver)")
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--autoplay-policy=no-user-gesture-required", "--mute-audio"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver_path), options=options)


def skip(test_name, why):
    print(test_name + " SKIPPED: " + why)
    sys.exit(SKIP)


def widths_that_overflow(driver, widths):
    """The failures of a page laid out at each window width: wider than the window means cut cards and
    a sideways scroll on a phone."""
    failures = []
    for width in widths:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})
        time.sleep(0.3)
        page = driver.execute_script("return document.documentElement.scrollWidth")
        if page > width:
            failures.append("at %d pixels the page is %d pixels wide" % (width, page))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    return failures
