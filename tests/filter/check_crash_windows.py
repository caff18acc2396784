#!/usr/bin/env python3
"""Runs `morvane verify` on every volume the crash enumeration wrote from a
power loss between a replacement's delete and its move (DIR/NAME, with the
name of the orphan that holds the content in DIR/NAME.orphan): verify must
fail and name that orphan as a packed new copy or a plain working copy.
Then `morvane verify --repair` must keep that orphan, byte for byte, in
FOUND.000 and leave no orphan in the root, and a second repair must find
nothing to do. (A working copy whose content begins with the packed magic
reads as a damaged packed file: it is kept too, and counted damaged.)

    check_crash_windows.py MORVANE DIR"""
import pathlib
import subprocess
import sys


def main():
    morvane, directory = sys.argv[1], pathlib.Path(sys.argv[2])
    volumes = sorted(path.with_suffix("") for path in directory.glob("*.orphan"))
    failures = 0
    for volume in volumes:
        orphan = volume.with_suffix(".orphan").read_text()
        verified = subprocess.run([morvane, "verify", str(volume)], capture_output=True, timeout=300)
        output = verified.stdout.decode()
        if verified.returncode == 0 or "orphan \\%s: a " % orphan not in output:
            print("%s: verify does not name %s\n%s" % (volume.name, orphan, output))
            failures += 1
        content = (volume / orphan).read_bytes()
        repaired = subprocess.run([morvane, "verify", "--repair", str(volume)], capture_output=True, timeout=300)
        found = volume / "FOUND.000"
        kept = [path.read_bytes() for path in found.iterdir()] if found.is_dir() else []
        left = [path.name for path in volume.iterdir() if path.name.startswith("TMP")]
        again = subprocess.run([morvane, "verify", "--repair", str(volume)], capture_output=True, timeout=300)
        done = "repair: 0 removed, 0 kept" in again.stdout.decode()
        if content not in kept or left or not done:
            print("%s: verify --repair did not keep %s in FOUND.000 (left %s)\n%s" %
                  (volume.name, orphan, left, repaired.stdout.decode() + repaired.stderr.decode()))
            failures += 1
    print("%d volumes from inside a replacement's window, %d orphans not named or not kept" % (len(volumes), failures))
    return 1 if failures or not volumes else 0


if __name__ == "__main__":
    sys.exit(main())
