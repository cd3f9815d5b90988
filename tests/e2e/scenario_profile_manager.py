"""Without the per-user flag (empty sub-path): the profile manager creates a profile and a copy,
named in place; their "Switch to" commands appear under File > User Profiles and the check mark
moves with each switch through the chooser; the active profile cannot be deleted, another one can;
renaming the current profile renames its command; the exit saves into the current profile without
the question."""

import os

import pyatspi

from kvtest import check, find_all, wait_for
from settingsfiles import read_config, read_profile


def checked(t, name):
    items = find_all(t.app(), name, "menu item")
    return bool(items) and items[0].getState().contains(pyatspi.STATE_CHECKED)


def open_manager(t):
    t.choose("File", "User Profiles", "Manage...")
    return t.find("User Profiles", "dialog")


def name_new(t, button, name):
    t.click(t.find(button, "push button", showing=True))
    t.key("ctrl+a")
    t.type(name)
    t.key("Return")
    t.find(name, "table cell", showing=True)


def switch_to(t, name):
    t.choose("File", "User Profiles", name)
    t.find("Switch User Profile", "dialog")
    t.click(t.find("OK", "push button", showing=True))
    wait_for(lambda: checked(t, name), "the check mark on " + name)


def run(t):
    t.start("--no-user-folder")
    t.find("Kelvora Test Host", "frame")
    t.wait_trace("testhost: plugins created")
    core = os.path.join(t.bin, "core")

    open_manager(t)
    name_new(t, "New profile", "Alpha")
    name_new(t, "Copy profile", "Beta")
    t.screenshot("manager")
    t.click(t.find("Close", "push button", showing=True))
    t.find("Alpha", "menu item")
    t.find("Beta", "menu item")
    check(not checked(t, "Alpha") and not checked(t, "Beta"), "a profile is checked before a switch")

    switch_to(t, "Alpha")
    switch_to(t, "Beta")
    check(not checked(t, "Alpha"), "the check mark stayed on Alpha")

    dialog = open_manager(t)
    t.click(t.find("Beta", "table cell", showing=True))
    t.click(t.find("Delete profile", "push button", showing=True))
    t.find("Information", "alert", showing=True)
    t.click(t.find("OK", "push button", showing=True))
    t.click(t.find("Alpha", "table cell", showing=True))
    t.click(t.find("Delete profile", "push button", showing=True))
    t.find("Confirm delete", "alert", showing=True)
    t.click(t.find("Yes", "push button", showing=True))
    wait_for(lambda: not find_all(dialog, "Alpha", "table cell"), "Alpha to leave the list")
    t.click(t.find("Beta", "table cell", showing=True))
    t.key("F2")
    t.key("ctrl+a")
    t.type("Gamma")
    t.key("Return")
    t.find("Gamma", "table cell", showing=True)
    t.click(t.find("Close", "push button", showing=True))
    wait_for(lambda: checked(t, "Gamma"), "the renamed current profile's command")
    check(not find_all(t.app(), "Alpha", "menu item"), "the deleted profile keeps its command")

    t.focus_window("Kelvora Test Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    profiles = sorted(f for f in os.listdir(core) if f.endswith(".up"))
    check(len(profiles) == 1, "profiles left: %s" % profiles)
    config = read_config(os.path.join(core, "config.bin"))
    check(config["profile"] == os.path.join(core, profiles[0]), "current profile %r" % config["profile"])
    check(read_profile(os.path.join(core, profiles[0]))["name"] == "Gamma", "the saved profile's name")
