"""Reads a window's web page through the accessibility bus, as a screen reader would.

Run as: /usr/bin/python3 a11y_probe.py <dump|focused> <window title>
   or: /usr/bin/python3 a11y_probe.py where <window title> <role> <name>
dump prints one line per element: role, name and DOM id, tab-separated (a paragraph also its
text); focused prints the
element that holds the keyboard focus; where prints the screen box "x y w h" of the first element
of that role and name. Exits 2 while no window of that title is on the bus.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 80
MAX_NODES = 20000


def window_of(title):
    desktop = Atspi.get_desktop(0)
    for i in range(min(desktop.get_child_count(), 64)):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(min(app.get_child_count(), 64)):
            frame = app.get_child_at_index(j)
            if frame is not None and frame.get_name() == title:
                return frame
    return None


def walk(root):
    stack = [(root, 0)]
    seen = 0
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        try:
            yield node, depth
            count = node.get_child_count()
        except Exception:
            continue
        if depth < MAX_DEPTH:
            for i in reversed(range(count)):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append((child, depth + 1))


def dom_id(node):
    try:
        return (node.get_attributes() or {}).get("id", "")
    except Exception:
        return ""


def paragraph_text(node):
    """A paragraph's, a status line's or an alert's own text, which a screen reader reads although
    it has no name."""
    role = node.get_role_name()
    if role not in ("paragraph", "status bar", "alert", "notification"):
        return ""
    # An alert holds its words in a section below it.
    nodes = [node] if role in ("paragraph", "status bar") else [n for n, _ in walk(node)][:32]
    texts = []
    for n in nodes:
        try:
            texts.append((Atspi.Text.get_text(n, 0, -1) or "").replace("\ufffc", " "))
        except Exception:
            continue
    return " ".join(" ".join(texts).split())


def line(node):
    name = " ".join((node.get_name() or "").split())
    text = paragraph_text(node)
    return f"{node.get_role_name()}\t{name}\t{dom_id(node)}" + (f"\t{text}" if text else "")


def main():
    if not ((len(sys.argv) == 3 and sys.argv[1] in ("dump", "focused")) or (len(sys.argv) == 5 and sys.argv[1] == "where")):
        print(__doc__.strip(), file=sys.stderr)
        return 64
    window = window_of(sys.argv[2])
    if window is None:
        return 2
    if sys.argv[1] == "where":
        for node, _ in walk(window):
            if node.get_role_name() == sys.argv[3] and " ".join((node.get_name() or "").split()) == sys.argv[4]:
                box = node.get_extents(Atspi.CoordType.SCREEN)
                print(box.x, box.y, box.width, box.height)
                return 0
        return 1
    if sys.argv[1] == "dump":
        for node, depth in walk(window):
            print("  " * depth + line(node))
        return 0
    # The toolkit's own widgets around the page hold a focus of their own: only the page's counts.
    page = next((n for n, _ in walk(window) if n.get_role_name() == "document web"), None)
    for node, _ in walk(page) if page is not None else ():
        if node is not page and node.get_state_set().contains(Atspi.StateType.FOCUSED):
            print(line(node))
            return 0
    return 1


sys.exit(main())
