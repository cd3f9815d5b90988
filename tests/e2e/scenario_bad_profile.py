"""A profile.up cut to 30 bytes: the program starts with the defaults, reports the damaged file by
its new name, and after the exit the damaged file is still on disk as profile.up.bad beside a new,
whole profile.up."""

import os

from kvtest import check, start_and_exit
from settingsfiles import read_profile


def run(t):
    settings = os.path.join(t.config, "Vornlab", "Kelvora")
    profile = os.path.join(settings, "profile.up")
    start_and_exit(t)
    damaged = open(profile, "rb").read()[:30]
    open(profile, "wb").write(damaged)

    start_and_exit(t)
    check(any(profile + ".bad" in e for e in t.errors()), "no Error names the set-aside file: %s" % t.errors())
    check(open(profile + ".bad", "rb").read() == damaged, "profile.up.bad is not the damaged file")
    check(read_profile(profile)["name"] == "Default", "profile.up was not rewritten whole")
