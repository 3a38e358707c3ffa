#!/usr/bin/python3
"""Counts the tabs of a running browser's windows through its accessibility tree.

  browser_tabs.py PID     one line per window of that process: "LEFT TOP WIDTH HEIGHT<TAB>TABS<TAB>TITLE"

A tab is an object of role "page tab" in the window's own parts (the pages' contents are not
looked into). Written apart from the program's reader, so that a test does not check the
program with its own way of counting. Needs python3-pyatspi (Debian's python, /usr/bin/python3).
"""
import sys

import pyatspi


def count_tabs(obj, depth=0):
    if depth > 60:
        return 0
    try:
        role = obj.getRole()
    except Exception:
        return 0
    if role == pyatspi.ROLE_DOCUMENT_WEB:
        return 0
    n = 1 if role == pyatspi.ROLE_PAGE_TAB else 0
    try:
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:
        return n
    return n + sum(count_tabs(c, depth + 1) for c in children if c is not None)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.childCount):
            frame = app.getChildAtIndex(j)
            if frame is None:
                continue
            try:
                attributes = dict(a.split(":", 1) for a in frame.getAttributes())
            except Exception:
                attributes = {}
            if attributes.get("class") == "RootView":  # Chromium's hidden helpers
                continue
            try:
                e = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                place = "%d %d %d %d" % (e.x, e.y, e.width, e.height)
            except Exception:
                place = "0 0 0 0"
            print("%s\t%d\t%s" % (place, count_tabs(frame), frame.name.replace("\t", " ").replace("\n", " ")))


if __name__ == "__main__":
    main()
