# Walks the running program's accessibility tree as a screen reader sees it over AT-SPI: the
# main window with all its pages, then the settings sheet and the About box, opened through
# their buttons. Every edit, list, group, check box, combo, spin box and link must have a name,
# and no two of one page the same. The containers are named (the sheet, its pane, its pages, the
# tab list by what it is, not by its current tab), no filler takes the focus, no button that no
# user ever meets (hidden and disabled) is told, and the About box's two links are links that
# take the focus. Prints what it finds; exit status 1 on a fault.
import sys
import time

import pyatspi

CHECKED = {"text", "password text", "entry", "list", "panel", "check box", "combo box", "spin button", "link"}
CONTAINERS = {"filler", "layered pane", "page tab list"}


def app_named(name):
    # Up to three minutes: an AddressSanitizer build on two busy cores has taken more than a
    # minute to join the bus while a disk-heavy test ran beside it (alone it takes about 10 s).
    for _ in range(1800):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == name:
                return a
        time.sleep(0.1)
    return None


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def check(window, faults):
    """Pages are the children of the tab widget's pane; a window without one is one page."""
    pages = {}

    def walk(node, page):
        role = node.getRoleName()
        if role == "filler" and node.parent is not None and node.parent.getRoleName() == "layered pane":
            page = f"{window.name} / page {node.parent.getIndexInParent()}.{node.getIndexInParent()}"
        if role in CHECKED:
            pages.setdefault(page, []).append((role, node.name))
            # A control's own parts (scroll bars, an edit inside a spin box) are not controls.
            return
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), page)

    walk(window, window.name)
    if not pages:
        print(f"{window.name}: no controls to name")
    for page, controls in pages.items():
        names = [n for _, n in controls]
        print(f"{page}: {len(controls)} controls")
        for role, name in controls:
            if not name.strip():
                faults.append(f"{page}: a {role} without a name")
            elif names.count(name) > 1:
                faults.append(f"{page}: two controls named {name!r}")


def check_containers(window, faults):
    links = []

    def walk(node):
        role = node.getRoleName()
        state = node.getState()
        parent = node.parent.getRoleName() if node.parent is not None else ""
        if role == "text":
            return  # an edit's own viewport and scroll bars are its parts, not containers
        if role in CONTAINERS and not node.name.strip():
            faults.append(f"{window.name}: a {role} without a name")
        if role == "filler" and state.contains(pyatspi.STATE_FOCUSABLE):
            faults.append(f"{window.name}: the filler {node.name!r} takes the focus")
        if role == "page tab list":
            tabs = [node.getChildAtIndex(i).name for i in range(node.childCount)]
            if node.name in tabs:
                faults.append(f"{window.name}: the tab list is named by a tab, {node.name!r}")
        if (role == "push button" and parent != "page tab list" and not state.contains(pyatspi.STATE_VISIBLE)
                and not state.contains(pyatspi.STATE_ENABLED)):
            faults.append(f"{window.name}: a hidden, disabled button {node.name!r} is told")
        if role == "link":
            links.append(node)
            if not state.contains(pyatspi.STATE_FOCUSABLE):
                faults.append(f"{window.name}: the link {node.name!r} cannot take the focus")
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child)

    walk(window)
    return links


def press(window, name):
    def find(node):
        if node.getRoleName() == "push button" and node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i))
            if found:
                return found
        return None

    button = find(window)
    if button is None:
        raise SystemExit(f"no button {name!r} in {window.name!r}")
    button.queryAction().doAction(0)


def new_window(app, known):
    for _ in range(100):
        for w in windows(app):
            if w.name not in known:
                return w
        time.sleep(0.1)
    raise SystemExit("the window did not open; known: " + ", ".join(known))


def main():
    app = app_named(sys.argv[1])
    if app is None:
        raise SystemExit("the program did not show on the accessibility bus")
    faults = []
    main_window = windows(app)[0]
    check(main_window, faults)
    check_containers(main_window, faults)
    for button, closer in (("Config", "Cancel"), ("About", "OK")):
        press(main_window, button)
        dialog = new_window(app, {main_window.name})
        check(dialog, faults)
        links = check_containers(dialog, faults)
        if button == "About" and len(links) != 2:
            faults.append(f"{dialog.name}: {len(links)} links, not the 2 it shows")
        press(dialog, closer)
        for _ in range(100):
            if len(windows(app)) == 1:
                break
            time.sleep(0.1)
    for f in faults:
        print("fault:", f)
    sys.exit(1 if faults else 0)


main()
