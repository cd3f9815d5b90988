"""Without GUICoreRC.rcc beside the program the core reports the Error and the program ends without
opening a window."""

from kvtest import check


def run(t):
    t.install("kelvora-testhost", companions=())
    t.start()
    code = t.wait_exit()
    check(code != 0, "the program ended with 0 without its resources")
    check("Pruser nepodarilo se nacist GUICoreRC.rcc." in t.errors(), "the Error is missing: %s" % t.errors())
    check("Creating plugins..." not in t.trace_texts(), "start-up went on without resources")
