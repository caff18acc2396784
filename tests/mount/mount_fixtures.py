"""What the mount's checks and its kill campaign share: the tools they need,
an exFAT image on a loop device, and a mount started in the foreground."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import Morvane  # noqa: E402

# The exit status ctest reads as "skipped".
SKIPPED = 77


def run(*command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


def missing_requirements(exfat):
    """Why the mount (over an exFAT image, if asked) cannot be tested here, or None."""
    if not os.path.exists("/dev/fuse") or shutil.which("fusermount3") is None:
        return "FUSE is not available (/dev/fuse, fusermount3)"
    if exfat:
        for tool in ("losetup", "mkfs.exfat", "mount.exfat-fuse", "fsck.exfat"):
            if shutil.which(tool) is None:
                return tool + " is not installed"
        if os.geteuid() != 0:
            return "a loop device needs root"
    return None


def skip_unless_testable(test, win32, exfat):
    """Skips `test` in the Win32 build, which has no mount nor loop device,
    and where missing_requirements gives a reason."""
    if win32:
        test.skipTest("no mount nor loop device in the Win32 build")
    missing = missing_requirements(exfat)
    if missing:
        test.skipTest(missing)


class ExfatImage:
    """An exFAT image `file` of `size` bytes on a loop device, mounted with
    exfat-fuse at `path` (an empty directory)."""

    def __init__(self, file, path, size):
        self.path = path
        with open(file, "wb") as image:
            image.truncate(size)
        run("mkfs.exfat", "-L", "MORVANE", file)
        self.loop = run("losetup", "-f", "--show", file).stdout.decode().strip()
        try:
            self.attach()
        except subprocess.CalledProcessError:
            run("losetup", "-d", self.loop)
            raise

    def attach(self):
        run("mount.exfat-fuse", self.loop, self.path)

    def unmount(self):
        subprocess.run(["umount", self.path], capture_output=True)

    def fsck(self):
        """fsck.exfat -n of the unmounted image, as a finished process."""
        return subprocess.run(["fsck.exfat", "-n", self.loop], capture_output=True)

    def release(self):
        self.unmount()
        subprocess.run(["losetup", "-d", self.loop], capture_output=True)


def start_mount(command, backing, mountpoint, stdout, preexec_fn=None):
    """`command mount -f backing mountpoint` as a child process, returned once
    its mount is up; its stderr is a pipe. preexec_fn runs in the child
    before the command, as for subprocess.Popen."""
    os.makedirs(mountpoint, exist_ok=True)
    process = subprocess.Popen(command + ["mount", "-f", backing, mountpoint], stdout=stdout,
                               stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    deadline = time.monotonic() + 30
    while not os.path.ismount(mountpoint):
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("morvane mount did not come up: " + process.stderr.read().decode())
        time.sleep(0.02)
    return process


def run_checks(morvane, exfat):
    """Runs the calling script's unittest checks and exits with their
    verdict: with compression on at level 9, in a registry file of this run's
    own; skipped (77) when the mount, or an exFAT image, cannot be tested here."""
    reason = missing_requirements(exfat)
    if reason is not None:
        print("SKIPPED: " + reason)
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory(prefix="morvane-registry-") as registry:
        os.environ["MORVANE_REGISTRY"] = os.path.join(registry, "registry.reg")
        Morvane([morvane], win32=False).set_settings(os.environ["MORVANE_REGISTRY"], 1, 9)
        outcome = unittest.main(module="__main__", argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if outcome.wasSuccessful() else 1)
