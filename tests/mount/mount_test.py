"""The FUSE mount under real programs. One list of checks, run over a plain
backing directory or over an exFAT image on a loop device (mounted with
exfat-fuse), each comparing what the programs wrote with what they read:

    mount_test.py plain|exfat MORVANE

Exits 77 (skipped) when FUSE, or for exfat a loop device, is not available."""

import errno
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import Morvane, is_packed, make_tree, unpacked_content  # noqa: E402
from mount_fixtures import ExfatImage, run, run_checks, start_mount  # noqa: E402

MORVANE = None
BACKING_KIND = None
ORPHAN = "TMP999"


class Backing:
    """The directory under the mount: plain, or an exFAT image's mount."""

    def __init__(self, scratch, kind, size=256 << 20):
        self.kind = kind
        self.path = os.path.join(scratch, "backing")
        os.mkdir(self.path)
        self.image = ExfatImage(os.path.join(scratch, "card.img"), self.path, size) if kind == "exfat" else None

    def release(self):
        """Unmounts and detaches; returns fsck's verdict for an image."""
        if self.image is None:
            return None
        self.image.unmount()
        verdict = self.image.fsck()
        self.image.release()
        self.image = None
        return verdict


class Mount:
    """morvane mount in the foreground, as a child process."""

    def __init__(self, backing, mountpoint, preexec_fn=None, wrapper=()):
        self.mountpoint = mountpoint
        self.errors = b""
        self.process = start_mount(list(wrapper) + [MORVANE], backing, mountpoint, subprocess.PIPE, preexec_fn)

    def unmount(self):
        """Returns the exit status and stderr of the mount."""
        # Also after a crash: a dead mount stays until it is unmounted.
        subprocess.run(["fusermount3", "-u", "-q", self.mountpoint], check=False, capture_output=True)
        if self.process.returncode is None:
            _, self.errors = self.process.communicate(timeout=120)
        return self.process.returncode, self.errors.decode()


def close_quietly(file):
    """Closes a file whose mount is gone: the close can only fail."""
    try:
        file.close()
    except OSError:
        pass


def stored_files(root):
    for directory, _, files in os.walk(root):
        for name in files:
            yield os.path.join(directory, name)


class MountChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="morvane-mount-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.backing = Backing(cls.scratch, BACKING_KIND)
        cls.addClassCleanup(cls.backing.release)
        # An orphan of an interrupted close, there before the mount.
        with open(os.path.join(cls.backing.path, ORPHAN), "wb") as orphan:
            orphan.write(b"left by a power loss")
        cls.mount = Mount(cls.backing.path, os.path.join(cls.scratch, "mnt"))
        cls.addClassCleanup(cls.mount.unmount)
        cls.source = os.path.join(cls.scratch, "source")
        cls.tree = make_tree(cls.source)

    @classmethod
    def tearDownClass(cls):
        """After the checks: a clean unmount, every non-empty file packed, no
        temporary file left, and for the image a clean fsck. The mount said
        one thing only: at its start, the orphan it found."""
        status, errors = cls.mount.unmount()
        said = errors.splitlines()
        assert status == 0 and len(said) == 1, "the mount ended badly: %d %s" % (status, errors)
        assert "the card holds 1 orphan temporary files in its root" in said[0], said[0]
        assert "morvane verify --repair " + os.path.realpath(cls.backing.path) in said[0], said[0]
        leftovers = [path for path in stored_files(cls.backing.path) if os.path.basename(path).startswith("TMP")]
        assert leftovers == [], "temporary files left behind: %s" % leftovers
        plain = [path for path in stored_files(cls.backing.path) if os.path.getsize(path) > 0 and not is_packed(path)]
        assert plain == [], "files the filter did not pack: %s" % plain
        verdict = cls.backing.release()
        if verdict is not None:
            assert verdict.returncode == 0, "fsck.exfat: " + verdict.stdout.decode() + verdict.stderr.decode()

    def setUp(self):
        self.work = os.path.join(self.mount.mountpoint, self._testMethodName)
        os.mkdir(self.work)

    def in_work(self, *names):
        return os.path.join(self.work, *names)

    def stored(self, *names):
        return os.path.join(self.backing.path, self._testMethodName, *names)

    def read(self, path):
        with open(path, "rb") as file:
            return file.read()

    def write(self, path, content):
        with open(path, "wb") as file:
            file.write(content)

    def assertSameTree(self, expected, actual):
        run("diff", "-r", expected, actual)

    # Real programs.

    def test_cp_a_and_diff(self):
        run("cp", "-a", self.source, self.in_work("copy"))
        self.assertSameTree(self.source, self.in_work("copy"))
        for name, content in self.tree.items():
            self.assertEqual(os.stat(self.in_work("copy", name)).st_size, len(content), name)
        self.assertEqual(unpacked_content(self.stored("copy", "readme.txt")), self.tree["readme.txt"])

    def test_tar_create_and_extract(self):
        run("tar", "-C", self.source, "-cf", self.in_work("tree.tar"), ".")
        os.mkdir(self.in_work("extracted"))
        run("tar", "-C", self.in_work("extracted"), "-xf", self.in_work("tree.tar"))
        self.assertSameTree(self.source, self.in_work("extracted"))
        run("tar", "-C", self.source, "-df", self.in_work("tree.tar"))

    def test_cp_r_and_tar_read_a_tree_back_out(self):
        # Programs that read in the order of the listings: their opens take
        # the files the mount opened ahead of them.
        run("cp", "-a", self.source, self.in_work("copy"))
        with tempfile.TemporaryDirectory() as outside:
            run("cp", "-r", self.in_work("copy"), os.path.join(outside, "copied"))
            self.assertSameTree(self.source, os.path.join(outside, "copied"))
            run("tar", "-C", self.in_work("copy"), "-cf", os.path.join(outside, "tree.tar"), ".")
            os.mkdir(os.path.join(outside, "extracted"))
            run("tar", "-C", os.path.join(outside, "extracted"), "-xf", os.path.join(outside, "tree.tar"))
            self.assertSameTree(self.source, os.path.join(outside, "extracted"))

    def test_rsync(self):
        run("rsync", "-a", self.source + "/", self.in_work("synced"))
        self.assertSameTree(self.source, self.in_work("synced"))
        changed = os.path.join(self.scratch, "changed")
        run("cp", "-a", self.source, changed)
        os.chmod(os.path.join(changed, "readonly.txt"), 0o644)
        self.write(os.path.join(changed, "readme.txt"), b"rewritten by the second run\n")
        os.chmod(os.path.join(changed, "readonly.txt"), 0o444)
        run("rsync", "-a", "--checksum", changed + "/", self.in_work("synced"))
        self.assertSameTree(changed, self.in_work("synced"))

    def test_git(self):
        repository = self.in_work("repository")
        run("git", "init", "-q", repository)
        run("git", "-C", repository, "config", "user.email", "test@example.org")
        run("git", "-C", repository, "config", "user.name", "Test")
        run("cp", "-a", self.source + "/.", repository)
        run("git", "-C", repository, "add", "-A")
        run("git", "-C", repository, "commit", "-qm", "first")
        self.write(os.path.join(repository, "docs", "notes.md"), b"changed\n")
        run("git", "-C", repository, "commit", "-qam", "second")
        run("git", "-C", repository, "fsck", "--full", "--strict")
        log = run("git", "-C", repository, "log", "--format=%s").stdout.decode().split()
        self.assertEqual(log, ["second", "first"])
        clone = os.path.join(self.scratch, "clone")
        run("git", "clone", "-q", repository, clone)
        self.assertEqual(self.read(os.path.join(clone, "readme.txt")), self.tree["readme.txt"])

    def test_sqlite(self):
        database = self.in_work("rows.db")
        script = ("create table t(id integer primary key, text);"
                  "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
                  " insert into t(text) select printf('row %d of the table', i) from n;"
                  "update t set text = text || ' updated' where id % 7 = 0;"
                  "delete from t where id % 13 = 0;")
        run("sqlite3", database, script)
        self.assertEqual(run("sqlite3", database, "pragma integrity_check;").stdout.strip(), b"ok")
        count = run("sqlite3", database, "select count(*), sum(text like '% updated') from t;").stdout.strip()
        self.assertEqual(count, b"1847|264")

    def test_editor_style_save(self):
        document = self.in_work("document.txt")
        self.write(document, b"first draft\n" * 200)
        temporary = self.in_work(".document.txt.swp")
        self.write(temporary, b"second draft\n" * 300)
        os.rename(temporary, document)
        self.assertEqual(self.read(document), b"second draft\n" * 300)
        self.assertEqual(os.listdir(self.work), ["document.txt"])
        self.assertEqual(unpacked_content(self.stored("document.txt")), b"second draft\n" * 300)

    # What programs expect of the file system.

    def test_sizes_of_closed_and_open_files(self):
        path = self.in_work("growing")
        with open(path, "wb") as file:
            file.write(b"a" * 1000)
            file.flush()
            self.assertEqual(os.fstat(file.fileno()).st_size, 1000)
            self.assertEqual(os.stat(path).st_size, 1000)
            file.write(b"b" * 2000)
            file.flush()
            self.assertEqual(os.stat(path).st_size, 3000)
        self.assertEqual(os.stat(path).st_size, 3000)
        # du counts what the volume holds: the packed size, once the release
        # has packed it and the kernel's attributes of the open file (kept
        # for a second) have lapsed or been taken back.
        deadline = time.monotonic() + 3
        while os.stat(path).st_blocks * 512 >= 3000 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertLess(os.stat(path).st_blocks * 512, 3000)

    def test_two_descriptors_see_one_file(self):
        path = self.in_work("shared")
        self.write(path, b"0123456789" * 100)
        with open(path, "r+b") as writer, open(path, "rb") as reader:
            writer.seek(10)
            writer.write(b"XXXX")
            writer.flush()
            self.assertEqual(reader.read(20), b"0123456789XXXX456789")
        self.assertEqual(self.read(path)[:20], b"0123456789XXXX456789")

    def test_truncate(self):
        path = self.in_work("cut")
        content = bytes(range(256)) * 40
        self.write(path, content)
        os.truncate(path, 100)
        self.assertEqual(self.read(path), content[:100])
        os.truncate(path, 300)
        self.assertEqual(self.read(path), content[:100] + bytes(200))
        with open(path, "r+b") as file:
            file.truncate(50)
        self.assertEqual(self.read(path), content[:50])
        with open(path, "wb"):
            pass
        self.assertEqual(self.read(path), b"")

    def test_times(self):
        path = self.in_work("dated")
        self.write(path, b"content with a date\n" * 100)
        os.utime(path, (1500000000, 1600000000))
        self.assertEqual(int(os.stat(path).st_mtime), 1600000000)
        self.assertEqual(self.read(path), b"content with a date\n" * 100)
        self.assertEqual(int(os.stat(path).st_mtime), 1600000000)

    def test_modes_and_owners(self):
        path = self.in_work("moded")
        self.write(path, b"x" * 100)
        # Accepted and dropped, as on FAT: owners and mode bits beyond the write bit.
        # The mount's modes are vfat's: 0777 less the mounting process's umask.
        mask = os.umask(0)
        os.umask(mask)
        shown = 0o777 & ~mask
        os.chown(path, 1234, 1234)
        self.assertEqual(os.stat(path).st_uid, os.getuid())
        os.chmod(path, 0o600)
        self.assertEqual(os.stat(path).st_mode & 0o777, shown)
        os.chmod(path, 0o444)
        if self.backing.kind == "plain":
            # exFAT through exfat-fuse keeps no attribute a chmod could set.
            self.assertEqual(os.stat(path).st_mode & 0o777, shown & ~0o222)
        os.chmod(path, 0o644)
        self.write(path, b"writable again")
        self.assertEqual(self.read(path), b"writable again")

    def test_errors_a_program_expects(self):
        os.mkdir(self.in_work("full"))
        self.write(self.in_work("full", "file"), b"x")
        self.write(self.in_work("plain"), b"x")
        cases = [
            (lambda: open(self.in_work("absent")), errno.ENOENT),
            (lambda: os.stat(self.in_work("absent", "deeper")), errno.ENOENT),
            (lambda: os.mkdir(self.in_work("full")), errno.EEXIST),
            (lambda: os.rmdir(self.in_work("full")), errno.ENOTEMPTY),
            (lambda: os.rmdir(self.in_work("plain")), errno.ENOTDIR),
            (lambda: os.unlink(self.in_work("full")), errno.EISDIR),
            (lambda: os.open(self.in_work("plain"), os.O_CREAT | os.O_EXCL | os.O_WRONLY), errno.EEXIST),
            (lambda: os.link(self.in_work("plain"), self.in_work("hard")), errno.EPERM),
            (lambda: os.symlink("plain", self.in_work("soft")), errno.EPERM),
            (lambda: open(self.in_work("n" * 250, ), "wb"), errno.ENAMETOOLONG),
        ]
        for call, expected in cases:
            with self.assertRaises(OSError) as raised:
                call()
            self.assertEqual(raised.exception.errno, expected, raised.exception)

    def test_hostile_names_stay_inside(self):
        outside = {path: sorted(os.listdir(path)) for path in (self.scratch, os.path.dirname(self.scratch))}
        for name in ("..\\..\\escaped", "a\\..\\..\\..\\escaped", "\\..\\escaped", "C:\\escaped", "C:escaped",
                     "..\\" * 10 + "escaped", "\\\\server\\share\\escaped"):
            try:
                self.write(self.in_work(name), b"hostile")
            except OSError:
                pass
            for path, listing in outside.items():
                self.assertEqual(sorted(os.listdir(path)), listing, name)
        for directory, _, _ in os.walk(self.backing.path):
            self.assertTrue(os.path.realpath(directory).startswith(os.path.realpath(self.backing.path)))

    def test_df_reports_three_times_the_capacity(self):
        mounted = os.statvfs(self.mount.mountpoint)
        lower = os.statvfs(self.backing.path)
        self.assertAlmostEqual(mounted.f_blocks * mounted.f_frsize / (lower.f_blocks * lower.f_frsize), 3, delta=0.05)
        self.assertGreaterEqual(mounted.f_bavail * mounted.f_frsize, 2 * lower.f_blocks * lower.f_frsize * 0.95)

    def test_working_copies_are_hidden_orphans_are_not(self):
        path = self.in_work("opened")
        self.write(path, b"packed on close\n" * 100)
        root = self.mount.mountpoint

        def temporaries():
            return {name for name in os.listdir(self.backing.path) if name.startswith("TMP") and name != ORPHAN}

        # The kernel sends a release after close() has returned, so working
        # copies of files the tests before this one closed may still be there.
        before = temporaries()
        # Opened for writing: a small file only read has no working copy.
        with open(path, "r+b") as held:
            held.read(1)
            working = sorted(temporaries() - before)
            self.assertEqual(len(working), 1)
            self.assertNotIn(working[0], os.listdir(root))
            for spelling in (working[0], working[0].lower(), working[0].capitalize()):
                self.assertFalse(os.path.exists(os.path.join(root, spelling)), spelling)
                with self.assertRaises(FileNotFoundError):
                    open(os.path.join(root, spelling), "rb")
        self.assertIn(ORPHAN, os.listdir(root))
        self.assertEqual(self.read(os.path.join(root, ORPHAN)), b"left by a power loss")
        os.unlink(os.path.join(root, ORPHAN))

    def test_rename_of_an_open_file(self):
        path = self.in_work("before")
        with open(path, "wb") as file:
            file.write(b"first half, ")
            file.flush()
            os.rename(path, self.in_work("after"))
            file.write(b"second half")
        self.assertEqual(self.read(self.in_work("after")), b"first half, second half")
        self.assertFalse(os.path.exists(path))

    # The volume is case-insensitive, as FAT is.

    def test_case_only_rename_is_a_move(self):
        os.mkdir(self.in_work("docs"))
        self.write(self.in_work("docs", "inside.txt"), b"inside the directory\n" * 50)
        self.write(self.in_work("readme.txt"), b"read me\n" * 100)
        held = open(self.in_work("held.txt"), "w+b")
        self.addCleanup(held.close)
        held.write(b"written before the rename, ")
        held.flush()
        for old, new in (("readme.txt", "README.TXT"), ("docs", "Docs"), ("held.txt", "Held.Txt")):
            os.rename(self.in_work(old), self.in_work(new))
        held.write(b"and after")
        held.close()
        self.assertEqual(sorted(os.listdir(self.work)), ["Docs", "Held.Txt", "README.TXT"])
        self.assertEqual(self.read(self.in_work("README.TXT")), b"read me\n" * 100)
        self.assertEqual(self.read(self.in_work("Docs", "inside.txt")), b"inside the directory\n" * 50)
        self.assertEqual(self.read(self.in_work("Held.Txt")), b"written before the rename, and after")
        self.assertEqual(sorted(os.listdir(self.stored())), ["Docs", "Held.Txt", "README.TXT"])

    def test_rename_over_another_file_replaces_it(self):
        self.write(self.in_work("new"), b"the new content\n" * 30)
        self.write(self.in_work("old"), b"the old content\n" * 40)
        os.rename(self.in_work("new"), self.in_work("OLD"))
        # One file is left, under either spelling: the volume keeps the
        # replaced entry's.
        self.assertEqual([name.lower() for name in os.listdir(self.work)], ["old"])
        self.assertEqual(self.read(self.in_work("OLD")), b"the new content\n" * 30)
        self.assertEqual(unpacked_content(self.stored(os.listdir(self.work)[0])), b"the new content\n" * 30)

    def test_every_spelling_opens_one_file(self):
        self.write(self.in_work("Shared.txt"), b"0123456789" * 100)
        with open(self.in_work("Shared.txt"), "r+b") as first, open(self.in_work("SHARED.TXT"), "r+b") as second:
            first.write(b"FIRST")
            first.flush()
            second.seek(500)
            second.write(b"SECOND")
            second.flush()
            self.assertEqual(second.read(4), b"6789")
            second.seek(0)
            self.assertEqual(second.read(5), b"FIRST")
        expected = b"FIRST" + (b"0123456789" * 100)[5:500] + b"SECOND" + (b"0123456789" * 100)[506:]
        self.assertEqual(self.read(self.in_work("shared.txt")), expected)
        self.assertEqual(os.listdir(self.work), ["Shared.txt"])

    def test_a_file_changed_through_another_spelling_keeps_its_own(self):
        # As on FAT: a name's case changes only by a rename.
        self.write(self.in_work("Notes.TXT"), b"first line\n" * 50)
        with open(self.in_work("notes.txt"), "ab") as file:
            file.write(b"added\n")
        self.write(self.in_work("NOTES.txt"), b"rewritten\n" * 40)
        # The read waits for the last close's packing.
        self.assertEqual(self.read(self.in_work("notes.TXT")), b"rewritten\n" * 40)
        self.assertEqual(os.listdir(self.work), ["Notes.TXT"])
        self.assertEqual(os.listdir(self.stored()), ["Notes.TXT"])
        self.assertEqual(unpacked_content(self.stored("Notes.TXT")), b"rewritten\n" * 40)

    def test_no_spelling_the_kernel_keeps_shows_an_old_file(self):
        # The kernel keeps names and attributes for a second, per spelling:
        # a change through one spelling must reach every other it holds.
        def cached(*spellings):
            for spelling in spellings:
                os.stat(self.in_work(spelling))

        self.write(self.in_work("Grown.txt"), b"a" * 100)
        cached("GROWN.TXT")
        with open(self.in_work("grown.txt"), "ab") as file:
            file.write(b"b" * 200)
            file.flush()
            self.assertEqual(os.stat(self.in_work("GROWN.TXT")).st_size, 300)
        os.truncate(self.in_work("grown.txt"), 10)
        self.assertEqual(os.stat(self.in_work("GROWN.TXT")).st_size, 10)

        self.write(self.in_work("Gone.txt"), b"old\n")
        cached("GONE.TXT")
        os.unlink(self.in_work("gone.txt"))
        self.assertFalse(os.path.exists(self.in_work("GONE.TXT")))
        # Created again through the spelling the kernel held.
        self.write(self.in_work("GONE.TXT"), b"new\n")
        self.assertEqual(self.read(self.in_work("gone.txt")), b"new\n")

        os.mkdir(self.in_work("Dir"))
        self.write(self.in_work("Dir", "inner.txt"), b"inner\n")
        cached("DIR", os.path.join("DIR", "INNER.TXT"))
        os.rename(self.in_work("dir"), self.in_work("moved"))
        self.assertFalse(os.path.exists(self.in_work("DIR", "INNER.TXT")))
        self.assertEqual(self.read(self.in_work("MOVED", "inner.txt")), b"inner\n")
        self.assertEqual(sorted(name.lower() for name in os.listdir(self.work)), ["gone.txt", "grown.txt", "moved"])

    def test_names_the_volume_cannot_hold_are_refused(self):
        for name, expected in ((b"invalid-\xfe", errno.EILSEQ), (b"half-\xc3", errno.EILSEQ),
                               (b"sub\\note", errno.EINVAL)):
            path = os.path.join(self.work.encode(), name)
            with self.assertRaises(OSError) as raised:
                open(path, "wb")
            self.assertEqual(raised.exception.errno, expected, name)
        self.assertEqual(os.listdir(self.stored()), [])

    def test_a_mountpoint_inside_the_backing_tree_is_refused(self):
        inside = self.stored("inner")
        os.mkdir(inside)
        refused = subprocess.run([MORVANE, "mount", "-f", self.stored(), inside], capture_output=True, timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn(b"inside the backing directory", refused.stderr)
        self.assertFalse(os.path.ismount(inside))
        self.assertEqual(os.listdir(self.in_work("inner")), [])

    def test_a_second_mount_of_the_backing_directory_is_refused(self):
        elsewhere = os.path.join(self.scratch, "second")
        os.mkdir(elsewhere)
        self.addCleanup(os.rmdir, elsewhere)
        refused = subprocess.run([MORVANE, "mount", "-f", self.backing.path, elsewhere], capture_output=True,
                                 timeout=60)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn(b"in use by a mount", refused.stderr)
        self.assertFalse(os.path.ismount(elsewhere))

    def test_parallel_programs(self):
        def copy_and_compare(index, failures):
            content = (b"thread %d " % index) * 20000
            path = self.in_work("parallel-%d" % index)
            for _ in range(3):
                self.write(path, content)
                if self.read(path) != content:
                    failures.append(index)

        failures = []
        threads = [threading.Thread(target=copy_and_compare, args=(i, failures)) for i in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])


class InterruptTest(unittest.TestCase):
    """Ctrl-C in the foreground unmounts, and files still open are closed
    through the filter: stored packed, no working copy left."""

    def test_interrupt_closes_open_files(self):
        scratch = tempfile.mkdtemp(prefix="morvane-interrupt-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        backing = Backing(scratch, BACKING_KIND)
        self.addCleanup(backing.release)
        with open(os.path.join(backing.path, "held.txt"), "wb"):
            pass
        mount = Mount(backing.path, os.path.join(scratch, "mnt"))
        self.addCleanup(mount.unmount)
        held = open(os.path.join(mount.mountpoint, "held.txt"), "r+b")
        self.addCleanup(close_quietly, held)
        held.write(b"written, never closed\n" * 100)
        held.flush()

        mount.process.send_signal(signal.SIGINT)
        _, mount.errors = mount.process.communicate(timeout=120)
        self.assertEqual(mount.process.returncode, 0, mount.errors)
        self.assertEqual(sorted(os.listdir(backing.path)), ["held.txt"])
        self.assertEqual(unpacked_content(os.path.join(backing.path, "held.txt")), b"written, never closed\n" * 100)
        verdict = backing.release()
        if verdict is not None:
            self.assertEqual(verdict.returncode, 0, verdict.stdout.decode())


class ManyOpenFilesTest(unittest.TestCase):
    """A program may hold open through the mount more files than the limit
    of descriptors the mount was started with."""

    STARTED_WITH = 128

    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="morvane-many-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        self.backing = Backing(scratch, BACKING_KIND)
        self.addCleanup(self.backing.release)
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 4 * self.STARTED_WITH:
            self.skipTest("the hard limit of descriptors is %d" % hard)
        self.mountpoint = os.path.join(scratch, "mnt")
        started_with = (self.STARTED_WITH, hard)
        self.mount = Mount(self.backing.path, self.mountpoint,
                           lambda: resource.setrlimit(resource.RLIMIT_NOFILE, started_with))
        self.addCleanup(lambda: self.mount.unmount())

    def test_more_open_files_than_the_mount_started_with(self):
        count = 2 * self.STARTED_WITH
        paths = [os.path.join(self.mountpoint, "file%d.txt" % index) for index in range(count)]
        for index, path in enumerate(paths):
            with open(path, "wb") as out:
                out.write(b"file %d\n" % index * 50)
        held = []
        try:
            for path in paths:
                held.append(open(path, "rb"))
            for index, file in enumerate(held):
                self.assertEqual(file.read(), b"file %d\n" % index * 50)
        finally:
            for file in held:
                file.close()
        status, errors = self.mount.unmount()
        self.assertEqual(status, 0, errors)


class ReadingLeavesNoWorkingCopyTest(unittest.TestCase):
    """A program that only reads packed files of up to 16 MiB, however many
    the mount opens ahead of it, has them unpacked in memory: nothing is made
    on the card. A larger file is unpacked into a working copy as ever."""

    def test_only_a_large_file_read_has_a_working_copy(self):
        scratch = tempfile.mkdtemp(prefix="morvane-images-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        backing = Backing(scratch, BACKING_KIND)
        self.addCleanup(backing.release)
        mountpoint = os.path.join(scratch, "mnt")
        mount = Mount(backing.path, mountpoint)
        self.addCleanup(mount.unmount)
        notes = os.path.join(mountpoint, "notes")
        os.mkdir(notes)
        for i in range(6):
            with open(os.path.join(notes, "note%d.txt" % i), "wb") as note:
                note.write(b"a note that compresses well\n" * 200)
        large = os.path.join(mountpoint, "large.bin")
        with open(large, "wb") as out:
            out.write(b"more than sixteen mebibytes unpacked\n" * (17 << 15))
        self.assertEqual(mount.unmount()[0], 0)
        mount = Mount(backing.path, mountpoint)
        self.addCleanup(mount.unmount)

        def working_copies():
            return sum(name.startswith("TMP") for name in os.listdir(backing.path))

        most = 0
        listed = os.listdir(notes)
        with open(os.path.join(notes, listed[0]), "rb") as first:
            self.assertEqual(first.read(), b"a note that compresses well\n" * 200)
            # Within the second an unclaimed file stays opened ahead.
            deadline = time.monotonic() + 0.5
            while time.monotonic() < deadline:
                most = max(most, working_copies())
                time.sleep(0.01)
            for name in listed[1:]:
                with open(os.path.join(notes, name), "rb") as note:
                    self.assertEqual(note.read(), b"a note that compresses well\n" * 200)
                    most = max(most, working_copies())
        self.assertEqual(most, 0)
        with open(large, "rb") as held:
            held.read(1)
            self.assertEqual(working_copies(), 1)


class DurabilityTest(unittest.TestCase):
    """What fsync and the unmount promise, over a mount of its own."""

    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="morvane-durable-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        self.backing = Backing(scratch, BACKING_KIND)
        self.addCleanup(self.backing.release)
        self.mountpoint = os.path.join(scratch, "mnt")
        self.mount = Mount(self.backing.path, self.mountpoint)
        self.addCleanup(lambda: self.mount.unmount())

    def remount(self):
        self.mount = Mount(self.backing.path, self.mountpoint)

    def test_data_fsynced_survives_a_killed_mount(self):
        path = os.path.join(self.mountpoint, "journal.db")
        with open(path, "wb") as file:
            file.write(b"the old page\n" * 500)
        program = open(path, "r+b", buffering=0)
        self.addCleanup(close_quietly, program)
        descriptor = program.fileno()
        os.pwrite(descriptor, b"THE NEW PAGE\n" * 10, 0)
        os.fsync(descriptor)
        os.pwrite(descriptor, b"tail kept in memory only", 500)
        os.fdatasync(descriptor)
        os.pwrite(descriptor, b"never synced", 1000)

        self.mount.process.kill()
        self.mount.process.wait()
        # The program goes too, so that nothing holds the dead mount busy.
        close_quietly(program)
        self.mount.unmount()
        self.remount()
        expected = bytearray(b"the old page\n" * 500)
        expected[0:130] = b"THE NEW PAGE\n" * 10
        expected[500:524] = b"tail kept in memory only"
        self.assertEqual(self.read(path), bytes(expected))
        self.assertEqual(unpacked_content(os.path.join(self.backing.path, "journal.db")), bytes(expected))

    def read(self, path):
        with open(path, "rb") as file:
            return file.read()

    def test_content_that_begins_with_the_magic_reads_back_with_compression_off(self):
        # A packed file copied as it is stored, and a short text that only
        # starts like one: with compression off each would be stored plain
        # and then taken for packed by the next open.
        with open(os.path.join(self.mountpoint, "packed.txt"), "wb") as file:
            file.write(b"packed at level 9\n" * 200)
        self.mount.unmount()
        copied = self.read(os.path.join(self.backing.path, "packed.txt"))
        self.assertTrue(is_packed(os.path.join(self.backing.path, "packed.txt")))
        contents = {"copy-of-a-card-file": copied, "looks-packed": b"\x24\xa1" + b"but is not\n" * 20}
        morvane = Morvane([MORVANE], win32=False)
        morvane.set_settings(os.environ["MORVANE_REGISTRY"], 0, 9)
        self.addCleanup(morvane.set_settings, os.environ["MORVANE_REGISTRY"], 1, 9)
        self.remount()
        for name, content in contents.items():
            with open(os.path.join(self.mountpoint, name), "wb") as file:
                file.write(content)
        self.mount.unmount()
        self.remount()
        for name, content in contents.items():
            self.assertEqual(self.read(os.path.join(self.mountpoint, name)), content, name)
            self.assertEqual(unpacked_content(os.path.join(self.backing.path, name)), content, name)

    def test_an_unmount_with_closes_still_queued_ends_cleanly(self):
        # close(2) does not wait for the release it sends: an unmount right
        # after many closes meets releases the mount is still reading, which
        # the kernel may answer with ECONNABORTED. The files are stored all
        # the same, and the unmount succeeds.
        for round in range(4):
            names = ["round%d-%d.txt" % (round, index) for index in range(200)]
            files = [open(os.path.join(self.mountpoint, name), "wb") for name in names]
            for name, file in zip(names, files):
                file.write(name.encode() * 40)
            for file in files:
                file.close()
            status, errors = self.mount.unmount()
            self.assertEqual(status, 0, errors)
            for name in names:
                self.assertEqual(unpacked_content(os.path.join(self.backing.path, name)), name.encode() * 40)
            self.remount()

    def test_fsync_and_the_unmount_write_the_backing_directories_too(self):
        # A stored file reaches its name by a rename in the backing directory:
        # an fsync that flushed only its data would lose the name on a power
        # loss. The mount's system calls show what reaches the backing.
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        self.mount.unmount()
        log = os.path.join(self.backing.path, "..", "calls.log")
        # LeakSanitizer (in the sanitized build) cannot work under ptrace.
        leaks = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        self.mount = Mount(self.backing.path, self.mountpoint,
                           wrapper=["strace", "-f", "-qq", "-E", "ASAN_OPTIONS=" + leaks,
                                    "-e", "trace=syncfs,renameat2", "-o", log])

        def flushes():
            """Whole flushes of the backing, and those since its last rename
            (a new copy's own flush may be one too, before its move)."""
            with open(log) as calls:
                lines = [line for line in calls if "syncfs(" in line and "= 0" in line or "renameat2(" in line]
            renamed = max((i for i, line in enumerate(lines) if "renameat2(" in line), default=-1)
            return sum("syncfs(" in line for line in lines), sum("syncfs(" in line for line in lines[renamed + 1:])

        path = os.path.join(self.mountpoint, "notes.txt")
        with open(path, "wb") as file:
            file.write(b"kept on the card\n" * 100)
            file.flush()
            os.fsync(file.fileno())
            total, after_move = flushes()
            self.assertEqual(after_move, 1, "fsync")
        directory = os.open(self.mountpoint, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(directory)
        finally:
            os.close(directory)
        self.assertEqual(flushes(), (total + 1, 2), "fsync of the directory")
        status, errors = self.mount.unmount()
        self.assertEqual(status, 0, errors)
        self.assertEqual(flushes(), (total + 2, 3), "unmount")

    def test_a_failed_settle_is_reported_by_fsync_the_log_and_the_unmount(self):
        if self.backing.kind != "plain":
            self.skipTest("exFAT through exfat-fuse keeps no read-only attribute to make a replacement fail")
        for name in ("synced.txt", "closed.txt"):
            with open(os.path.join(self.mountpoint, name), "wb") as file:
                file.write(b"stored before\n" * 100)
        # The stored files turn read-only behind the mount's back: the filter
        # can no longer replace them with their new content.
        synced = open(os.path.join(self.mountpoint, "synced.txt"), "r+b")
        self.addCleanup(close_quietly, synced)
        synced.write(b"changed")
        synced.flush()
        with open(os.path.join(self.mountpoint, "closed.txt"), "r+b") as closed:
            closed.write(b"changed")
            for name in ("synced.txt", "closed.txt"):
                os.chmod(os.path.join(self.backing.path, name), 0o444)
        with self.assertRaises(OSError) as raised:
            os.fsync(synced.fileno())
        self.assertEqual(raised.exception.errno, errno.EIO)
        os.fsync(synced.fileno())
        synced.close()

        status, errors = self.mount.unmount()
        self.assertNotEqual(status, 0)
        for name in ("synced.txt", "closed.txt"):
            self.assertIn("\\%s: changes not stored" % name, errors)
            self.assertIn("keeps its earlier content", errors)
            self.assertEqual(unpacked_content(os.path.join(self.backing.path, name)), b"stored before\n" * 100)
        # The unmount names what no fsync reported.
        self.assertIn("not stored: \\closed.txt", errors)
        self.assertNotIn("not stored: \\synced.txt", errors)


def main():
    global MORVANE, BACKING_KIND
    BACKING_KIND, MORVANE = sys.argv[1], sys.argv[2]
    run_checks(MORVANE, exfat=BACKING_KIND == "exfat")

if __name__ == "__main__":
    main()
