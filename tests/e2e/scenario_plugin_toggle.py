"""Plugins › TestPlugin: a plug-in that refuses gets the "Cannot deactivate" box and stays; once it
agrees it is switched off (its commands and its tool window go) and on again."""

from kvtest import check, png_pixel, wait_for


def run(t):
    t.start("--refuse-deactivation")
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    notes = t.find("Notes", showing=True)
    box = notes.queryComponent().getExtents(0)
    middle = (box.x + box.width // 2, box.y + box.height // 2)
    before = t.screenshot("active")
    check(png_pixel(before, *middle) != (0, 0, 0), "the Notes window is not drawn")

    t.choose("Plugins", "TestPlugin")
    t.find("Error", "alert", showing=True)
    t.find("Cannot deactivate TestPlugin plugin", "label")
    t.screenshot("cannot-deactivate")
    t.click(t.find("OK", "push button", showing=True))
    wait_for(lambda: not t.exists("Error", "alert", showing=True), "the box to close")
    check(t.count_trace("testhost: deactivate") == 0, "the refusing plug-in was switched off")

    t.choose("Tools", "Refuse Deactivation")
    t.choose("Plugins", "TestPlugin")
    t.wait_trace("testhost: deactivate")
    wait_for(lambda: not t.exists("New Item", "menu item"), "the plug-in's commands to go")
    # The Notes pane leaves the dock area; the view's place takes it over.
    wait_for(lambda: not t.exists("Notes", showing=True), "the Notes window to go")
    t.screenshot("inactive")

    t.choose("Plugins", "TestPlugin")
    t.wait_trace("testhost: activate", count=2)
    t.find("New Item", "menu item")
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())
