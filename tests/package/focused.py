#!/usr/bin/python3
"""What has the keyboard in a running program, read through its accessibility tree.

  focused.py PID     prints a line "NAME<TAB>checked" or "NAME<TAB>unchecked" (check boxes) or
                     "NAME<TAB>-" for each object that says it has the keyboard (a tree's
                     current item says so too while the keyboard is elsewhere in its window)

Lets a test that drives the program by keyboard see where its keys land instead of counting
them blind (a key lost or one tab stop more on a loaded machine ticks the wrong box).
Needs python3-pyatspi and the program started with its accessibility bridge on.
"""
import sys

import pyatspi


def focused(obj, found, depth=0):
    if obj is None or depth > 40:
        return
    try:
        states = obj.getState()
        if states.contains(pyatspi.STATE_FOCUSED):
            found.append(obj)
        if not states.contains(pyatspi.STATE_SHOWING) and depth > 1:
            return
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:
        return
    for c in children:
        focused(c, found, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        found = []
        focused(app, found)
        for obj in found:
            mark = "-"
            if obj.getRole() == pyatspi.ROLE_CHECK_BOX:
                mark = "checked" if obj.getState().contains(pyatspi.STATE_CHECKED) else "unchecked"
            print("%s\t%s" % (obj.name.replace("\t", " ").replace("\n", " "), mark))
        return


if __name__ == "__main__":
    main()
