"""The menus as a person sees them: each top-level menu, opened with the mouse, holds the items,
submenus and separators of its golden outline; a mnemonic letter runs its item; Alt+2 moves the
check mark in View › Edit Modes."""

import pyatspi

from kvtest import _children, check, wait_for

GOLDEN = {
    "File": ["New Item \t Ctrl+N", "---", "Exit \t Shift+Esc"],
    "View": ["> Edit Modes", "  Manage...", "  ---"]
    + ["  %d -- Edit Mode %d \t Alt+%d" % (m % 10, m % 10, m % 10) for m in range(1, 11)]
    + ["---", "Refresh \t F5"],
    "Control": ["Hold \t Ctrl+H"],
    "Tools": ["Signal Event", "---", "Veto Exit", "Refuse Deactivation"],
    "Windows": ["Notes"],
    "Edit": ["Commands Manager..."],
    "Help": ["Contents"],
    "Plugins": ["TestPlugin"],
}


def outline(popup, depth=0):
    lines = []
    for child in _children(popup):
        role = child.getRoleName()
        if role == "separator":
            lines.append("  " * depth + "---")
        elif role == "menu item":
            subs = [c for c in _children(child) if c.getRoleName() == "popup menu"]
            if subs:
                lines.append("  " * depth + "> " + child.name)
                lines.extend(outline(subs[0], depth + 1))
            else:
                lines.append("  " * depth + child.name.replace("\t", " \t "))
    return lines


def checked(item):
    return item.getState().contains(pyatspi.STATE_CHECKED)


def run(t):
    t.start()
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    bar = t.find("Menu bar", "menu bar")
    names = [c.name for c in _children(bar)]
    check(names == list(GOLDEN), "menu bar: %s" % names)

    for name, golden in GOLDEN.items():
        t.click(t.find(name, "menu item", showing=True))
        popup = t.find(name, "popup menu", showing=True)
        wait_for(lambda: outline(popup), "the %s menu's items" % name)
        got = outline(popup)
        if name == "File":
            t.screenshot("file-menu")
        t.key("Escape")
        wait_for(lambda: not t.exists(name, "popup menu", showing=True), "the %s menu to close" % name)
        check(got == golden, "%s menu:\n  %s\nexpected\n  %s" % (name, "\n  ".join(got), "\n  ".join(golden)))

    # Mnemonics: Alt+T opens Tools, S runs "Signal Event".
    t.focus_window("Kelvora Test Host")
    t.key("alt+t")
    t.find("Tools", "popup menu", showing=True)
    t.key("s")
    t.wait_trace("testhost: event served")

    # Alt+2 switches to edit mode 2: the check mark moves in View › Edit Modes.
    t.focus_window("Kelvora Test Host")
    t.key("alt+2")
    t.choose("View", "Edit Modes")
    two = t.find("2 -- Edit Mode 2", "menu item", showing=True)
    one = t.find("1 -- Edit Mode 1", "menu item", showing=True)
    wait_for(lambda: checked(two), "mode 2 to be checked")
    check(not checked(one), "mode 1 is still checked")
    t.screenshot("edit-mode-2")
    t.key("Escape")
    t.key("Escape")
    wait_for(lambda: not t.exists("View", "popup menu", showing=True), "the View menu to close")
    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())
