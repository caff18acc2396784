#!/usr/bin/env python3
"""The filter's own steps on a directory, without FUSE and without the filter:
what storing and reading files the way the filter does costs on this host,
the floor beneath the mount's end-to-end figures.

    filter_steps.py write CORPUS TARGET LEVEL
    filter_steps.py read TARGET

write: for each file of CORPUS, in one process, the steps of a new file
written through the filter: the file is written plain under its name, packed
(the 6-byte header, one zlib stream) into a new file in TARGET's root,
flushed with fsync, and moved over the plain one after deleting it.
read: for each file of TARGET, the steps of an open and close of a packed
file: it is read and unpacked into a working copy in the root, the copy is
read back and deleted."""

import os
import struct
import sys
import zlib

MAGIC = b"\x24\xa1"


def files(tree):
    for directory, _, names in os.walk(tree):
        for name in sorted(names):
            yield os.path.join(directory, name)


def write(corpus, target, level):
    for index, source in enumerate(sorted(files(corpus))):
        stored = os.path.join(target, os.path.relpath(source, corpus))
        os.makedirs(os.path.dirname(stored), exist_ok=True)
        with open(source, "rb") as given:
            content = given.read()
        with open(stored, "wb") as plain:
            plain.write(content)
        new_copy = os.path.join(target, f"TMP{index}")
        with open(new_copy, "wb") as packed:
            packed.write(MAGIC + struct.pack("<I", len(content)) + zlib.compress(content, level))
            packed.flush()
            os.fsync(packed.fileno())
        os.unlink(stored)
        os.rename(new_copy, stored)


def read(target):
    working = os.path.join(target, "TMP-working")
    for stored in sorted(files(target)):
        with open(stored, "rb") as packed:
            data = packed.read()
        with open(working, "wb") as copy:
            copy.write(zlib.decompress(data[6:]))
        with open(working, "rb") as copy:
            copy.read()
        os.unlink(working)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        read(sys.argv[2])
