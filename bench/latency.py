"""Latency of one representative call of each desktop method family through one running helper,
next to the tool a user would otherwise run for the same job, on the private desktop that
bench/latency.sh prepares. Prints one JSON object per family on standard output:
{"family", "helper", "helperMs": [samples], "peer", "peerMs": [samples], "note"}.

  /usr/bin/python3 bench/latency.py HELPER FIXTURE_PID WORK_DIR   (N runs per call, N_OCR for text)"""
import json
import os
import select
import subprocess
import sys
import time

import pyatspi

helper_path, fixture_pid, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
N = int(os.environ.get("N", "20"))
N_OCR = int(os.environ.get("N_OCR", "5"))
CALL_TIMEOUT = 60.0


class Helper:
    """The helper over its stdio protocol, one request at a time, every read bounded in time."""

    def __init__(self):
        self.process = subprocess.Popen([helper_path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        self.next_id = 0

    def call(self, method, params=None):
        self.next_id += 1
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params or {}}
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + CALL_TIMEOUT
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                sys.exit(f"no answer to {method} within {CALL_TIMEOUT:.0f} s")
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                sys.exit(f"the helper ended during {method}")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        answer = json.loads(line)
        if "error" in answer:
            sys.exit(f"{method} failed: {answer['error']}")
        return answer["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def timed(runs, body):
    samples = []
    for i in range(runs):
        start = time.perf_counter()
        body(i)
        samples.append((time.perf_counter() - start) * 1000)
    return samples


def run(*argv, **kw):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=CALL_TIMEOUT, **kw)


def report(family, helper_call, helper_ms, peer, peer_ms, note=""):
    print(json.dumps({"family": family, "helper": helper_call, "helperMs": helper_ms, "peer": peer,
                      "peerMs": peer_ms, "note": note}), flush=True)


# pyatspi: the fixture's application and its elements, found as a pyatspi user would find them.
def fixture_app():
    return next(a for a in pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == fixture_pid)


def find(predicate):
    return pyatspi.findDescendant(fixture_app(), predicate)


def by_id(ident):
    return lambda e: e.accessibleId == ident


helper = Helper()
helper.call("hello")
windows = helper.call("window.list")["windows"]
fixture_window = next(w for w in windows if w["pid"] == fixture_pid)
others = [w for w in windows if w["pid"] != fixture_pid]
if not others:
    sys.exit("the second window for focus changes is missing")

# Pointer moves, instant, along the same zigzag for both.
def point(i):
    return 100 + (i * 37) % 1700, 100 + (i * 53) % 900

report("pointer move (instant)", "mouse.move smooth false",
       timed(N, lambda i: helper.call("mouse.move", dict(zip("xy", point(i)), smooth=False))),
       "xdotool mousemove", timed(N, lambda i: run("xdotool", "mousemove", *map(str, point(i)))))

# Clicks on the bare desktop (the bottom-right corner holds no window).
helper.call("mouse.move", {"x": 1900, "y": 1060, "smooth": False})
report("click", "mouse.click at the pointer", timed(N, lambda i: helper.call("mouse.click", {})),
       "xdotool click 1", timed(N, lambda i: run("xdotool", "click", "1")),
       "the helper holds the button 30 ms as its protocol says")

report("key press", "keyboard.press shift", timed(N, lambda i: helper.call("keyboard.press", {"key": "shift"})),
       "xdotool key shift", timed(N, lambda i: run("xdotool", "key", "shift")))

# Typing into the fixture's empty field; the field is emptied between runs, outside the timing.
def typed(i):
    result = helper.call("keyboard.type", {"text": "hello world"})
    if not result.get("success", result.get("ok")):
        sys.exit(f"typing was not confirmed: {result}")

def clear_field():
    helper.call("ax.type", {"pid": fixture_pid, "automationId": "emptyField", "text": ""})
    helper.call("ax.click", {"pid": fixture_pid, "automationId": "emptyField"})

def each_cleared(body):
    samples = []
    for i in range(N):
        clear_field()
        samples += timed(1, body)
    return samples

report("typing with read-back", "keyboard.type 11 characters", each_cleared(typed),
       "xdotool type", each_cleared(lambda i: run("xdotool", "type", "hello world")),
       "the helper reads the text back to prove where it landed; xdotool does not")
helper.call("ax.type", {"pid": fixture_pid, "automationId": "emptyField", "text": ""})

report("window list", "window.list", timed(N, lambda i: helper.call("window.list")),
       "wmctrl -lpG", timed(N, lambda i: run("wmctrl", "-lpG")))

pair = [fixture_window["handle"], others[0]["handle"]]
report("window focus", "window.focus (verified)",
       timed(N, lambda i: helper.call("window.focus", {"handle": pair[i % 2]})),
       "wmctrl -i -a", timed(N, lambda i: run("wmctrl", "-i", "-a", hex(pair[i % 2]))),
       "the helper checks that the window came to the front; wmctrl only asks")

shot = os.path.join(work, "screen.png")
report("capture screen", "capture.screen (1920x1080 PNG)", timed(N, lambda i: helper.call("capture.screen")),
       "scrot", timed(N, lambda i: run("scrot", "-o", shot)))
region = os.path.join(work, "region.png")
report("capture region", "capture.region 400x300",
       timed(N, lambda i: helper.call("capture.region", {"left": 10, "top": 10, "width": 400, "height": 300,
                                                         "outputPath": region})),
       "scrot -a", timed(N, lambda i: run("scrot", "-o", "-a", "10,10,400,300", region)))

report("JPEG", "image.jpeg 1920x1080 PNG to 1280 wide",
       timed(N, lambda i: helper.call("image.jpeg", {"imagePath": shot, "maxWidth": 1280, "quality": 60})),
       "convert -resize 1280x -quality 60",
       timed(N, lambda i: run("/usr/bin/convert", shot, "-resize", "1280x", "-quality", "60", os.path.join(work, "c.jpg"))))

helper.call("ocr.recognize", {"imagePath": shot})  # the engine loads on first use
report("text recognition", "ocr.recognize of the screen",
       timed(N_OCR, lambda i: helper.call("ocr.recognize", {"imagePath": shot})),
       "tesseract CLI", timed(N_OCR, lambda i: run("tesseract", shot, "-")),
       "the helper's engine stays loaded between calls; the command loads it every run")

report("element find", "ax.find name Save",
       timed(N, lambda i: helper.call("ax.find", {"pid": fixture_pid, "name": "Save", "matchMode": "exact"})),
       "pyatspi findDescendant", timed(N, lambda i: find(lambda e: e.name == "Save")),
       "pyatspi runs in a warm process")

report("element click", "ax.click saveButton",
       timed(N, lambda i: helper.call("ax.click", {"pid": fixture_pid, "automationId": "saveButton"})),
       "pyatspi find + doAction", timed(N, lambda i: find(by_id("saveButton")).queryAction().doAction(0)),
       "the helper also checks the element is enabled, on screen and not covered")

report("element type", "ax.type emptyField",
       timed(N, lambda i: helper.call("ax.type", {"pid": fixture_pid, "automationId": "emptyField",
                                                  "text": f"typed {i}"})),
       "pyatspi find + setTextContents",
       timed(N, lambda i: find(by_id("emptyField")).queryEditableText().setTextContents(f"typed {i}")),
       "the helper reads the value back")
helper.call("ax.type", {"pid": fixture_pid, "automationId": "emptyField", "text": ""})

# The peer of a snapshot: the focused element and the first 200 elements' roles and names.
def pyatspi_snapshot(i):
    app = fixture_app()
    seen = [0]

    def visit(element, depth):
        if seen[0] >= 200 or depth > 8:
            return
        seen[0] += 1
        element.getRoleName(), element.name
        for child in element:
            visit(child, depth + 1)

    visit(app, 0)

helper.call("window.focus", {"handle": fixture_window["handle"]})
report("snapshot", "observation.snapshot", timed(N, lambda i: helper.call("observation.snapshot")),
       "pyatspi 200-element walk", timed(N, pyatspi_snapshot))
helper.close()
