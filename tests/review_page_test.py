#!/usr/bin/python3
"""The review page of quorbel-group --format=html in real browsers: Debian's
Chromium, headless, driven through its DevTools protocol (python3-websocket),
and Firefox ESR's own headless screenshot. Without a browser its cases are
reported as skipped, never as passed.

    QUORBEL_BIN=build/test/bin REVIEW_ARTIFACTS=build/test/review-page \\
        /usr/bin/python3 tests/review_page_test.py
"""
import base64
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BIN = os.path.abspath(os.environ.get("QUORBEL_BIN", os.path.join(ROOT, "build", "test", "bin")))
ARTIFACTS = os.environ.get("REVIEW_ARTIFACTS")
CHROMIUM = shutil.which("chromium")
FIREFOX = shutil.which("firefox-esr")
try:
    import websocket  # Debian's python3-websocket
except ImportError:
    websocket = None


def group_run(arguments, cwd):
    run = subprocess.run([os.path.join(BIN, "quorbel-group"), *arguments], cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=False)
    if run.returncode != 0:
        raise AssertionError(run.stderr.decode(errors="replace"))
    return run.stdout


def folded(text):
    """As the page's search folds text: accents gone, lower case."""
    return "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c)).lower()


class Chromium:
    """A headless Chromium of its own (a fresh profile) and one page of it,
    spoken to through the DevTools protocol."""

    def __init__(self, workdir):
        self.profile = tempfile.mkdtemp(dir=workdir, prefix="chromium-")
        arguments = [CHROMIUM, "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                     "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                     f"--user-data-dir={self.profile}", "--window-size=1200,900", "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        written = ""
        while written.count("\n") < 1:  # the port, a line; the browser's path, the next
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("Chromium did not open its DevTools port")
            time.sleep(0.05)
            if os.path.exists(port_file):
                with open(port_file) as ports:
                    written = ports.read()
        port = int(written.split()[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list") as listing:
            page = next(target for target in json.load(listing) if target["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        for domain in ("Page", "Runtime", "Log"):
            self.send(f"{domain}.enable")

    def send(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]
            self.events.append(message)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, seconds=60):
        deadline = time.monotonic() + seconds
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                raise AssertionError(f"never true: {expression}")
            time.sleep(0.05)

    def open(self, path):
        """Opens a page from its file:// URL, until its script is ready."""
        self.events.clear()
        self.send("Page.navigate", url=f"file://{path}")
        self.wait_for("performance.getEntriesByName('interactive').length > 0")

    def errors(self):
        """What the page said of errors on its console, or threw."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("text"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append(str(params.get("args")))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                found.append(params["entry"].get("text"))
        return found

    def click(self, selector):
        """A real click of the mouse in the middle of the element."""
        box = self.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                            f" e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect();"
                            f" return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    def type_text(self, text):
        self.send("Input.insertText", text=text)

    def press(self, key):
        """A key typed: down, with its text, and up."""
        self.send("Input.dispatchKeyEvent", type="keyDown", key=key, text=key)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key)

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", format="png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# An element has a name people and readers can use: a label, an aria-label,
# or its own text. Text stands at a contrast of at least 4.5:1 with what is
# behind it (the first background that is not transparent, up the tree).
ACCESSIBILITY_CHECK = """(() => {
  const problems = [];
  const named = (e) => (e.labels && e.labels.length > 0) || e.getAttribute('aria-label') || e.textContent.trim();
  for (const e of document.querySelectorAll('input, button, [role=button]')) {
    if (!named(e)) problems.push('no name: ' + e.outerHTML.slice(0, 80));
  }
  const rgb = (text) => text.match(/[\\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const behind = (e) => {
    for (; e; e = e.parentElement) {
      const colour = getComputedStyle(e).backgroundColor;
      const parts = rgb(colour);
      if (parts.length < 4 || parts[3] > 0) return parts.slice(0, 3);
    }
    return [255, 255, 255];
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const e = node.parentElement;
    if (!node.textContent.trim() || seen.has(e) || e.closest('script, noscript, title')) continue;
    seen.add(e);
    const style = getComputedStyle(e);
    if (style.visibility === 'hidden' || style.display === 'none') continue;
    const fore = luminance(rgb(e instanceof SVGElement ? style.fill : style.color).slice(0, 3));
    const back = luminance(behind(e));
    const ratio = (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05);
    if (ratio < 4.5) problems.push(`contrast ${ratio.toFixed(2)}: ${e.tagName} ${node.textContent.trim().slice(0, 40)}`);
  }
  return problems;
})()"""


@unittest.skipUnless(CHROMIUM and websocket, "Chromium (chromium) or python3-websocket is not installed")
class InChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="review-page-test-")
        cls.browser = Chromium(cls.workdir)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def page_of(self, name, arguments):
        path = os.path.join(self.workdir, name)
        with open(path, "wb") as out:
            out.write(group_run([*arguments, "--format=html"], self.workdir))
        self.browser.send("Emulation.clearDeviceMetricsOverride")
        self.browser.open(path)
        return path

    def shown(self):
        return self.browser.evaluate("document.getElementById('shown').textContent")

    def cards(self):
        return self.browser.evaluate("document.querySelectorAll('#cards .card').length")

    def test_the_example_page_searches_filters_and_downloads_decisions(self):
        shutil.copy(os.path.join(ROOT, "examples", "customers.csv"), self.workdir)
        arguments = ["--csv", "--header", "-f", "first,last", "customers.csv"]
        groups = [json.loads(line) for line in group_run([*arguments, "--format=json"], self.workdir).splitlines()]
        self.page_of("customers.html", arguments)
        browser = self.browser
        self.assertEqual(browser.errors(), [])
        # Drawn as they scroll into view: the first 40, never all.
        self.assertEqual(self.cards(), 40)
        self.assertEqual(self.shown(), f"{len(groups)} groups shown")
        if ARTIFACTS:
            os.makedirs(ARTIFACTS, exist_ok=True)
            browser.screenshot(os.path.join(ARTIFACTS, "review-page.png"))
        first_titles = browser.evaluate("[...document.querySelectorAll('.card h2')].slice(0, 3).map(h => h.textContent)")
        self.assertEqual(first_titles, [f"Group {g['group']} · {g['size']} members · key {g['key']}" for g in groups[:3]])

        # Search, as one types: key or member text, without case or accents.
        browser.click("#search")
        for typed, query in (("LARS", "lars"), ("en", "larsen")):
            browser.type_text(typed)
            expected = [g for g in groups if query in folded(g["key"]) or any(query in folded(m["text"]) for m in g["members"])]
            self.assertGreater(len(expected), 0)
            self.assertEqual(self.shown(), f"{len(expected)} {'group' if len(expected) == 1 else 'groups'} shown")
            titles = browser.evaluate("[...document.querySelectorAll('.card h2')].map(h => h.textContent)")
            self.assertEqual(titles, [f"Group {g['group']} · {g['size']} members · key {g['key']}" for g in expected])
        browser.evaluate("(() => { const s = document.getElementById('search'); s.value = '';"
                         " s.dispatchEvent(new Event('input')); })()")

        # A column of the histogram shows only the groups of its size.
        browser.click("#histogram rect[data-size='3']")
        of_three = [g for g in groups if g["size"] == 3]
        self.assertEqual(self.shown(), f"{len(of_three)} groups shown")
        self.assertEqual(browser.evaluate("[...document.querySelectorAll('.card h2')].map(h => h.textContent)"),
                         [f"Group {g['group']} · 3 members · key {g['key']}" for g in of_three])
        browser.click("#all-sizes")
        self.assertEqual(self.shown(), f"{len(groups)} groups shown")

        # Decisions: the second member of group 1 is not the same; group 2
        # is not a group, by keyboard (from group 1: j k j x); then the download.
        browser.click("#cards .card:nth-child(1) tbody tr:nth-child(2) .not-the-same")
        browser.evaluate("document.activeElement.blur()")
        for key in ("j", "k", "j", "x"):
            browser.press(key)
        self.assertTrue(browser.evaluate("document.querySelector('#cards .card:nth-child(2) .not-a-group').checked"))
        downloads = tempfile.mkdtemp(dir=self.workdir)
        browser.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        browser.click("#download")
        target = os.path.join(downloads, "decisions.csv")
        deadline = time.monotonic() + 30
        while not os.path.exists(target):
            self.assertLess(time.monotonic(), deadline, "nothing was downloaded")
            time.sleep(0.05)
        expected = ["group_key,file,line,decision"]
        for number, group in enumerate(groups[:2]):
            for place, member in enumerate(group["members"]):
                apart = number == 1 or place == 1
                expected.append(f"{group['key']},customers.csv,{member['line']},{'apart' if apart else 'same'}")
        with open(target, encoding="utf-8") as downloaded:
            self.assertEqual(downloaded.read(), "\n".join(expected) + "\n")
        self.assertEqual(browser.errors(), [])
        # Read back, the member not the same stands alone and the group
        # that is not one is gone; the rest stays as it was.
        again = [json.loads(line) for line in
                 group_run([*arguments, "--format=json", f"--decisions={target}"], self.workdir).splitlines()]
        first, second = groups[0], groups[1]
        kept = [m for place, m in enumerate(first["members"]) if place != 1]
        self.assertIn(kept, [g["members"] for g in again])
        self.assertNotIn(first["members"], [g["members"] for g in again])
        self.assertFalse([g for g in again if any(m in second["members"] for m in g["members"])])
        self.assertEqual(len(again), len(groups) - 1)

        # Labels, and contrast of at least 4.5:1; at phone width the cards stack.
        self.assertEqual(browser.evaluate(ACCESSIBILITY_CHECK), [])
        browser.send("Emulation.setDeviceMetricsOverride", width=375, height=800, deviceScaleFactor=1, mobile=True)
        self.assertLessEqual(browser.evaluate("document.documentElement.scrollWidth"), 375)
        self.assertEqual(browser.evaluate("getComputedStyle(document.querySelector('.card thead')).display"), "none")
        self.assertEqual(browser.evaluate(ACCESSIBILITY_CHECK), [])

    def test_text_of_the_input_is_shown_as_text(self):
        controls = "".join(chr(c) for c in range(32) if c != 10)
        lines = ["Smith|<script>window.injected = 1</script>", 'Smith|"Sons" & Co </textarea><b>bold</b>',
                 "Smith|" + controls]
        with open(os.path.join(self.workdir, "hostile.lst"), "wb") as out:
            out.write(("\n".join(lines) + "\n").encode() + b"Smith|\xff\xfe caf\xe9\n")
        self.page_of("hostile.html", ["--no-dictionary", "-t", "|", "-f", "1", "hostile.lst"])
        browser = self.browser
        self.assertEqual(browser.errors(), [])
        self.assertEqual(browser.evaluate("document.scripts.length"), 4)
        self.assertEqual(browser.evaluate("document.querySelectorAll('textarea, b').length"), 0)
        self.assertIsNone(browser.evaluate("window.injected"))
        texts = browser.evaluate("[...document.querySelectorAll('.card tbody tr')].map(r => r.cells[1].textContent)")
        pictures = "".join(chr(0x2400 + ord(c)) for c in controls)
        self.assertEqual(texts, [lines[0], lines[1], "Smith|" + pictures, "Smith|\u00ff\u00fe caf\u00e9"])
        # Smith and Smyth: the one letter that differs is marked.
        with open(os.path.join(self.workdir, "names.lst"), "w", encoding="utf-8") as out:
            out.write("Smith\nSmyth\nMüller\nMueller\n")
        self.page_of("names.html", ["--no-dictionary", "names.lst"])
        marks = browser.evaluate("[...document.querySelectorAll('.card')].map(c => [...c.querySelectorAll('mark')]"
                                 ".map(m => m.textContent))")
        self.assertIn(["y"], marks)
        browser.click("#search")
        browser.type_text("muller")
        self.assertEqual(self.shown(), "1 group shown")
        # No group at all: a page that says so.
        with open(os.path.join(self.workdir, "empty.lst"), "w") as out:
            out.write("Smith\nJones\n")
        self.page_of("empty.html", ["--no-dictionary", "empty.lst"])
        self.assertEqual(browser.errors(), [])
        self.assertEqual(self.shown(), "0 groups shown")
        self.assertEqual(self.cards(), 0)

    def test_linked_files_and_rules_have_their_columns(self):
        for name in ("customers.csv", "signups.csv"):
            shutil.copy(os.path.join(ROOT, "examples", name), self.workdir)
        arguments = ["--csv", "--header", "--rule", "first:sound,last:sound,city", "--rule", "email", "--link",
                     "customers.csv", "signups.csv"]
        first = json.loads(group_run([*arguments, "--format=json"], self.workdir).splitlines()[0])
        self.page_of("linked.html", arguments)
        browser = self.browser
        self.assertEqual(browser.errors(), [])
        heading = browser.evaluate("[...document.querySelectorAll('.card:first-child th')].map(th => th.textContent)")
        self.assertEqual(heading[:3], ["line", "file", "rules"])
        self.assertEqual(heading[-1], "review")
        rows = browser.evaluate("[...document.querySelectorAll('.card:first-child tbody tr')]"
                                ".map(r => [...r.cells].slice(0, 3).map(c => c.textContent))")
        self.assertEqual(rows, [[str(m["line"]), m["file"], ", ".join(map(str, m["rules"]))] for m in first["members"]])

    def test_a_page_of_100000_groups_draws_only_what_is_seen(self):
        # Names of ten consonants, each its own sound, vowels between: each
        # number a key of its own, twice.
        letters = "BFKLMNPRST"
        with open(os.path.join(self.workdir, "many.lst"), "w") as out:
            for number in range(100_000):
                name = "A".join(letters[int(digit)] for digit in f"{number:05d}") + "A"
                out.write(f"{name}\n{name} {number % 7}\n")
        self.page_of("many.html", ["--no-dictionary", "many.lst"])
        browser = self.browser
        self.assertEqual(browser.errors(), [])
        self.assertEqual(self.shown(), "100,000 groups shown")
        self.assertEqual(self.cards(), 40)
        interactive = browser.evaluate("performance.getEntriesByName('interactive')[0].startTime")
        print(f"100,000 groups: interactive after {interactive:.0f} ms", file=sys.stderr)
        # Scrolling to the end of what is drawn draws more.
        browser.evaluate("document.getElementById('more').scrollIntoView()")
        browser.wait_for("document.querySelectorAll('#cards .card').length > 40")
        browser.click("#search")
        browser.type_text("BAFAKALAMA")
        self.assertEqual(self.shown(), "1 group shown")
        self.assertEqual(browser.evaluate("document.querySelector('.card h2').textContent"),
                         "Group 1235 · 2 members · key BFKLM")


@unittest.skipUnless(FIREFOX, "Firefox (firefox-esr) is not installed")
class InFirefox(unittest.TestCase):
    def test_a_screenshot_shows_the_first_card(self):
        workdir = tempfile.mkdtemp(prefix="review-page-firefox-")
        try:
            shutil.copy(os.path.join(ROOT, "examples", "customers.csv"), workdir)
            page = os.path.join(workdir, "customers.html")
            with open(page, "wb") as out:
                out.write(group_run(["--csv", "--header", "-f", "first,last", "--format=html", "customers.csv"],
                                    workdir))
            shot = os.path.join(workdir, "shot.png")
            profile = tempfile.mkdtemp(dir=workdir)
            subprocess.run([FIREFOX, "--headless", "--no-remote", "--profile", profile, "--window-size=1000,900",
                            "--screenshot", shot, f"file://{page}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, HOME=workdir, MOZ_HEADLESS="1"), timeout=180, check=True)
            from PIL import Image  # Debian's python3-pil
            with Image.open(shot) as image:
                self.assertEqual(image.size, (1000, 900))
                colours = image.convert("RGB").getcolors(maxcolors=1 << 20)
            self.assertGreater(len(colours), 8, "the screenshot is all one colour")
            if ARTIFACTS:
                os.makedirs(ARTIFACTS, exist_ok=True)
                shutil.copy(shot, os.path.join(ARTIFACTS, "review-page-firefox.png"))
        finally:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(HERE, "support"))
    import ctest_unittest
    ctest_unittest.main()
