#!/usr/bin/env python3
"""Drives the running window through the accessibility bus, as a screen reader would: reads the
status view's launch source, then starts a terminal session from the terminal view.

Usage: drive-window.py <expected launch source>. Exits non-zero with a reason when a step fails.
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters used here are the ones bookworm's bindings have; newer ones warn.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def nodes(root, limit=4000):
    """Every accessible under root, depth first."""
    stack, seen = [root], 0
    while stack and seen < limit:
        node = stack.pop()
        seen += 1
        yield node
        try:
            count = node.get_child_count()
        except Exception:
            continue
        for i in reversed(range(count)):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            if child is not None:
                stack.append(child)


def text_of(node):
    parts = []
    try:
        parts.append(node.get_name() or "")
    except Exception:
        pass
    try:
        if node.get_text_iface() is not None:
            parts.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
    except Exception:
        pass
    return " ".join(p for p in parts if p)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() in ("Velune Desk", "velune-desk"):
            return app
    return None


def wait_for(what, find, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.5)
    sys.exit(f"drive-window: timed out waiting for {what}")


def find_node(predicate):
    app = application()
    if app is None:
        return None
    for node in nodes(app):
        if predicate(node):
            return node
    return None


def button(name):
    def predicate(node):
        try:
            return node.get_role_name() in ("push button", "button") and (node.get_name() or "").strip() == name
        except Exception:
            return False

    return wait_for(f'the button "{name}"', lambda: find_node(predicate))


def press(name):
    node = button(name)
    action = node.get_action_iface()
    if action is None or not Atspi.Action.do_action(node, 0):
        sys.exit(f'drive-window: the button "{name}" cannot be pressed')


def main():
    expected = sys.argv[1]
    wait_for("the application on the accessibility bus", application)
    press("状态")
    source = wait_for(
        f'the launch source "{expected}"',
        lambda: find_node(lambda n: "当前启动来源" in text_of(n) and expected in text_of(n))
        or find_node(lambda n: text_of(n).strip() == expected),
    )
    print(f"drive-window: the status view shows the launch source: {text_of(source).strip()}")
    press("终端")
    press("启动 velune")
    # The status text is inline: it reads as part of its line, "内置终端：运行中".
    wait_for(
        "the terminal status 运行中", lambda: find_node(lambda n: "内置终端：运行中" in text_of(n).replace(" ", ""))
    )
    print("drive-window: the terminal panel reports a running session")


if __name__ == "__main__":
    main()
