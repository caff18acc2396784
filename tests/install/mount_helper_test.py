"""Mounting the way FUSE file systems mount: `mount -t fuse.morvane` and an
fstab line, through mount.fuse3, which runs `morvane BACKING MOUNTPOINT -o
OPTIONS` from the shell's standard command path; and `morvane mount -o`. The
options of a FAT card's mount (uid=, gid=, umask=, ro, allow_other) show and
hold on the files.

    mount_helper_test.py CMAKE BUILD_DIR PREFIX

The test installs the build into a staging root and runs in a mount namespace
of its own, in which the first folder of the standard command path
(/usr/local/sbin) is an empty tmpfs holding a link to the installed command:
the host's folders and mounts are left as they were. It needs root."""

import contextlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import unpacked_content  # noqa: E402

CMAKE, BUILD, PREFIX = sys.argv[1:4]
COMMAND_FOLDER = "/usr/local/sbin"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
NAMESPACE_MARK = "MORVANE_TEST_OWN_MOUNT_NAMESPACE"


def missing_requirements():
    if os.geteuid() != 0:
        return "mount(8) and a mount namespace need root"
    for tool in ("mount.fuse3", "unshare", "setpriv"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.exists("/dev/fuse") or not os.path.isdir(COMMAND_FOLDER):
        return "no /dev/fuse or no " + COMMAND_FOLDER
    return None


def run(*command, check=True):
    return subprocess.run(command, capture_output=True, check=check, timeout=120)


class MountHelperTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="morvane-mount-helper-")
        os.chmod(cls.scratch.name, 0o755)
        stage = os.path.join(cls.scratch.name, "stage")
        subprocess.run([CMAKE, "--install", BUILD], env=dict(os.environ, DESTDIR=stage), check=True,
                       capture_output=True, timeout=300)
        run("mount", "-t", "tmpfs", "-o", "mode=0755", "morvane-test-commands", COMMAND_FOLDER)
        cls.command = os.path.join(stage + PREFIX, "bin", "morvane")
        os.symlink(cls.command, os.path.join(COMMAND_FOLDER, "morvane"))

    @classmethod
    def tearDownClass(cls):
        run("umount", COMMAND_FOLDER)
        cls.scratch.cleanup()

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.scratch.name)
        os.chmod(self.work, 0o755)
        self.backing = os.path.join(self.work, "backing")
        self.mountpoint = os.path.join(self.work, "mnt")
        os.mkdir(self.backing)
        os.mkdir(self.mountpoint)
        # Compression on; mount(8) hands the environment on to the program.
        os.environ["MORVANE_REGISTRY"] = os.path.join(self.work, "registry.reg")
        shutil.copy(os.path.join(os.path.dirname(os.path.dirname(self.command)), "share", "morvane", "morvane.reg"),
                    os.environ["MORVANE_REGISTRY"])
        self.content = b"stored by the device\n" * 500
        with open(os.path.join(self.work, "source"), "wb") as source:
            source.write(self.content)
        run(self.command, "put", self.backing, os.path.join(self.work, "source"), "/card.txt")
        os.mkdir(os.path.join(self.backing, "DCIM"))

    def mount_type(self, options):
        return run("mount", "-t", "fuse.morvane", self.backing, self.mountpoint, "-o", options, check=False)

    def mount_fstab(self, options):
        table = os.path.join(self.work, "fstab")
        with open(table, "w") as out:
            out.write("# a card's mount\n%s %s fuse.morvane %s 0 0\n" % (self.backing, self.mountpoint, options))
        return run("mount", "-T", table, self.mountpoint, check=False)

    def mount_command(self, options):
        return run(self.command, "mount", "-o", options, self.backing, self.mountpoint, check=False)

    @contextlib.contextmanager
    def mounted(self, how, options):
        """The mount made by `how` with `options`, unmounted on the way out; yields the card's file."""
        result = how(options)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        try:
            self.assertTrue(os.path.ismount(self.mountpoint))
            yield os.path.join(self.mountpoint, "card.txt")
        finally:
            while os.path.ismount(self.mountpoint):
                run("umount", self.mountpoint)
            self.wait_for_the_daemon()

    def unmount(self):
        run("umount", self.mountpoint)
        self.assertFalse(os.path.ismount(self.mountpoint))
        self.wait_for_the_daemon()

    def wait_for_the_daemon(self):
        """umount(8) returns once the kernel lets go; the daemon in the
        background then closes what was still open and ends. It holds an
        flock of the backing directory until then."""
        directory = os.open(self.backing, os.O_RDONLY | os.O_DIRECTORY)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    fcntl.flock(directory, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    return
                except BlockingIOError:
                    self.assertLess(time.monotonic(), deadline, "the daemon did not end")
                    time.sleep(0.02)
        finally:
            os.close(directory)

    def test_owner_and_modes_show_and_writes_are_stored(self):
        for how in (self.mount_type, self.mount_fstab, self.mount_command):
            with self.subTest(how=how.__name__), self.mounted(how, "uid=1234,gid=4321,umask=027") as card:
                for path, mode in ((card, 0o750), (os.path.join(self.mountpoint, "DCIM"), 0o750),
                                   (self.mountpoint, 0o750)):
                    status = os.stat(path)
                    self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777),
                                     (1234, 4321, mode), path)
                self.assertEqual(os.stat(card).st_size, len(self.content))
                written = os.path.join(self.mountpoint, "DCIM", "new.txt")
                with open(written, "wb") as out:
                    out.write(self.content * 2)
                self.assertEqual(os.stat(written).st_uid, 1234)
                self.unmount()
                self.assertEqual(unpacked_content(os.path.join(self.backing, "DCIM", "new.txt")), self.content * 2)
                os.remove(os.path.join(self.backing, "DCIM", "new.txt"))

    def test_file_and_directory_masks(self):
        with self.mounted(self.mount_type, "fmask=0077,dmask=0022") as card:
            self.assertEqual(os.stat(card).st_mode & 0o777, 0o700)
            self.assertEqual(os.stat(os.path.join(self.mountpoint, "DCIM")).st_mode & 0o777, 0o755)

    def test_fstab_line_is_known_as_mounted(self):
        with self.mounted(self.mount_fstab, "uid=1234"):
            again = run("mount", "-a", "-v", "-T", os.path.join(self.work, "fstab"), check=False)
            self.assertEqual(again.returncode, 0, again.stderr.decode())
            self.assertIn(b"already mounted", again.stdout)
            mounts = run("findmnt", "-n", "-o", "SOURCE,FSTYPE", self.mountpoint).stdout.decode().split()
            self.assertEqual(mounts, [self.backing, "fuse.morvane"])

    def test_read_only_refuses_every_change(self):
        with self.mounted(self.mount_type, "ro") as card:
            with open(card, "rb") as read:
                self.assertEqual(read.read(), self.content)
            changes = (lambda: open(card, "ab"), lambda: open(os.path.join(self.mountpoint, "new"), "wb"),
                       lambda: os.remove(card), lambda: os.mkdir(os.path.join(self.mountpoint, "d")),
                       lambda: os.rename(card, os.path.join(self.mountpoint, "moved")), lambda: os.chmod(card, 0o444))
            for change in changes:
                with self.assertRaises(OSError) as refused:
                    change()
                self.assertEqual(refused.exception.errno, 30)  # EROFS
            self.unmount()
        self.assertEqual(sorted(os.listdir(self.backing)), ["DCIM", "card.txt"])
        self.assertEqual(unpacked_content(os.path.join(self.backing, "card.txt")), self.content)

    def test_allow_other_lets_others_in_as_the_modes_allow(self):
        card = os.path.join(self.mountpoint, "card.txt")
        cases = (  # options, what user nobody can do: read the file, write it
            ("uid=0,gid=0,umask=022", False, False),  # only the mounting user
            ("uid=0,gid=0,umask=022,allow_other", True, False),
            ("uid=0,gid=0,umask=077,allow_other", False, False),
            ("uid=65534,gid=65534,umask=077,allow_other", True, True),
        )
        for options, can_read, can_write in cases:
            with self.subTest(options=options), self.mounted(self.mount_type, options):
                read = run(*NOBODY, "cat", card, check=False)
                self.assertEqual(read.returncode == 0, can_read, read.stderr.decode())
                if can_read:
                    self.assertEqual(read.stdout, self.content)
                write = run(*NOBODY, "sh", "-c", 'echo more >> "$0"', card, check=False)
                self.assertEqual(write.returncode == 0, can_write, write.stderr.decode())

    def test_options_refused_leave_nothing_mounted(self):
        for options in ("uid=abc", "gid=-1", "uid=4294967295", "umask=0800", "fmask=rw", "no_such_option"):
            for how in (self.mount_type, self.mount_command):
                with self.subTest(options=options, how=how.__name__):
                    result = how(options)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(options.split("=")[0], result.stderr.decode())
                    self.assertFalse(os.path.ismount(self.mountpoint))


if __name__ == "__main__":
    reason = missing_requirements()
    if reason is not None:
        print("skipped:", reason)
        sys.exit(77)
    if NAMESPACE_MARK not in os.environ:
        os.environ[NAMESPACE_MARK] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv)
    unittest.main(argv=sys.argv[:1], verbosity=2)
