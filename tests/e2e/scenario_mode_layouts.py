"""Each edit mode keeps the arrangement it was left in: the main window resized in mode 2, then
Alt+1 brings back mode 1's size and Alt+2 mode 2's again; the status bar names the mode and the
check mark of View > Edit Modes follows; Alt+2 while mode 2 is current changes nothing."""

import subprocess

from kvtest import check, checked_mode, switch_mode, wait_for, xdotool

TITLE = "Kelvora Test Host"


def size(t):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(t.window_id(TITLE))],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


def switch(t, digit):
    switch_mode(t, TITLE, digit)


def run(t):
    t.start()
    t.find(TITLE, "frame")
    t.wait_trace("testhost: plugins created")
    check(checked_mode(t) == "1", "mode 1 is not current at the first start")
    first = size(t)

    switch(t, "2")
    second = (first[0] - 120, first[1] - 90)
    xdotool("windowsize", "--sync", t.window_id(TITLE), *second)
    wait_for(lambda: size(t) == second, "the resized window")
    t.screenshot("mode-2")

    switch(t, "1")
    wait_for(lambda: size(t) == first, "mode 1's size back (now %s)" % (size(t),))
    switch(t, "2")
    wait_for(lambda: size(t) == second, "mode 2's size back (now %s)" % (size(t),))
    switch(t, "2")
    check(size(t) == second, "Alt+2 in mode 2 changed the window")

    t.focus_window(TITLE)
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.errors() == [], "errors in the trace: %s" % t.errors())
