#!/usr/bin/env python3
"""Checks the layer rule of the sources: calls go downward only.

    platform < storage < engine < app, dialogs

- No include of a file of src/ points to a higher layer.
- src/platform/qt (the Qt backends of the platform layer) includes only the platform layer and
  itself; only app and dialogs include it.
- Nothing below app and dialogs includes a Qt header, apart from src/platform/qt.
- Inside a layer, a folder that is handed what it needs never reaches back into those who use
  it: src/engine/output (the video and sound output) includes nothing of src/engine outside
  itself but the engine's message table, neither the controller (KXCtrl.h) nor the player.
- The windows' folders keep one way too: the dialogs (src/dialogs) never include the main window
  (src/app/mainwnd) or its group jobs (src/app/jobs), which hand them a host the dialog declares
  instead; nor do the folders the main window and the dialogs share (the controls, the file
  list, the layout engine, the settings and strings, the video panel).

Usage: scripts/check_layers.py [SOURCE_ROOT]   (default: the src folder beside this script)
Prints each violation as FILE:LINE and exits 1 when there is any.
"""
import os
import re
import sys

RANKS = {"platform": 0, "storage": 1, "engine": 2, "app": 3, "dialogs": 3}
QT_BACKEND = "platform/qt"
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's headers: <QWidget>, <QtCore/qstring.h>, <QtWidgets>, <qglobal.h> and the like.
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*(/.*)?|Q[A-Z][A-Za-z0-9]*|q[a-z0-9_]+\.h)$")
# The one-way folders inside a layer: (folder, the part of its layer it may not include, what of
# that part it may include all the same). Paths are relative to the source root.
ONE_WAY = [
    ("engine/output", "engine/", ("engine/output/", "engine/EngineMessages.h")),
]
# Folders that never include others: (folder, the folders it never includes, why).
MAIN_WINDOW = ("app/mainwnd", "app/jobs")
NEVER_INCLUDES = [
    ("dialogs", MAIN_WINDOW, "a dialog reaches them only through the host it declares"),
] + [(shared, MAIN_WINDOW, "the windows share it, so it knows none of them")
     for shared in ("app/controls", "app/filelist", "app/layout", "app/settings", "app/video")]


def layer_of(rel):
    """The layer of a path relative to the source root, or None outside the layers."""
    if rel == QT_BACKEND or rel.startswith(QT_BACKEND + "/"):
        return QT_BACKEND
    top = rel.split("/", 1)[0]
    return top if top in RANKS else None


def may_include(src, dst):
    if src == QT_BACKEND:
        return dst in (QT_BACKEND, "platform")
    if dst == QT_BACKEND:
        return RANKS[src] == RANKS["app"]
    return RANKS[dst] <= RANKS[src]


def qt_allowed(layer):
    return layer == QT_BACKEND or RANKS[layer] == RANKS["app"]


def one_way_problem(src_rel, target):
    """Why the include of target from src_rel breaks a one-way folder, or None."""
    for folder, part, allowed in ONE_WAY:
        if not src_rel.startswith(folder + "/"):
            continue
        if target.startswith(part) and not any(
                target == a or (a.endswith("/") and target.startswith(a)) for a in allowed):
            return f"{folder} takes of {part} only {' and '.join(allowed)}"
    for folder, never, why in NEVER_INCLUDES:
        if not src_rel.startswith(folder + "/"):
            continue
        for other in never:
            if target.startswith(other + "/"):
                return f"{folder} never includes {other}: {why}"
    return None


def resolve(root, including_dir, name):
    """The included file relative to root, when it lies under root."""
    for base in (including_dir, root):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            return None if rel.startswith("../") else rel
    # A file not there (yet): by its spelling, as the project writes its includes.
    top = name.split("/", 1)[0]
    return name if top in RANKS else None


def check(root):
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(SOURCE_EXT):
                continue
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            src = layer_of(rel)
            if src is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, name = m.groups()
                    if kind == "<":
                        if QT_HEADER.match(name) and not qt_allowed(src):
                            problems.append(f"{rel}:{number}: the {src} layer includes the Qt "
                                            f"header <{name}>")
                        continue
                    target = resolve(root, folder, name)
                    dst = layer_of(target) if target else None
                    if dst is not None and not may_include(src, dst):
                        problems.append(f"{rel}:{number}: the {src} layer includes \"{name}\" "
                                        f"of the {dst} layer")
                        continue
                    why = one_way_problem(rel, target) if target else None
                    if why:
                        problems.append(f"{rel}:{number}: includes \"{name}\": {why}")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.abspath(root)
    if not os.path.isdir(root):
        print(f"check_layers: no source folder {root}", file=sys.stderr)
        return 2
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) break the layer rule", file=sys.stderr)
        return 1
    print("check_layers: every include keeps to the layer rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
