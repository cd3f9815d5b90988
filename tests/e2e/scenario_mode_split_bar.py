"""A split bar dragged in edit mode 2 stays where it was left: Alt+1 brings back mode 1's
arrangement and Alt+2 the dragged one, to the pixel."""

import pyatspi

from kvtest import check, find_all, switch_mode, wait_for, xdotool

TITLE = "Kelvora Test Host"


def bar_box(t):
    bars = find_all(t.app(), "Split bar", None, showing=True)
    if not bars:
        return None
    box = bars[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def switch(t, digit):
    switch_mode(t, TITLE, digit)


def run(t):
    t.start()
    t.find(TITLE, "frame")
    t.wait_trace("testhost: plugins created")
    first = wait_for(lambda: bar_box(t), "a split bar between the Notes tool and the view")

    switch(t, "2")
    start = wait_for(lambda: bar_box(t), "the split bar in mode 2")
    x, y, w, h = start
    # A tall bar moves sideways, a wide one up and down.
    dx, dy = (60, 0) if h > w else (0, 60)
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    xdotool("mousedown", 1)
    for step in range(1, 7):
        xdotool("mousemove", "--sync", x + w // 2 + dx * step // 6, y + h // 2 + dy * step // 6)
    xdotool("mouseup", 1)
    dragged = wait_for(lambda: (lambda b: b if b and b != start else None)(bar_box(t)),
                       "the split bar to move")
    t.screenshot("dragged")

    switch(t, "1")
    wait_for(lambda: bar_box(t) == first, "mode 1's split bar back (now %s, was %s)" % (bar_box(t), first))
    switch(t, "2")
    wait_for(lambda: bar_box(t) == dragged,
             "mode 2's dragged split bar back (now %s, dragged %s)" % (bar_box(t), dragged))
    t.screenshot("mode-2-again")

    t.focus_window(TITLE)
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.errors() == [], "errors in the trace: %s" % t.errors())
