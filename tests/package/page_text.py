#!/usr/bin/env python3
"""Waits until a running program's window shows a text, read through the
accessibility bus (AT-SPI) as a screen reader reads it: the installed program
carries no test hook.

Usage: page_text.py PROGRAM SECONDS TEXT [ABSENT_TEXT]
Exits 0 once TEXT shows in PROGRAM's windows (and ABSENT_TEXT does not);
1 otherwise, after printing what the windows showed."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def shown_texts(node, out, depth=0):
    if node is None or depth > 60:
        return out
    try:
        name = node.get_name()
        if name:
            out.append(name)
        if "Text" in node.get_interfaces():
            count = Atspi.Text.get_character_count(node)
            if count > 0:
                out.append(Atspi.Text.get_text(node, 0, count))
        for i in range(node.get_child_count()):
            shown_texts(node.get_child_at_index(i), out, depth + 1)
    except gi.repository.GLib.Error:
        pass  # a node that went away while it was read
    return out


def program_texts(program):
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == program:
            shown_texts(app, out)
    return out


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    program, seconds, wanted = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    absent = sys.argv[4] if len(sys.argv) == 5 else None
    deadline = time.monotonic() + seconds
    seen = []
    while time.monotonic() < deadline:
        seen = program_texts(program)
        joined = "\n".join(seen)
        if absent is not None and absent in joined:
            break
        if wanted in joined:
            return 0
        time.sleep(0.25)
    print(f"page_text: {wanted!r} not shown by {program}" + (f" (or {absent!r} shown)" if absent else ""), file=sys.stderr)
    print("\n".join(seen), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
