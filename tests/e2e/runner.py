"""Runs the real-window scenarios (scenario_*.py beside this file) one after another.

    /usr/bin/python3 tests/e2e/runner.py BUILD_DIR [NAME ...]

Expects DISPLAY and a D-Bus session (run.sh provides both). Each scenario gets its own folder
build/e2e/<name>/ with the program's copy, its XDG_CONFIG_HOME, its trace log and screenshots."""

import os
import runpy
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvtest  # noqa: E402


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    wanted = sys.argv[2:]
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(f[len("scenario_"):-3] for f in os.listdir(here)
                   if f.startswith("scenario_") and f.endswith(".py"))
    if wanted:
        names = [n for n in names if n in wanted]
    failed = []
    kvtest.accessibility_ready()
    for name in names:
        scenario_globals = runpy.run_path(os.path.join(here, "scenario_%s.py" % name),
                                          run_name="scenario_" + name)
        scenario = kvtest.Scenario(name, build)
        started = time.monotonic()
        try:
            scenario_globals["run"](scenario)
            result = "ok"
        except Exception as error:  # a failed scenario must not stop the others
            result = "FAILED"
            failed.append(name)
            detail = traceback.format_exc() if not isinstance(error, kvtest.ScenarioFailed) else str(error)
            print("  %s: %s" % (name, detail.strip()))
            with open(os.path.join(scenario.folder, "failure.txt"), "w") as out:
                out.write(traceback.format_exc())
            try:
                scenario.screenshot("failure")
            except Exception:
                pass
        finally:
            scenario.stop()
        print("e2e %-32s %s (%.1f s)" % (name, result, time.monotonic() - started), flush=True)
    if failed:
        print("e2e: %d of %d scenarios failed: %s (see build/e2e/)" % (len(failed), len(names), " ".join(failed)))
        return 1
    print("e2e: %d scenarios passed" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
