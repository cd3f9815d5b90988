"""A plug-in that vetoes the exit keeps the window up through Shift+Esc and the close box; once it
agrees, Shift+Esc ends the program with exit code 0."""

from kvtest import check


def run(t):
    t.start("--veto-exit")
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    t.focus_window("Kelvora Test Host")

    t.key("shift+Escape")
    t.wait_trace("testhost: exit asked, refused")
    t.close_window("Kelvora Test Host")
    t.wait_trace("testhost: exit asked, refused", count=2)
    check(t.running(), "the program ended despite the veto")
    check(t.exists("Kelvora Test Host", "frame", showing=True), "the main window went away")
    check(not t.exists("Warning", "alert"), "a question was asked although a plug-in refused")
    t.screenshot("still-running")

    t.choose("Tools", "Veto Exit")
    t.wait_trace("testhost: veto exit off")
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
