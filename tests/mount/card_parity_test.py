"""The mount as a drop-in for the card: one table of POSIX call sequences,
each run on an exFAT image alone (exfat-fuse) and through `morvane mount`
over another such image, with the same outcome expected of both (each
step's result or errno, and what was read back):

    card_parity_test.py MORVANE

Then what the mount adds of its own: one limit on the whole path, applied
up front; nothing of a file unlinked while open left on the card.
Exits 77 (skipped) when FUSE or a loop device is not available."""

import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mount_fixtures import ExfatImage, run_checks, start_mount  # noqa: E402

MORVANE = None
# libfuse renames a file unlinked while open to this, followed by a number
# of its own, on exfat-fuse and through the mount alike.
HIDDEN = re.compile(r"^\.fuse_hidden[0-9a-f]+$")


def outcome(call):
    """What a step gave: its value, or the name of its errno."""
    try:
        return call()
    except OSError as error:
        return errno.errorcode.get(error.errno, error.errno)


def write(path, content, mode="wb"):
    with open(path, mode) as file:
        file.write(content)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def listing(path):
    return sorted(".fuse_hidden" if HIDDEN.match(name) else name for name in os.listdir(path))


def script_runs(path):
    """Writes a shell script, makes it executable and runs it."""
    write(path, b"#!/bin/sh\necho ran\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    done = subprocess.run([path], capture_output=True)
    return done.returncode, done.stdout


# Each sequence takes a fresh directory and gives the list of its steps' outcomes.
def made_again_after_rmdir(d):
    return [outcome(lambda: os.mkdir(d + "/x")), outcome(lambda: os.rmdir(d + "/x")),
            outcome(lambda: os.mkdir(d + "/x")), outcome(lambda: os.path.isdir(d + "/x"))]


def made_again_after_unlink(d):
    return [outcome(lambda: write(d + "/f", b"file")), outcome(lambda: os.unlink(d + "/f")),
            outcome(lambda: os.mkdir(d + "/f")), outcome(lambda: os.path.isdir(d + "/f")),
            outcome(lambda: os.rmdir(d + "/f")), outcome(lambda: write(d + "/f", b"again")),
            outcome(lambda: read(d + "/f"))]


def made_again_after_rename(d):
    return [outcome(lambda: write(d + "/a", b"a")), outcome(lambda: os.rename(d + "/a", d + "/b")),
            outcome(lambda: os.mkdir(d + "/a")), outcome(lambda: read(d + "/b")), outcome(lambda: listing(d))]


def tree_made_again(d):
    steps = [outcome(lambda: os.makedirs(d + "/build/obj"))]
    for name in ("build/obj/a.o", "build/obj/b.o", "build/log"):
        steps.append(outcome(lambda: write(d + "/" + name, name.encode() * 50)))
    steps.append(outcome(lambda: shutil.rmtree(d + "/build")))
    steps.append(outcome(lambda: os.makedirs(d + "/build/x")))
    steps.append(outcome(lambda: listing(d + "/build")))
    return steps


def name_made_again_in_another_case(d):
    return [outcome(lambda: write(d + "/Notes.txt", b"first")), outcome(lambda: os.unlink(d + "/notes.TXT")),
            outcome(lambda: os.stat(d + "/Notes.txt").st_size), outcome(lambda: os.mkdir(d + "/NOTES.txt")),
            outcome(lambda: listing(d))]


def unlinked_open_file(d):
    steps = []
    path = d + "/scratch"
    write(path, b"old content " * 400)
    fd = os.open(path, os.O_RDWR)
    try:
        steps.append(outcome(lambda: os.unlink(path)))
        steps.append(outcome(lambda: os.path.exists(path)))
        steps.append(outcome(lambda: os.pread(fd, 11, 0)))
        steps.append(outcome(lambda: os.fstat(fd).st_size))
        steps.append(outcome(lambda: os.pwrite(fd, b"NEW", 0)))
        steps.append(outcome(lambda: os.pread(fd, 11, 0)))
        # The name is free at once, for a different file.
        steps.append(outcome(lambda: write(path, b"another file")))
        steps.append(outcome(lambda: read(path)))
        steps.append(outcome(lambda: os.pread(fd, 11, 0)))
        steps.append(outcome(lambda: os.fstat(fd).st_size))
        steps.append(outcome(lambda: listing(d)))
    finally:
        os.close(fd)
    steps.append(outcome(lambda: read(path)))
    return steps


def temporary_file(d):
    """tmpfile(3): made, unlinked at once, used through its descriptor."""
    fd, path = tempfile.mkstemp(dir=d)
    try:
        os.unlink(path)
        os.write(fd, b"spilled rows\n" * 1000)
        os.lseek(fd, 0, os.SEEK_SET)
        return [outcome(lambda: os.read(fd, 13)), outcome(lambda: os.fstat(fd).st_size),
                outcome(lambda: os.ftruncate(fd, 26)), outcome(lambda: os.pread(fd, 100, 0))]
    finally:
        os.close(fd)


def file_and_directory_times(d):
    os.mkdir(d + "/dir")
    write(d + "/dir/file", b"dated")
    steps = [outcome(lambda: os.utime(d + "/dir/file", (1500000000, 1600000000))),
             outcome(lambda: os.utime(d + "/dir", (1500000000, 1577836800)))]
    steps.append(outcome(lambda: int(os.stat(d + "/dir/file").st_mtime)))
    steps.append(outcome(lambda: int(os.stat(d + "/dir").st_mtime)))
    return steps


def names_the_kernel_refuses(d):
    return [outcome(lambda: write(d + "/" + "n" * 256, b"x")), outcome(lambda: os.mkdir(d + "/" + "n" * 300)),
            outcome(lambda: os.stat(d + "/" + "n" * 256)), outcome(lambda: write(d + "/" + "n" * 100, b"x")),
            outcome(lambda: len(read(d + "/" + "n" * 100)))]


def scripts_run(d):
    return [outcome(lambda: script_runs(d + "/job.sh")), outcome(lambda: os.access(d + "/job.sh", os.X_OK))]


SEQUENCES = [
    made_again_after_rmdir, made_again_after_unlink, made_again_after_rename, tree_made_again,
    name_made_again_in_another_case, unlinked_open_file, temporary_file, file_and_directory_times,
    names_the_kernel_refuses, scripts_run,
]


def stored_names(root):
    for directory, directories, files in os.walk(root):
        for name in files + directories:
            yield name


class Cards:
    """Two exFAT images: one alone, one under the mount."""

    def __init__(self, scratch):
        self.alone_path = os.path.join(scratch, "alone")
        self.backing = os.path.join(scratch, "backing")
        self.mountpoint = os.path.join(scratch, "mnt")
        os.mkdir(self.alone_path)
        os.mkdir(self.backing)
        self.alone = ExfatImage(os.path.join(scratch, "alone.img"), self.alone_path, 64 << 20)
        self.card = ExfatImage(os.path.join(scratch, "card.img"), self.backing, 64 << 20)
        self.mount = start_mount([MORVANE], self.backing, self.mountpoint, subprocess.PIPE)

    def unmount(self, interrupt=False):
        """The mount's exit status and stderr. An interrupt ends the mount
        even while files are open on it, as umount does not."""
        if interrupt:
            self.mount.send_signal(signal.SIGINT)
        else:
            subprocess.run(["fusermount3", "-u", "-q", self.mountpoint], check=False, capture_output=True)
        _, errors = self.mount.communicate(timeout=120)
        return self.mount.returncode, errors.decode()

    def release(self):
        if self.mount.returncode is None:
            self.unmount()
        for image in (self.alone, self.card):
            image.release()


class CardParityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="morvane-parity-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.cards = Cards(cls.scratch)
        cls.addClassCleanup(cls.cards.release)

    def directory(self, root, name):
        path = os.path.join(root, name)
        os.mkdir(path)
        return path

    def test_every_sequence_ends_as_on_the_card_alone(self):
        for sequence in SEQUENCES:
            with self.subTest(sequence.__name__):
                alone = sequence(self.directory(self.cards.alone_path, sequence.__name__))
                through = sequence(self.directory(self.cards.mountpoint, sequence.__name__))
                self.assertEqual(through, alone)

    def test_one_limit_on_the_whole_path_applied_up_front(self):
        root = self.cards.mountpoint
        longest = os.statvfs(root).f_namemax
        write(os.path.join(root, "n" * longest), b"holds in the root")
        self.assertEqual(read(os.path.join(root, "n" * longest)), b"holds in the root")
        os.unlink(os.path.join(root, "n" * longest))
        deep = self.directory(root, "limits")
        # "\limits\" takes 8 of the path's 254 units.
        fits, too_long = "f" * (254 - 8), "f" * (255 - 8)
        write(os.path.join(deep, "short"), b"short")
        cases = [
            lambda: write(os.path.join(deep, too_long), b"x"),
            lambda: os.mkdir(os.path.join(deep, too_long)),
            lambda: os.rename(os.path.join(deep, "short"), os.path.join(deep, too_long)),
            lambda: os.stat(os.path.join(deep, too_long)),
            lambda: os.unlink(os.path.join(deep, too_long)),
            lambda: os.rmdir(os.path.join(deep, too_long)),
        ]
        for index, call in enumerate(cases):
            with self.subTest(index):
                self.assertEqual(outcome(call), "ENAMETOOLONG")
        write(os.path.join(deep, fits), b"fits")
        self.assertEqual(read(os.path.join(deep, fits)), b"fits")
        self.assertEqual(sorted(os.listdir(deep)), sorted(["short", fits]))

    @classmethod
    def tearDownClass(cls):
        """Nothing of the unlinked open files is left on the card."""
        status, errors = cls.cards.unmount()
        assert status == 0, "the mount ended badly: %d %s" % (status, errors)
        left = [name for name in stored_names(cls.cards.backing) if name.startswith("TMP") or HIDDEN.match(name)]
        assert left == [], "left on the card: %s" % left
        verify = subprocess.run([MORVANE, "verify", cls.cards.backing], capture_output=True)
        assert verify.returncode == 0, verify.stdout.decode() + verify.stderr.decode()


class UnmountWithAnUnlinkedFileOpenTest(unittest.TestCase):
    """The mount ends (Ctrl-C) while a program holds a file it unlinked."""

    def test_nothing_of_it_is_left(self):
        scratch = tempfile.mkdtemp(prefix="morvane-parity-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        cards = Cards(scratch)
        self.addCleanup(cards.release)
        kept = os.path.join(cards.mountpoint, "kept.txt")
        write(kept, b"kept\n" * 100)
        held = open(os.path.join(cards.mountpoint, "gone.txt"), "w+b")
        try:
            held.write(b"unlinked, still open\n" * 100)
            held.flush()
            os.unlink(os.path.join(cards.mountpoint, "gone.txt"))
            status, errors = cards.unmount(interrupt=True)
        finally:
            try:
                held.close()
            except OSError:
                pass
        self.assertEqual(status, 0, errors)
        self.assertEqual(sorted(os.listdir(cards.backing)), ["kept.txt"])


def main():
    global MORVANE
    MORVANE = sys.argv[1]
    run_checks(MORVANE, exfat=True)

if __name__ == "__main__":
    main()
