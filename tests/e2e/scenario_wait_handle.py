"""A manual-reset event set by a command is passed to the application once by the message loop,
which keeps serving window input afterwards."""

from kvtest import check


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    t.choose("Tools", "Signal Event")
    t.wait_trace("application command 0")
    t.wait_trace("testhost: event served")
    t.focus_window("Kelvora Test Host")
    t.key("ctrl+n")
    t.wait_trace("testhost: New Item 1")
    check(t.count_trace("testhost: event served") == 1, "the event was served more than once")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
