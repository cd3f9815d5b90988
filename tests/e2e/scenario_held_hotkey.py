"""A held Ctrl+N runs its command once, however long the key repeats; a key-state command hears one
press and one release, also when its modifier is let go first."""

from kvtest import check


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    t.focus_window("Kelvora Test Host")

    t.key_down("ctrl")
    t.key_down("n")
    t.wait_trace("testhost: key repeat", count=2)
    t.key_up("n")
    t.key_up("ctrl")
    t.wait_trace("testhost: New Item 1")

    t.key_down("ctrl")
    t.key_down("h")
    t.wait_trace("testhost: key pressed for command 2")
    t.wait_trace("testhost: key repeat", count=t.count_trace("testhost: key repeat") + 1)
    t.key_up("ctrl")  # the modifier first
    t.key_up("h")
    t.wait_trace("testhost: key released for command 2")

    # One more plain press proves the first hold ran its command exactly once.
    t.key("ctrl+n")
    t.wait_trace("testhost: New Item 2")
    check(t.count_trace("testhost: New Item") == 2, "Ctrl+N ran more than once per press")
    check(t.count_trace("key pressed for command 2") == 1, "the key-state command heard repeats")
    check(t.count_trace("key released for command 2") == 1, "the release was not reported once")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
