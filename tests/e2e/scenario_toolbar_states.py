"""The toolbar of the desktop program reads its commands' enable flags: without a project "Save
Project..." is a gray button beside enabled "Create Project..."; once the video given on the
command line is open the deferred refresh enables it (polled); one separator stands between the
File and Control buttons."""

import os
import subprocess

import pyatspi

from kvtest import _children, check, wait_for


def sensitive(button):
    return button.getState().contains(pyatspi.STATE_SENSITIVE)


def toolbar_outline(t):
    """The buttons' names in order, "|" for a separator (a filler to AT-SPI)."""
    bar = t.find("Toolbar", "tool bar", showing=True)
    names = []
    for c in _children(bar):
        if c.getRoleName() == "push button":
            names.append(c.name)
        elif c.getRoleName() == "filler":
            names.append("|")
    return names


def run(t):
    companions = ("GUICoreRC.rcc", "VideoPCRC.rcc", "default.up")
    t.start(program="kelvora", companions=companions)
    t.find("Kelvora", "frame")
    save = t.find("Save Project...", "push button", showing=True)
    create = t.find("Create Project...", "push button", showing=True)
    wait_for(lambda: sensitive(create), "Create Project... to be enabled")
    check(not sensitive(save), "Save Project... is enabled without a project")
    names = toolbar_outline(t)
    check(names == ["Create Project...", "Open Project...", "Save Project...", "|",
                    "Run/Pause Processing"], "toolbar: %s" % names)
    t.screenshot("no-project")
    t.focus_window("Kelvora")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")

    video = os.path.join(t.folder, "hand.avi")
    subprocess.run([os.path.join(t.build, "bin", "kelvora-demovideo"), "--width", "160",
                    "--height", "120", "--seconds", "1", video], check=True,
                   stdout=subprocess.DEVNULL)
    t.start(video, program="kelvora", companions=companions)
    t.find("Kelvora", "frame")
    t.wait_trace("from the command line")
    save = t.find("Save Project...", "push button", showing=True)
    wait_for(lambda: sensitive(save), "Save Project... to be enabled with the project open")
    t.screenshot("project-open")
    t.focus_window("Kelvora")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
