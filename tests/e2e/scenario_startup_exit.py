"""A fresh settings folder: the program starts, the trace shows the start-up texts in order,
Shift+Esc ends it with exit code 0 and the per-user settings folder exists. The second start reads
the config.bin and profile that the first one wrote, without any Error."""

import os

from kvtest import check


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.find("File", "menu item")
    t.find("New Item", "menu item")
    t.wait_trace("testhost: plugins created")
    t.screenshot("started")
    texts = t.trace_texts()
    expected = ["Initializing core...", "Creating plugins...", "Loading configuration...",
                "Activating plugin TestPlugin...", "Almost ready..."]
    positions = [texts.index(e) if e in texts else -1 for e in expected]
    check(-1 not in positions, "start-up texts missing: %s" % [e for e, p in zip(expected, positions) if p < 0])
    check(positions == sorted(positions), "start-up texts out of order: %s" % positions)
    check(os.path.isdir(os.path.join(t.config, "Vornlab", "Kelvora")), "settings folder not created")

    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())
    settings = os.path.join(t.config, "Vornlab", "Kelvora")
    check(os.path.exists(os.path.join(settings, "config.bin")), "config.bin was not written")

    t.start()
    t.wait_trace("testhost: plugins created")
    t.wait_trace("testhost: configuration loaded (config)")
    check(t.errors() == [], "errors on the second start: %s" % t.errors())
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
