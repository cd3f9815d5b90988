"""Helpers for the real-window scenarios: start the program under test in the X server the runner
made, find its windows, menus, dialogs and fields through AT-SPI by their accessible names, press
keys and click with xdotool, take screenshots and read the trace log.

A scenario is a file scenario_<name>.py with a function run(t), where t is a Scenario. Everything
waits by polling with a generous time limit; nothing sleeps for a fixed time. Actions that open a
modal dialog are done with keys or clicks (xdotool), never with an AT-SPI action call, because such
a call returns only when the dialog closes."""

import ctypes
import os
import shutil
import struct
import subprocess
import time
import zlib

import pyatspi

TIMEOUT = 20.0


class ScenarioFailed(AssertionError):
    pass


def wait_for(predicate, what, timeout=TIMEOUT, interval=0.05):
    """Polls predicate until it returns something true, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise ScenarioFailed("timed out waiting for " + what)
        time.sleep(interval)


def accessibility_ready():
    """Starts the accessibility bus and its registry (D-Bus activates them on first use) and waits
    until the registry answers, so that the first program of a session finds them running."""
    def answers():
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            return desktop is not None and desktop.childCount >= 0
        except Exception:
            return False
    return wait_for(answers, "the accessibility registry", timeout=30)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, stdout=subprocess.PIPE)


def _children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def find_all(root, name=None, role=None, showing=False):
    """Every accessible below root (root included) with that name and role name."""
    found, stack = [], [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        try:
            # A menu item's name carries its hot key after a tab: "New Item\tCtrl+N" answers to
            # "New Item" as well.
            ok = (name is None or node.name == name or node.name.split("\t")[0] == name) and (
                role is None or node.getRoleName() == role)
            if ok and showing:
                ok = node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            continue
        if ok:
            found.append(node)
        stack.extend(reversed(_children(node)))
    return found


def png_pixel(path, x, y):
    """The (r, g, b) of one pixel of an 8-bit RGB or RGBA PNG, decoded here (no image library)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ScenarioFailed("unexpected PNG format in " + path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
    return tuple(previous[x * channels:x * channels + 3])


def send_close(window_id):
    """What a window manager's close box does: a WM_DELETE_WINDOW message to the window."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]

    display = x11.XOpenDisplay(None)
    if not display:
        raise ScenarioFailed("cannot open the X display")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.send_event = 1
    event.display = display
    event.window = window_id
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Scenario:
    """One scenario's program, folders and screenshots (build/e2e/<name>/)."""

    def __init__(self, name, build):
        self.name = name
        self.build = os.path.abspath(build)
        self.folder = os.path.join(self.build, "e2e", name)
        shutil.rmtree(self.folder, ignore_errors=True)
        # The program runs from a folder of its own, so that its trace log, its "core" settings
        # folder and its companion files belong to this scenario alone.
        self.bin = os.path.join(self.folder, "bin")
        self.config = os.path.join(self.folder, "config")
        os.makedirs(self.bin)
        os.makedirs(self.config)
        self.process = None
        self.program = None
        self.shots = 0

    # --- starting and ending -------------------------------------------------------------------

    def install(self, program, companions=("GUICoreRC.rcc", "default.up")):
        """Copies the program and its companion files from build/bin into the scenario's folder."""
        folder = os.path.join(self.build, "bin")
        libraries = [f for f in os.listdir(folder) if ".so" in f]  # found through $ORIGIN
        for item in (program, *companions, *libraries):
            source = os.path.join(folder, item)
            if os.path.exists(source):
                shutil.copy2(source, self.bin)
        self.program = program

    def start(self, *args, program="kelvora-testhost", companions=("GUICoreRC.rcc", "default.up")):
        if self.program is None:
            self.install(program, companions)
        env = dict(os.environ)
        env.update({
            "XDG_CONFIG_HOME": self.config,
            "KELVORA_TRACE_SERVER": "",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.log = open(os.path.join(self.folder, "output.txt"), "wb")
        self.process = subprocess.Popen([os.path.join(self.bin, self.program), *args], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT, cwd=self.folder)
        return self.process

    def wait_exit(self, timeout=TIMEOUT):
        """The program's exit code, once it has ended."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailed("the program did not end")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()

    # --- finding things ------------------------------------------------------------------------

    def app(self, timeout=TIMEOUT):
        """The program's accessible application (named after the executable)."""
        def look():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in _children(desktop):
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    pass
            return None
        return wait_for(look, "the program on the accessibility bus", timeout)

    def find(self, name, role=None, timeout=TIMEOUT, showing=False):
        """The first accessible of the program with that name (and role name, e.g. "menu item",
        "frame", "dialog", "text", "push button"). Top-level menus are "menu item"s of the menu
        bar; print("\n".join(kvtest.dump(t.app()))) shows what there is."""
        def look():
            matches = find_all(self.app(), name, role, showing)
            return matches[0] if matches else None
        return wait_for(look, "%s '%s'" % (role or "accessible", name), timeout)

    def exists(self, name, role=None, showing=False):
        try:
            return bool(find_all(self.app(1.0), name, role, showing))
        except ScenarioFailed:
            return False

    def window_id(self, title, timeout=TIMEOUT):
        """The X window id of the program's visible top-level window with this title."""
        def look():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                 stdout=subprocess.PIPE, text=True).stdout
            for wid in out.split():
                # A window may vanish between the two calls; xdotool then complains on stderr.
                name = subprocess.run(["xdotool", "getwindowname", wid], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True).stdout.rstrip("\n")
                if name == title:
                    return int(wid)
            return None
        return wait_for(look, "window '%s'" % title, timeout)

    # --- input -------------------------------------------------------------------------------

    def focus_window(self, title):
        """Gives the window the keyboard focus (there is no window manager to do it)."""
        wid = self.window_id(title)
        xdotool("windowfocus", "--sync", wid)
        return wid

    def key(self, *keys):
        """Presses and releases keys in xdotool's notation ("shift+Escape", "ctrl+n", "a")."""
        xdotool("key", "--clearmodifiers", *keys)

    def key_down(self, key):
        xdotool("keydown", key)

    def key_up(self, key):
        xdotool("keyup", key)

    def type(self, text):
        xdotool("type", "--delay", "20", text)

    def click(self, accessible, button=1):
        """Clicks the middle of an accessible's on-screen box."""
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", "--sync", box.x + box.width // 2, box.y + box.height // 2)
        xdotool("click", button)

    def choose(self, *path):
        """Opens a menu path with the mouse: choose("Tools", "Signal Event")."""
        for name in path:
            self.click(self.find(name, "menu item", showing=True))

    def text_of(self, accessible):
        text = accessible.queryText()
        return text.getText(0, text.characterCount)

    def has_focus(self, accessible):
        return accessible.getState().contains(pyatspi.STATE_FOCUSED)

    def close_window(self, title):
        """The window manager's close box."""
        send_close(self.window_id(title))

    # --- evidence ------------------------------------------------------------------------------

    def screenshot(self, label):
        """Takes a picture of the whole screen into build/e2e/<scenario>/NN-label.png."""
        self.shots += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.shots, label))
        subprocess.run(["import", "-window", "root", "png24:" + path], check=True)
        return path

    def trace(self):
        """The trace log's messages so far: (module, line, text) per line."""
        # One program runs per scenario; its trace file carries its product name.
        logs = sorted(f for f in os.listdir(self.bin) if f.startswith("trace-") and f.endswith(".csv"))
        if not logs:
            return []
        path = os.path.join(self.bin, logs[0])
        rows = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines()[1:]:
                fields = line.split("\t")
                if len(fields) >= 9:
                    rows.append((fields[0], fields[6].strip(), "\t".join(fields[8:]).rstrip()))
        return rows

    def trace_texts(self):
        return [text for _, _, text in self.trace()]

    def errors(self):
        """The Errors of the trace log, without the one that says the program writes the log
        itself (the scenarios run without a trace server)."""
        return [text for kind, _, text in self.trace()
                if kind.strip() == "Error" and not text.startswith("Unable to connect trace server")]

    def unexpected_errors(self):
        """The Errors without those every first start has: no config.bin and no profile yet."""
        first_start = ("config.bin", "profile.up", "default.up")
        return [e for e in self.errors()
                if not (e.startswith("Nepodarilo se otevrit ") and e.endswith(first_start))]

    def wait_trace(self, text, count=1, timeout=TIMEOUT):
        """Waits until the trace log holds count lines containing text."""
        return wait_for(lambda: sum(text in t for t in self.trace_texts()) >= count,
                        "'%s' in the trace log" % text, timeout)

    def count_trace(self, text):
        return sum(text in t for t in self.trace_texts())


def check(condition, message):
    if not condition:
        raise ScenarioFailed(message)


def start_and_exit(t, title="Kelvora Test Host"):
    """Starts the test host, waits for its plug-ins, and leaves it with its exit key."""
    t.start()
    t.find(title, "frame")
    t.wait_trace("testhost: plugins created")
    t.focus_window(title)
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")


def checked_mode(t):
    """The number of the edit mode checked in View > Edit Modes ("1 -- ..."), or None."""
    for item in find_all(t.app(), None, "menu item"):
        if " -- " in item.name and item.getState().contains(pyatspi.STATE_CHECKED):
            return item.name.split(" -- ")[0]
    return None


def switch_mode(t, title, digit):
    """Alt+digit in the window titled title, then waits until that mode is checked."""
    t.focus_window(title)
    t.key("alt+" + digit)
    wait_for(lambda: checked_mode(t) == digit, "mode %s to be checked" % digit)


def dump(node, depth=0, out=None):
    """The accessible tree below node as indented "role 'name'" lines (for writing scenarios)."""
    lines = out if out is not None else []
    try:
        lines.append("%s%s '%s'" % ("  " * depth, node.getRoleName(), node.name))
    except Exception:
        return lines
    for child in _children(node):
        dump(child, depth + 1, lines)
    return lines
