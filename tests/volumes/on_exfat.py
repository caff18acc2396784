"""Runs the host directory's half of the volume behaviour table with its
roots on a real FAT-family volume: an exFAT image on a loop device, mounted
with exfat-fuse. That host ignores case itself, as the device's FAT does.

Usage: on_exfat.py LOWER_VOLUMES_TEST"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mount"))
from mount_fixtures import ExfatImage, missing_requirements  # noqa: E402

SKIP = 77


def main():
    missing = missing_requirements(exfat=True)
    if missing:
        print("skipped:", missing)
        return SKIP
    with tempfile.TemporaryDirectory(prefix="morvane-volumes-") as work:
        card = os.path.join(work, "card")
        os.mkdir(card)
        image = ExfatImage(os.path.join(work, "card.img"), card, 64 << 20)
        try:
            environment = dict(os.environ, TMPDIR=card)
            tests = subprocess.run([sys.argv[1], "--gtest_filter=*/hostdir.*"], env=environment, timeout=600)
            image.unmount()
            check = image.fsck()
        finally:
            image.release()
    if check.returncode != 0:
        print("fsck.exfat -n found faults:", check.stdout.decode(), check.stderr.decode())
        return 1
    return tests.returncode


if __name__ == "__main__":
    sys.exit(main())
