"""Mode 4 renamed to "Zoom" in the names dialog (View > Edit Modes > Manage...): its switch command
reads "4 -- Zoom" with Alt+4 at once, and again after a restart; the tenth mode's label says 10
while its name says 0."""

import os

from kvtest import check, find_all, wait_for


def exit_program(t):
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")


def mode_item(t):
    items = [i for i in find_all(t.app(), None, "menu item") if i.name.startswith("4 -- ")]
    return items[0].name if items else None


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    t.choose("View", "Edit Modes", "Manage...")
    dialog = t.find("Edit Modes", "dialog")
    check(len(find_all(dialog, "Edit Mode 10", "table cell")) == 1, "the tenth label is not 10")
    check(len(find_all(dialog, "Edit Mode 0", "table cell")) == 1, "the tenth name is not 0")
    cells = find_all(dialog, "Edit Mode 4", "table cell")
    check(len(cells) == 2, "label and value of mode 4 not found")
    value = max(cells, key=lambda c: c.queryComponent().getExtents(0).x)
    t.click(value)
    t.key("ctrl+a")
    t.type("Zoom")
    t.key("Return")
    t.screenshot("renamed")
    t.click(t.find("OK", "push button", showing=True))
    wait_for(lambda: mode_item(t) == "4 -- Zoom\tAlt+4", "the menu text '4 -- Zoom' with Alt+4")
    exit_program(t)

    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    wait_for(lambda: mode_item(t) == "4 -- Zoom\tAlt+4", "'4 -- Zoom' after the restart")
    exit_program(t)
    check(t.errors() == [], "errors in the trace: %s" % t.errors())
