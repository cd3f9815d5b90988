"""With an empty settings sub-path the settings live in <program folder>/core, and leaving through
the close box asks the question: No and Cancel keep the program running, only Yes ends it."""

import os

from kvtest import check, png_pixel


def answer(t, button):
    t.close_window("Kelvora Test Host")
    dialog = t.find("Warning", "alert", showing=True)
    shot = t.screenshot("question-" + button.lower())
    # The question box is drawn over the main window: its middle is not the black root window.
    box = dialog.queryComponent().getExtents(0)
    check(png_pixel(shot, box.x + box.width // 2, box.y + box.height // 2) != (0, 0, 0),
          "the question box is not on the screen")
    t.click(t.find(button, "push button", showing=True))


def run(t):
    t.start("--no-user-folder")
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    check(os.path.isdir(os.path.join(t.bin, "core")), "the core settings folder was not created")
    check(not os.path.exists(os.path.join(t.config, "Vornlab")), "a per-user folder was created")

    for button in ("No", "Cancel"):
        answer(t, button)
        t.find("Kelvora Test Host", "frame", showing=True)
        check(t.running(), "the program ended after " + button)
        from kvtest import wait_for
        wait_for(lambda: not t.exists("Warning", "alert", showing=True), "the question to close")

    answer(t, "Yes")
    check(t.wait_exit() == 0, "exit code is not 0")
