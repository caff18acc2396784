#!/usr/bin/env python3
"""Fails when a folder includes a header its layer may not use.

Dependencies point one way: the command and the storage side reach the filter
only through its exports and may read packed files with filter/packed; the
filter uses the settings, filter/packed, the platform and the lower table;
the lower volumes use the platform, the lower table and the FAT rules;
Manager never uses the filter; nothing uses the command or the storage side.

Usage: include_rules.py SOURCE_ROOT
"""
import os
import re
import sys

# Which headers each folder may include, by the folder that holds them; a
# folder's own headers are always allowed. A folder not named here belongs to
# the nearest named folder above it. The filter's exports (morvane.h) stand
# apart from its records. "classlib" is the class library Manager is built on,
# part of the platform. Tests and benchmarks may include anything.
ALLOWED = {
    "platform": ["classlib"],
    "classlib": ["platform"],
    "settings": ["platform"],
    "filter/packed": ["platform"],
    "filter/morvane.h": ["lower/table", "platform"],
    "filter": ["filter/morvane.h", "filter/packed", "settings", "lower/table", "platform"],
    "lower/table": ["platform"],
    "lower/fat_rules": ["platform"],
    "lower/gate": ["lower/table", "lower/fat_rules", "platform"],
    "lower/memory": ["lower/gate", "lower/table", "lower/fat_rules", "platform"],
    "lower/hostdir": ["lower/table", "lower/fat_rules", "platform"],
    "storage": ["filter/morvane.h", "filter/packed", "lower/table", "lower/hostdir", "lower/fat_rules", "settings",
                "platform"],
    "cli": ["storage", "filter/morvane.h", "filter/packed", "lower/table", "settings", "platform"],
    "manager": ["settings", "platform", "classlib"],
    "tests": None,
    "bench": None,
}

# The platform's interface headers are spelled from its own include folders
# ("platform/types.h", "classlib/dialog.h"), not from the source root.
SPELLING_ROOTS = {"classlib": "classlib", "platform": "platform"}

SOURCE_SUFFIXES = (".h", ".cpp", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def owner(path):
    """The nearest folder of the table that holds `path` (or the path itself)."""
    parts = path.split("/")
    for end in range(len(parts), 0, -1):
        candidate = "/".join(parts[:end])
        if candidate in ALLOWED:
            return candidate
    return None


def header_owner(root, including, spelling):
    first = spelling.split("/")[0]
    if first in SPELLING_ROOTS and not os.path.exists(os.path.join(root, spelling)):
        return SPELLING_ROOTS[first]
    if os.path.exists(os.path.join(root, spelling)):
        return owner(spelling)
    beside = os.path.normpath(os.path.join(os.path.dirname(including), spelling))
    if os.path.exists(os.path.join(root, beside)):
        return owner(beside)
    return None


def violations(root):
    tops = sorted({folder.split("/")[0] for folder, allowed in ALLOWED.items() if allowed is not None})
    for top in tops:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                layer = owner(path)
                if ALLOWED.get(layer, []) is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for spelling in INCLUDE.findall(text):
                    used = header_owner(root, path, spelling)
                    if used is None:
                        yield f'{path}: "{spelling}" is no header of this tree'
                    elif used != layer and used not in ALLOWED[layer]:
                        yield f'{path}: {layer} may not include "{spelling}" ({used})'


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = list(violations(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
