#!/usr/bin/python3
"""The window as a screen reader reads it: through the AT-SPI bus, not Qt's in-process view.

Starts Xvfb, a private session bus (whose activation starts the AT-SPI bus) and the window under a
throw-away HOME, then checks, before and after a simulated connection test fills the target choosers:
every combo box is labelled by its caption and reads its current text (name and Text interface), the
status bar reads its message, and each table's filter row, the log's level chooser and find row, the
count tiles (as buttons) and "Cancel selected" are there under their names. Every wait is a bounded poll. Exit status 0 when all holds.

Usage: atspi_test.py PATH/TO/varnmoor
Needs Debian's python3-pyatspi, at-spi2-core, dbus-daemon, dbus-bin and xvfb (scripts/install-deps).
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STARTUP_S = 90   # the bus, the window and its tree on a slow, loaded machine
CHANGE_S = 60    # a connection test and the listings it starts
started = []
failures = []


def spawn(argv, env, **kw):
    process = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
    started.append(process)
    return process


def read_line(fd, seconds, what):
    """One line from `fd` within `seconds`."""
    data, deadline = b"", time.monotonic() + seconds
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit("no %s within %d s" % (what, seconds))
        chunk = os.read(fd, 256)
        if not chunk:
            sys.exit("%s ended before saying anything" % what)
        data += chunk
    return data.decode().strip()


def poll(seconds, probe):
    """probe() until it answers something true, at most `seconds`; the last answer."""
    deadline, answer = time.monotonic() + seconds, None
    while True:
        try:
            answer = probe()
        except Exception:  # the tree changes under us while the window builds or redraws
            answer = None
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(0.2)


def start_session(app, home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LANG="C.UTF-8", LC_ALL="C.UTF-8", NO_AT_BRIDGE="0")
    r, w = os.pipe()
    spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], env, pass_fds=(w,),
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    env["DISPLAY"] = ":" + read_line(r, STARTUP_S, "display number from Xvfb")
    os.close(r)
    bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout.fileno(), STARTUP_S, "address from dbus-daemon")
    # Asking for the accessibility bus's address starts it (D-Bus activation); ready once it answers.
    ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"]
    if not poll(STARTUP_S, lambda: subprocess.run(ask, env=env, capture_output=True, timeout=20).returncode == 0):
        sys.exit("the AT-SPI bus did not start within %d s" % STARTUP_S)
    os.environ.update(env)  # pyatspi, imported after this, must find this bus
    spawn([app], dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb"),
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def walk(root):
    """Every object under `root`, depth first, without the cells of tables."""
    stack = [root]
    while stack:
        acc = stack.pop()
        yield acc
        if acc.getRoleName() != "table":
            stack.extend(acc[i] for i in range(acc.childCount) if acc[i] is not None)


def text_of(acc):
    try:
        return acc.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def caption_of(acc, pyatspi):
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name.replace("&", "").strip().rstrip(":").strip()
    return ""


def combos(app, pyatspi):
    """{caption: (name, text)} of every combo box on show ("<no caption> NAME" for one without)."""
    found = {}
    for acc in walk(app):
        if acc.getRoleName() == "combo box" and acc.getState().contains(pyatspi.STATE_SHOWING):
            found[caption_of(acc, pyatspi) or "<no caption> " + acc.name] = (acc.name, text_of(acc))
    return found


def check_captions(shown):
    failures.extend("combo box %r has no labelled-by caption" % c for c in shown if c.startswith("<no caption>"))


def check_combo(shown, caption, expect):
    """The combo box captioned `caption` reads a current text for which expect(text) holds, as name and text."""
    if caption not in shown:
        failures.append("no combo box labelled %r; labelled ones: %s" % (caption, sorted(shown)))
        return
    name, text = shown[caption]
    if text is None or not expect(text):
        failures.append("combo box %r reads %r as its text" % (caption, text))
    elif name != text:
        failures.append("combo box %r is named %r but reads %r" % (caption, name, text))


def named(app, role, name):
    """The first object on show with this role and name, or None."""
    import pyatspi
    return next((acc for acc in walk(app) if acc.getRoleName() == role and acc.name == name
                 and acc.getState().contains(pyatspi.STATE_SHOWING)), None)


def select_tab(app, word):
    tab = next(acc for acc in walk(app) if acc.getRoleName() == "page tab" and word in acc.name)
    tab.queryAction().doAction(0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    home = tempfile.mkdtemp(prefix="atspi-test-")
    try:
        start_session(os.path.abspath(sys.argv[1]), home)
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)

        def window():
            for i in range(desktop.childCount):
                app = desktop[i]
                if app is not None and app.name == "Varnmoor" and app.childCount:
                    return app
            return None

        app = poll(STARTUP_S, window)
        if app is None:
            sys.exit("the window did not appear on the AT-SPI bus within %d s" % STARTUP_S)

        def status():
            bar = next((acc for acc in walk(app) if acc.getRoleName() == "status bar"), None)
            return bar and (bar.name, text_of(bar))

        # The status bar shows the latest log line (the credential store's, at start).
        first = poll(STARTUP_S, lambda: (lambda s: s if s and (s[1] or "").startswith("Credential store: ") else None)(
            status()))
        if not first:
            failures.append("the status bar reads %r, not the latest message" % (status(),))
        elif first[0] != first[1]:
            failures.append("the status bar is named %r but reads %r" % first)

        # Choosers that hold a value from the start: the header's mode and the run options.
        poll(STARTUP_S, lambda: "Mode" in combos(app, pyatspi))
        header = combos(app, pyatspi)
        check_captions(header)
        check_combo(header, "Mode", lambda text: text == "Simulated AWS (no cost)")
        select_tab(app, "Plan")
        poll(STARTUP_S, lambda: "Simulation speed" in combos(app, pyatspi))
        plan = combos(app, pyatspi)
        check_captions(plan)
        check_combo(plan, "Simulation speed", lambda text: text == "8x")
        check_combo(plan, "Injected failure rate", lambda text: text.endswith("%"))

        # The filter row of each table and, on the Monitor tab, the log's level chooser and find row,
        # the count tiles as buttons and "Cancel selected".
        for word, table in (("Inventory", "inventory"), ("Plan", "plan"), ("Monitor", "monitor")):
            select_tab(app, word)
            entry = "Filter the %s table" % table
            poll(STARTUP_S, lambda entry=entry: named(app, "text", entry))
            if not named(app, "text", entry):
                failures.append("no text entry named %r on the %s tab" % (entry, word))
            shown = combos(app, pyatspi)
            check_captions(shown)
            check_combo(shown, "State", lambda text: text == "All")
            if not poll(CHANGE_S, lambda: next((acc for acc in walk(app) if acc.getRoleName() == "label"
                                                 and acc.name.startswith("showing ")
                                                 and acc.getState().contains(pyatspi.STATE_SHOWING)), None)):
                failures.append("no 'showing N of M' caption on the %s tab" % word)
        monitor = combos(app, pyatspi)
        check_combo(monitor, "Log level", lambda text: text == "All")
        for role, name in (("text", "Find in log"), ("push button", "Find next in log"),
                           ("push button", "Find previous in log"), ("push button", "Cancel selected")):
            if not named(app, role, name):
                failures.append("no %s named %r on the Monitor tab" % (role, name))
        for tile in ("All", "Running", "Migrated", "Failed", "Queued"):
            found = named(app, "push button", "Show %s servers" % tile)
            if not found or not found.getState().contains(pyatspi.STATE_FOCUSABLE):
                failures.append("the %s tile is not a focusable button named 'Show %s servers'" % (tile, tile))

        # Choosers filled later: the target tab's, after a simulated connection test.
        select_tab(app, "Connection")
        button = poll(STARTUP_S, lambda: next((acc for acc in walk(app)
                                              if acc.getRoleName() == "push button" and acc.name == "Test connection"),
                                             None))
        check_captions(combos(app, pyatspi))
        button.queryAction().doAction(0)
        select_tab(app, "Target")
        filled = {"VPC": "[vpc-", "Subnet": "[subnet-", "Security group": "[sg-"}

        def target_filled():
            shown = combos(app, pyatspi)
            return all(part in (shown.get(caption, ("", ""))[1] or "") for caption, part in filled.items())

        if not poll(CHANGE_S, target_filled):
            failures.append("the target choosers did not fill within %d s" % CHANGE_S)
        target = combos(app, pyatspi)
        check_captions(target)
        for caption, part in filled.items():
            check_combo(target, caption, lambda text, part=part: part in text)
        for caption in ("Key pair", "Staging disk", "Data plane", "Launch as"):
            check_combo(target, caption, lambda text: text != "")
        later = status()
        if not later or not later[1] or later[1] == (first or (None, None))[1] or later[0] != later[1]:
            failures.append("after the connection test the status bar reads %r" % (later,))
    finally:
        for process in reversed(started):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    print("atspi: %s" % ("all checks passed" if not failures else "%d failure(s)" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
