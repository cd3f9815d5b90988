"""Commands Manager's "Command Options": "Show in toolbar" of the menu-only "Hold" set to Yes gives
it a toolbar button after OK; reopened, only "Show in menu" of "Veto Exit" is set to No: the Tools
menu loses it and "Hold" keeps its button (a setting the user did not touch survives OK)."""

from kvtest import _children, check, find_all, wait_for

TITLE = "Kelvora Test Host"


def toolbar_names(t):
    return [c.name for c in _children(t.find("Toolbar", "tool bar", showing=True))
            if c.getRoleName() == "push button"]


def set_choice(t, dialog, row, index, wanted):
    """Clicks the index-th "Automatic" value of the options until it reads wanted (a click steps
    to the next choice: No, Yes, Automatic)."""
    t.click(t.find(row, "table cell", showing=True))
    t.find("Show in toolbar", "table cell", showing=True)
    cell = find_all(dialog, "Automatic", "table cell", showing=True)[index]
    for _ in range(3):
        if cell.name == wanted:
            return
        before = cell.name
        t.click(cell)
        wait_for(lambda: cell.name != before, "the choice to change")
    check(cell.name == wanted, "the choice did not reach %s" % wanted)


def manager(t):
    t.focus_window(TITLE)
    t.choose("Edit", "Commands Manager...")
    return t.find("Commands Manager", "dialog", showing=True)


def close_with_ok(t):
    t.click(t.find("OK", "push button", showing=True))
    wait_for(lambda: not t.exists("Commands Manager", "dialog", showing=True), "the dialog to close")


def run(t):
    t.start()
    t.find(TITLE, "frame")
    t.wait_trace("testhost: plugins created")
    check(toolbar_names(t) == ["New Item"], "toolbar: %s" % toolbar_names(t))

    set_choice(t, manager(t), "Hold", 1, "Yes")
    t.screenshot("hold-on-toolbar")
    close_with_ok(t)
    wait_for(lambda: "Hold" in toolbar_names(t), "a Hold button")

    set_choice(t, manager(t), "Veto Exit", 0, "No")
    close_with_ok(t)
    t.choose("Tools")
    t.find("Refuse Deactivation", "menu item", showing=True)
    check(not t.exists("Veto Exit", "menu item", showing=True), "Veto Exit is still in the menu")
    t.key("Escape")
    check("Hold" in toolbar_names(t), "Hold lost its button: %s" % toolbar_names(t))

    t.focus_window(TITLE)
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
    check(t.unexpected_errors() == [], "errors in the trace: %s" % t.unexpected_errors())
