"""With the focus in an edit field, letters, Ctrl+N, Ctrl+A, Ctrl+C and Ctrl+V reach the field, while
F5 and Escape still run their commands (Escape gives the focus back to the main window)."""

from kvtest import check, wait_for


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    field = t.find("Note field", "text", showing=True)
    t.focus_window("Kelvora Test Host")  # the Notes tool window is docked in it
    t.click(field)
    wait_for(lambda: t.has_focus(field), "the focus in the note field")

    t.type("abc")
    wait_for(lambda: t.text_of(field) == "abc", "the typed letters in the field")
    t.key("ctrl+n")
    t.key("ctrl+a", "ctrl+c", "End", "ctrl+v")
    wait_for(lambda: t.text_of(field) == "abcabc", "the pasted copy in the field")
    check(t.count_trace("testhost: New Item") == 0, "Ctrl+N ran its command from the edit field")

    t.key("F5")
    t.wait_trace("testhost: Refresh")
    t.screenshot("typed")
    t.key("Escape")
    wait_for(lambda: not t.has_focus(field), "Escape to take the focus from the field")
    check(t.text_of(field) == "abcabc", "Escape changed the field")
    t.key("ctrl+n")
    t.wait_trace("testhost: New Item 1")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
