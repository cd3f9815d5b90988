"""The whole job in the desktop program, started as `kelvora VIDEO` on a small demo video: the
video opens once the window is up, a click on the hand places the area, F5 plays to the end, the
summary page appears (screenshot), and "File > Save Results to Text File..." saves the two
result lines through the save dialog; then the program exits cleanly."""

import os
import subprocess

from kvtest import check, wait_for


def run(t):
    video = os.path.join(t.folder, "hand.avi")
    subprocess.run([os.path.join(t.build, "bin", "kelvora-demovideo"), "--width", "320",
                    "--height", "240", "--seconds", "6", video], check=True,
                   stdout=subprocess.DEVNULL)
    t.start(video, program="kelvora",
            companions=("GUICoreRC.rcc", "VideoPCRC.rcc", "default.up"))
    t.find("Kelvora", "frame")
    t.wait_trace("from the command line")
    view = t.find("Video", showing=True)
    t.screenshot("opened")

    # The hand is in the middle of the picture; the position slider runs along the view's bottom.
    box = view.queryComponent().getExtents(0)
    from kvtest import xdotool
    xdotool("mousemove", "--sync", box.x + box.width // 2, box.y + (box.height - 24) // 2)
    xdotool("click", 1)
    t.focus_window("Kelvora")
    t.key("F5")
    # 150 frames at 25 fps: the summary page comes after about six seconds.
    t.wait_trace("the results are ready to save", timeout=90)
    shot = t.screenshot("summary")
    check(os.path.getsize(shot) > 0, "no screenshot")

    results = os.path.join(t.folder, "results.txt")
    t.focus_window("Kelvora")
    t.choose("File", "Save Results to Text File...")
    t.find("Save Results to Text File", "dialog")
    t.type(results)
    t.key("Return")
    wait_for(lambda: os.path.exists(results) and os.path.getsize(results) > 0, "the results file")
    with open(results) as f:
        lines = f.read().splitlines()
    check(len(lines) == 2, "the results are not two lines: %r" % lines)
    check(not t.errors(), "errors in the trace log: %r" % t.errors())
    t.focus_window("Kelvora")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
