"""Edit › Commands Manager...: Exit gets Ctrl+Q in the "Key stroke" editor, OK applies it at once
(Ctrl+Q exits, Shift+Esc does not) and the profile keeps it across a restart; Escape pressed in
the editor is a key stroke that "Set focus" holds, given up only when the user says so; "Reset to
defaults", Yes, then Cancel leaves the setting as it was."""

from kvtest import check, wait_for

TITLE = "Kelvora Test Host"


def open_manager(t):
    t.focus_window(TITLE)
    t.choose("Edit", "Commands Manager...")
    return t.find("Commands Manager", "dialog", showing=True)


def new_item_runs(t, count):
    """Ctrl+N runs its command: proves the keys before it were handled and the program runs."""
    t.focus_window(TITLE)
    t.key("ctrl+n")
    t.wait_trace("testhost: New Item %d" % count)
    check(t.running(), "the program has ended")


def run(t):
    t.start()
    t.find(TITLE, "frame")
    t.wait_trace("testhost: plugins created")

    open_manager(t)
    t.click(t.find("Exit", "table cell", showing=True))
    t.click(t.find("Shift + Esc", "table cell", showing=True))  # the "Key stroke" value
    t.key("ctrl+q")
    t.find("Ctrl + Q", "table cell", showing=True)
    t.find("Ctrl+Q", "table cell", showing=True)  # the list's Hotkey column
    t.screenshot("ctrl-q")
    t.click(t.find("OK", "push button", showing=True))
    wait_for(lambda: not t.exists("Commands Manager", "dialog", showing=True), "the dialog to close")

    t.focus_window(TITLE)
    t.key("shift+Escape")
    new_item_runs(t, 1)
    t.choose("File")
    t.find("Exit\tCtrl+Q", "menu item", showing=True)
    t.key("Escape")

    # Escape in the key-stroke editor is a key stroke, not the dialog's Cancel: it belongs to
    # "Set focus", so the dialog asks before taking it; No keeps Ctrl+Q.
    open_manager(t)
    t.click(t.find("Exit", "table cell", showing=True))
    t.click(t.find("Ctrl + Q", "table cell", showing=True))
    t.key("Escape")
    t.find("Key stroke in use", "alert", showing=True)
    t.screenshot("escape-taken")
    t.click(t.find("No", "push button", showing=True))
    wait_for(lambda: not t.exists("Key stroke in use", "alert", showing=True), "the question to close")
    t.find("Ctrl + Q", "table cell", showing=True)
    check(t.exists("Commands Manager", "dialog", showing=True), "Escape closed the dialog")

    # Reset to defaults, Yes, Cancel: nothing changes.
    t.click(t.find("Reset to defaults", "push button", showing=True))
    t.find("Warning", "alert", showing=True)
    t.click(t.find("Yes", "push button", showing=True))
    t.find("Shift+Esc", "table cell", showing=True)
    t.click(t.find("Cancel", "push button", showing=True))
    wait_for(lambda: not t.exists("Commands Manager", "dialog", showing=True), "the dialog to close")
    new_item_runs(t, 2)

    t.key("ctrl+q")
    check(t.wait_exit() == 0, "Ctrl+Q did not exit")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())

    # The second start reads the profile the first one saved.
    t.start()
    t.find(TITLE, "frame")
    t.wait_trace("testhost: plugins created")  # a new trace log
    t.focus_window(TITLE)
    t.key("shift+Escape")
    new_item_runs(t, 1)
    t.key("ctrl+q")
    check(t.wait_exit() == 0, "Ctrl+Q did not exit after the restart")
    check(t.errors() == [], "errors on the second start: %s" % t.errors())
