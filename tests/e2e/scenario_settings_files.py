"""After the first orderly exit config.bin and profile.up exist in the settings folder with the
expected layout, and the first start logged no error; ZIZIZ_LOCAL_CONFIG moves config.bin for the
read and the write of a run and leaves the old one alone; a value of 260 characters is ignored."""

import os

from kvtest import check, start_and_exit
from settingsfiles import read_config, read_profile


def run(t):
    settings = os.path.join(t.config, "Vornlab", "Kelvora")
    start_and_exit(t)
    check(t.errors() == [], "errors in the trace: %s" % t.errors())

    config = read_config(os.path.join(settings, "config.bin"))
    check(config["version"] == 5, "config.bin version %d" % config["version"])
    check(config["profile"] == os.path.join(settings, "profile.up"), "profile path %r" % config["profile"])
    check(config["folder"] == settings, "profiles folder %r" % config["folder"])
    check(config["guest"] == 0 and config["rest"] == 0, "guest flag or trailing bytes")
    check([name for name, _ in config["plugins"]] == ["TestPlugin"], "plug-in blocks %r" % config["plugins"])

    profile = read_profile(os.path.join(settings, "profile.up"))
    check(profile["version"] == 7 and profile["rest"] == 0, "profile.up version or size")
    check(profile["name"] == "Default", "profile name %r" % profile["name"])
    names = [m["name"] for m in profile["modes"]]
    check(names == ["Edit Mode %d" % n for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 0)], "mode names %r" % names)
    check([m["current"] for m in profile["modes"]] == [1] + [0] * 9, "current mode")

    # The variable redirects both the read and the write.
    before = open(os.path.join(settings, "config.bin"), "rb").read()
    moved = os.path.join(t.folder, "elsewhere.bin")
    os.environ["ZIZIZ_LOCAL_CONFIG"] = moved
    try:
        start_and_exit(t)
    finally:
        del os.environ["ZIZIZ_LOCAL_CONFIG"]
    check(os.path.exists(moved), "ZIZIZ_LOCAL_CONFIG did not move config.bin")
    check(read_config(moved)["profile"] == os.path.join(settings, "profile.up"), "moved file content")
    check(open(os.path.join(settings, "config.bin"), "rb").read() == before, "the old config.bin changed")

    # 260 characters are too many: the variable is ignored and the settings folder's file is used.
    long_path = os.path.join(t.folder, "x" * (260 - len(t.folder) - 1))
    check(len(long_path) == 260, "test path length")
    stamp = os.stat(os.path.join(settings, "config.bin")).st_mtime_ns
    os.environ["ZIZIZ_LOCAL_CONFIG"] = long_path
    try:
        start_and_exit(t)
    finally:
        del os.environ["ZIZIZ_LOCAL_CONFIG"]
    check(not os.path.exists(long_path), "a 260-character ZIZIZ_LOCAL_CONFIG was used")
    check(os.stat(os.path.join(settings, "config.bin")).st_mtime_ns != stamp,
          "the settings folder's config.bin was not written")
