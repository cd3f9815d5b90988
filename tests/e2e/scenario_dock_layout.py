"""The dock area as a person uses it: the Notes tool window sits in a pane right of the view; its
split bar dragged 100 pixels left moves both neighbours by the lay-out rule (the pane starts 4
pixels after the bar); "Floating" on the pane's menu puts it in a window of its own, a double click
on that window's title docks it back where it was; "Hide" takes it away and Windows › Notes brings
it back; after Exit and a restart the pane and the bar are where they were."""

import subprocess

from kvtest import check, wait_for, xdotool


def extents(accessible):
    box = accessible.queryComponent().getExtents(0)
    return (box.x, box.y, box.width, box.height)


def visible_windows(t):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(t.process.pid)],
                         stdout=subprocess.PIPE, text=True).stdout
    return len(out.split())


def pane(t):
    return t.find("Pane: Notes", showing=True)


def bar(t):
    return t.find("Split bar", showing=True)


def context_menu(t, item):
    # The tab bar runs along the pane's top edge.
    x, y, w, h = extents(pane(t))
    xdotool("mousemove", "--sync", x + 12, y + 8)
    before = visible_windows(t)
    xdotool("click", 3)
    # The menu is a window of its own; its mnemonic chooses the item ("&Floating", "&Hide").
    wait_for(lambda: visible_windows(t) > before, "the pane's menu")
    t.key(item[0].lower())


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    t.focus_window("Kelvora Test Host")

    bx, by, bw, bh = extents(bar(t))
    px, py, pw, ph = extents(pane(t))
    check(bw == 4, "the split bar is %d pixels wide" % bw)
    check(px == bx + 4 and py == by and ph == bh, "the pane does not follow its bar: %s %s"
          % ((bx, by, bw, bh), (px, py, pw, ph)))
    right = px + pw
    t.screenshot("docked")

    # Drag the bar 100 pixels to the left, in steps, as a hand would.
    xdotool("mousemove", "--sync", bx + 2, by + bh // 2)
    xdotool("mousedown", 1)
    for step in range(1, 11):
        xdotool("mousemove", "--sync", bx + 2 - 10 * step, by + bh // 2)
    xdotool("mouseup", 1)
    wait_for(lambda: extents(bar(t))[0] == bx - 100, "the bar to move 100 pixels left")
    dragged = extents(pane(t))
    check(dragged[0] == bx - 100 + 4 and dragged[0] + dragged[2] == right,
          "after the drag the pane is at %s" % (dragged,))
    t.screenshot("dragged")

    # Floating, then back with a double click on the floating window's title.
    context_menu(t, "Floating")
    title = t.find("Floating window title", showing=True)
    tx, ty, tw, th = extents(title)
    check(not t.exists("Split bar", showing=True), "the bar stays when the pane floats")
    t.screenshot("floating")
    xdotool("mousemove", "--sync", tx + tw // 2, ty + th // 2)
    xdotool("click", "--repeat", "2", "--delay", "80", 1)
    wait_for(lambda: not t.exists("Floating window title", showing=True), "the window to dock")
    wait_for(lambda: extents(pane(t)) == dragged, "the pane back where it was")

    # Hidden, then shown from the Windows menu.
    context_menu(t, "Hide")
    wait_for(lambda: not t.exists("Pane: Notes", showing=True), "the pane to hide")
    t.choose("Windows", "Notes")
    wait_for(lambda: extents(pane(t)) == dragged, "the pane back from the Windows menu")
    t.screenshot("shown")

    # The arrangement survives a restart.
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    wait_for(lambda: extents(pane(t)) == dragged, "the pane where it was after the restart")
    check(extents(bar(t))[0] == bx - 100, "the bar moved after the restart")
    t.screenshot("restarted")
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())
