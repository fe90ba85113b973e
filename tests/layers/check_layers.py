#!/usr/bin/env python3
"""Checks that the includes of a source tree run one way: down its layers.

Usage: check_layers.py ROOT LAYERS_FILE

LAYERS_FILE lists the folders of ROOT by layer, the lowest first, one layer a line
("#" starts a comment). A file may include headers of its own folder and of folders on lower
lines; folders on one line are peers and include nothing of each other. An include names its
folder as its first component ("download/http_response.h"); an include whose first component
is not a listed folder (a system header, a file beside the includer) is not looked at, and so
a folder that only the build makes visible (a view of another tree) is listed like any other.
Every folder of ROOT with sources must be listed. Prints each include that runs up or
sideways and exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".c", ".def"}


def read_layers(path):
    rank = {}
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines()):
        for folder in line.split("#", 1)[0].split():
            if folder in rank:
                sys.exit(f"{path}: {folder} is listed twice")
            rank[folder] = number
    return rank


def main(root, layers_file):
    root = pathlib.Path(root)
    rank = read_layers(layers_file)
    faults = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in SOURCES or not file.is_file():
            continue
        relative = file.relative_to(root)
        if len(relative.parts) < 2:
            continue  # a file at the root belongs to no layer
        own = relative.parts[0]
        if own not in rank:
            faults.append(f"{root / relative}: its folder {own} is in no layer of {layers_file}")
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            found = INCLUDE.match(line)
            if not found or "/" not in found.group(1):
                continue
            target = found.group(1).split("/", 1)[0]
            if target == own or target not in rank:
                continue
            if rank[target] >= rank[own]:
                way = "up" if rank[target] > rank[own] else "sideways"
                faults.append(f"{root / relative}:{number}: {own} includes {found.group(1)} "
                              f"({way}: {target} is not below {own})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) of {root} run against its layers ({layers_file})")
        return 1
    print(f"the includes of {root} run down its layers ({layers_file})")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
