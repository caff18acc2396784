"""The morvane command on a backing directory, without a mount: what it
stores, what it reports, and how it fails. Runs in both builds:

    command_test.py [--win32] COMMAND...

where COMMAND runs morvane (under Wine: the wrapper, then morvane.exe)."""

import json
import os
import pwd
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import Morvane, is_packed, unpacked_content, PACKED_MAGIC  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mount"))
from mount_fixtures import skip_unless_testable, start_mount  # noqa: E402

MORVANE = None


def skip_without_a_mount(test):
    """Skips `test` where no mount can be made: the Win32 build, or no FUSE."""
    skip_unless_testable(test, MORVANE.win32, exfat=False)


class VolumeFixture(unittest.TestCase):
    """A scratch backing directory and registry file, with compression on."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="morvane-cli-")
        self.root = self.scratch.name
        self.backing = os.path.join(self.root, "backing")
        os.mkdir(self.backing)
        self.registry = os.path.join(self.root, "registry.reg")
        os.environ["MORVANE_REGISTRY"] = self.registry
        MORVANE.set_settings(self.registry, 1, 9)
        # Last of the cleanups: after whatever a test mounted there is unmounted.
        self.addCleanup(self.scratch.cleanup)

    def local(self, name, content):
        path = os.path.join(self.root, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def run_ok(self, *arguments):
        result = MORVANE.run(*arguments)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    def put(self, content, name="file.txt"):
        self.run_ok("put", MORVANE.host(self.backing), MORVANE.host(self.local("source", content)), name)
        return os.path.join(self.backing, *name.strip("/").split("/"))


class CommandTest(VolumeFixture):
    def test_put_packs_and_get_and_cat_unpack(self):
        content = b"a line that repeats\n" * 5000
        stored = self.put(content)
        self.assertEqual(unpacked_content(stored), content)
        self.assertLess(os.path.getsize(stored), len(content))
        out = os.path.join(self.root, "out")
        self.run_ok("get", MORVANE.host(self.backing), "/file.txt", MORVANE.host(out))
        with open(out, "rb") as copy:
            self.assertEqual(copy.read(), content)
        self.assertEqual(MORVANE.run("cat", MORVANE.host(self.backing), "file.txt").stdout, content)

    def test_put_stores_plain_with_compression_off(self):
        MORVANE.set_settings(self.registry, 0, 9)
        stored = self.put(b"plain content\n" * 100)
        self.assertFalse(is_packed(stored))
        MORVANE.set_settings(self.registry, None, None)
        stored = self.put(b"no key: stored plain\n")
        self.assertFalse(is_packed(stored))

    def test_put_replaces_and_rm_deletes(self):
        self.put(b"first version, long enough to be packed " * 10)
        stored = self.put(b"second\n")
        self.assertEqual(unpacked_content(stored), b"second\n")
        self.run_ok("rm", MORVANE.host(self.backing), "file.txt")
        self.assertFalse(os.path.exists(stored))
        self.assertEqual(os.listdir(self.backing), [])

    def test_ls_shows_unpacked_and_stored_sizes(self):
        content = b"0123456789" * 1000
        stored = self.put(content, "big.txt")
        os.mkdir(os.path.join(self.backing, "folder"))
        listing = self.run_ok("ls", MORVANE.host(self.backing))
        row = next(line for line in listing.splitlines() if line.endswith(" big.txt")).split()
        self.assertEqual(row[1:4], [str(len(content)), str(os.path.getsize(stored)), "packed"])
        self.assertTrue(any(line.endswith(" folder/") for line in listing.splitlines()))

    def test_df_reports_three_times_the_capacity(self):
        out = self.run_ok("df", MORVANE.host(self.backing))
        numbers = {line.split()[0]: int(line.split()[1]) for line in out.splitlines() if line.split()[0] != "cluster"}
        vfs = os.statvfs(self.backing)
        real_total = vfs.f_blocks * vfs.f_frsize
        # The lower layer rounds the host's capacity to whole clusters.
        self.assertAlmostEqual(numbers["size"] / real_total, 3.0, delta=0.01)
        self.assertEqual(numbers["used"], numbers["size"] - numbers["free"])

    def test_inspect_reports_form_sizes_ratio_and_validity(self):
        content = b"compressible " * 2000
        stored = self.put(content)
        plain = self.local("plain.txt", b"just text\n")
        damaged = self.local("damaged.bin", PACKED_MAGIC + (50).to_bytes(4, "little") + b"not a zlib stream at all")
        # A valid stream that ends before the length the header states.
        short = self.local("short.bin", PACKED_MAGIC + (100).to_bytes(4, "little") + zlib.compress(b"x" * 60))

        result = MORVANE.run("inspect", MORVANE.host(stored), MORVANE.host(plain))
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertIn("packed, stored %d, unpacked %d, ratio " % (os.path.getsize(stored), len(content)), lines[0])
        self.assertTrue(lines[0].endswith("stream valid"))
        self.assertTrue(lines[1].endswith("plain, 10 bytes"))

        for bad in (damaged, short):
            result = MORVANE.run("inspect", MORVANE.host(bad))
            self.assertEqual(result.returncode, 1)
            self.assertIn("stream damaged", result.stdout.decode())

    def test_inspect_and_verify_read_a_plain_file_no_further_than_its_header(self):
        # 512 MiB of holes: reading it whole would take that much memory, and minutes.
        sparse = os.path.join(self.backing, "sparse.img")
        with open(sparse, "wb") as out:
            out.truncate(512 << 20)
        for arguments, expected in ((["inspect", MORVANE.host(sparse)], "plain, %d bytes" % (512 << 20)),
                                    (["verify", MORVANE.host(self.backing)], "1 files, 0 packed, 0 damaged")):
            result, peak = self.run_measured(*arguments)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(expected, result.stdout.decode())
            if peak is not None:
                self.assertLess(peak, 128 << 20, "%s held %d bytes at its peak" % (arguments[0], peak))

    def test_inspect_decodes_no_more_than_the_header_states(self):
        stated_100 = PACKED_MAGIC + (100).to_bytes(4, "little")
        cases = [
            ("longer.bin", stated_100 + zlib.compress(b"x" * 1000),
             "the stream holds more than the 100 bytes its header states"),
            # 64 MiB of zeros from a stream of 64 KiB: stopped at once, not decoded whole.
            ("bomb.bin", stated_100 + zlib.compress(bytes(64 << 20), 9),
             "the stream holds more than the 100 bytes its header states"),
            ("claims.bin", PACKED_MAGIC + (0xFFFFFFFF).to_bytes(4, "little") + zlib.compress(b"y" * 20),
             "its header states 4294967295 bytes, more than a stream of 11 bytes can hold"),
            ("cut.bin", PACKED_MAGIC + (100000).to_bytes(4, "little") + zlib.compress(b"z" * 100000)[:-20],
             "the stream ends after"),
        ]
        for name, content, damage in cases:
            result, peak = self.run_measured("inspect", MORVANE.host(self.local(name, content)))
            self.assertEqual(result.returncode, 1, name)
            self.assertIn("stream damaged: " + damage, result.stdout.decode(), name)
            if peak is not None:
                self.assertLess(peak, 128 << 20, name)

    def run_measured(self, *arguments):
        """The command's result and, natively, the peak of its resident memory in bytes."""
        if MORVANE.win32:
            return MORVANE.run(*arguments), None
        probe = ("import resource, subprocess, sys\n"
                 "result = subprocess.run(sys.argv[1:], capture_output=True)\n"
                 "sys.stderr.buffer.write(result.stderr)\n"
                 "sys.stdout.buffer.write(result.stdout)\n"
                 "sys.stderr.write('peak %d' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                 "sys.exit(result.returncode)\n")
        result = subprocess.run([sys.executable, "-c", probe] + MORVANE.command + list(arguments),
                                capture_output=True, timeout=300)
        stderr = result.stderr.decode()
        peak = int(stderr[stderr.rindex("peak ") + 5:]) * 1024
        return result, peak

    def test_verify_lists_orphans_and_damage(self):
        self.put(b"healthy " * 500, "good.txt")
        self.assertEqual(MORVANE.run("verify", MORVANE.host(self.backing)).returncode, 0)
        # What a power loss leaves: a new copy that never reached its name, a working copy.
        with open(os.path.join(self.backing, "TMP4242"), "wb") as orphan:
            content = b"recover me " * 100
            orphan.write(PACKED_MAGIC + len(content).to_bytes(4, "little") + zlib.compress(content))
        with open(os.path.join(self.backing, "TMP77"), "wb") as orphan:
            orphan.write(b"a working copy")
        with open(os.path.join(self.backing, "broken.txt"), "wb") as broken:
            broken.write(PACKED_MAGIC + b"\x10\x00\x00\x00garbage")
        # What a killed put leaves beside the file it was replacing; a name
        # that only looks like it is a file like any other.
        os.mkdir(os.path.join(self.backing, "docs"))
        for name in ("morvane-put-3.tmp", "morvane-put-notes.tmp"):
            with open(os.path.join(self.backing, "docs", name), "wb") as put:
                put.write(b"half a put")
        # What a killed mount leaves of a file unlinked while open.
        with open(os.path.join(self.backing, "docs", ".fuse_hidden0000001a00000002"), "wb") as unlinked:
            unlinked.write(b"unlinked")
        result = MORVANE.run("verify", MORVANE.host(self.backing))
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 1)
        self.assertIn("orphan \\TMP4242: a packed new copy, packed", out)
        self.assertIn("orphan \\TMP77: a plain working copy, plain, 14 bytes", out)
        self.assertIn("orphan /docs/morvane-put-3.tmp: the new content of a put that did not end, plain, 10 bytes", out)
        self.assertNotIn("morvane-put-notes", out)
        self.assertIn("orphan /docs/.fuse_hidden0000001a00000002: a file unlinked while open, which the mount ended "
                      "before closing, plain, 8 bytes", out)
        self.assertIn("broken.txt: damaged", result.stderr.decode())
        self.assertIn("7 files, 2 packed, 1 damaged, 4 orphan temporary files", out)
        # The hint works: the orphan's content comes back through the filter.
        self.assertEqual(MORVANE.run("cat", MORVANE.host(self.backing), "/TMP4242").stdout, content)

    def test_settings_show_set_and_refuse(self):
        self.assertIn("ENABLE 1\nLEVEL  9", self.run_ok("settings").replace("\r", ""))
        self.run_ok("settings", "--enable", "0", "--level", "3")
        self.assertIn("ENABLE 0\nLEVEL  3", self.run_ok("settings").replace("\r", ""))
        self.run_ok("settings", "--level", "1")
        self.assertIn("ENABLE 0\nLEVEL  1", self.run_ok("settings").replace("\r", ""))
        for refused in (["--level", "0"], ["--level", "10"], ["--enable", "2"], ["--level", "x"]):
            result = MORVANE.run("settings", *refused)
            self.assertEqual(result.returncode, 2, refused)
        self.assertIn("ENABLE 0\nLEVEL  1", self.run_ok("settings").replace("\r", ""))
        MORVANE.set_settings(self.registry, None, None)
        result = MORVANE.run("settings", "--enable", "1")
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing", result.stderr.decode())

    def test_without_a_home_the_settings_are_where_the_password_database_says(self):
        # As for a mount that fstab starts at boot, with no HOME set.
        if MORVANE.win32:
            self.skipTest("the Win32 build keeps its settings in the registry")
        expected = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".config", "morvane", "registry.reg")
        if os.path.exists(expected):
            self.skipTest(expected + " exists")
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("HOME", "XDG_CONFIG_HOME", "MORVANE_REGISTRY")}
        result = subprocess.run(MORVANE.command + ["settings"], env=environment, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing from the registry file " + expected, result.stderr.decode())

    def test_a_mount_without_settings_says_it_stores_plain(self):
        skip_without_a_mount(self)
        MORVANE.set_settings(self.registry, None, None)
        mountpoint = os.path.join(self.root, "mnt")
        mount = start_mount(MORVANE.command, self.backing, mountpoint, subprocess.DEVNULL)
        with open(os.path.join(mountpoint, "file.txt"), "wb") as out:
            out.write(b"text " * 1000)
        subprocess.run(["fusermount3", "-u", mountpoint], check=True)
        self.assertEqual(mount.wait(timeout=60), 0)
        said = mount.stderr.read().decode()
        mount.stderr.close()
        self.assertIn("no settings key in the registry file " + self.registry, said)
        self.assertIn("stored plain", said)
        self.assertFalse(is_packed(os.path.join(self.backing, "file.txt")))

    def test_a_mount_says_how_many_orphans_the_card_holds(self):
        skip_without_a_mount(self)
        for name in ("TMP1", "TMP22", "TMPX"):
            with open(os.path.join(self.backing, name), "wb") as out:
                out.write(b"left by a pulled card")
        mountpoint = os.path.join(self.root, "mnt")
        mount = start_mount(MORVANE.command, self.backing, mountpoint, subprocess.DEVNULL)
        subprocess.run(["fusermount3", "-u", mountpoint], check=True)
        self.assertEqual(mount.wait(timeout=60), 0)
        said = mount.stderr.read().decode()
        mount.stderr.close()
        self.assertIn("the card holds 2 orphan temporary files in its root", said)
        self.assertIn("morvane verify --repair " + os.path.realpath(self.backing), said)

    def test_settings_set_at_the_same_time_stay_a_pair(self):
        pairs = [("0", "6"), ("1", "3")] * 8
        runs = [subprocess.Popen(MORVANE.command + ["settings", "--enable", enable, "--level", level],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) for enable, level in pairs]
        for run in runs:
            out, err = run.communicate(timeout=300)
            self.assertEqual(run.returncode, 0, err.decode(errors="replace"))
        shown = self.run_ok("settings").replace("\r", "")
        self.assertTrue("ENABLE 0\nLEVEL  6" in shown or "ENABLE 1\nLEVEL  3" in shown, shown)

    def test_failures_name_the_file_and_exit_nonzero(self):
        backing = MORVANE.host(self.backing)
        cases = [
            (["get", backing, "/absent.txt", MORVANE.host(os.path.join(self.root, "x"))], "/absent.txt"),
            (["cat", backing, "nothing/here"], "nothing/here"),
            (["rm", backing, "gone"], "gone"),
            (["put", backing, MORVANE.host(os.path.join(self.root, "no-such-local")), "a"], "no-such-local"),
            (["ls", MORVANE.host(os.path.join(self.root, "no-such-volume"))], "no-such-volume"),
            (["inspect", MORVANE.host(os.path.join(self.root, "no-such-file"))], "no-such-file"),
        ]
        for arguments, named in cases:
            result = MORVANE.run(*arguments)
            self.assertEqual(result.returncode, 1, arguments)
            self.assertIn(named, result.stderr.decode(), arguments)
        self.assertFalse(os.path.exists(os.path.join(self.root, "x")), "a failed get leaves no file")

    def test_inspect_opens_only_regular_files(self):
        # A FIFO would wait for a writer that never comes.
        cases = [(self.backing, "is a directory")]
        if not MORVANE.win32:
            fifo = os.path.join(self.root, "fifo")
            os.mkfifo(fifo)
            cases.append((fifo, "is not a regular file"))
        for path, said in cases:
            result = MORVANE.run("inspect", MORVANE.host(path))
            self.assertEqual(result.returncode, 1, path)
            self.assertIn(said, result.stderr.decode(), path)

    def test_a_failed_get_leaves_the_local_file_as_it_was(self):
        self.put(b"the volume's copy\n" * 100, "notes.txt")
        notes = self.local("notes.txt", b"precious local notes\n")
        os.chmod(notes, 0o640)
        backing = MORVANE.host(self.backing)
        for missing in ("/missing.txt", "/no/such/dir/file", "/"):
            result = MORVANE.run("get", backing, missing, MORVANE.host(notes))
            self.assertEqual(result.returncode, 1, missing)
            with open(notes, "rb") as kept:
                self.assertEqual(kept.read(), b"precious local notes\n", missing)
        self.assertEqual(sorted(os.listdir(self.root)), ["backing", "notes.txt", "registry.reg", "source"],
                         "no temporary file is left beside it")
        # A get that succeeds replaces it whole, keeping its permissions.
        self.run_ok("get", backing, "/notes.txt", MORVANE.host(notes))
        with open(notes, "rb") as replaced:
            self.assertEqual(replaced.read(), b"the volume's copy\n" * 100)
        if not MORVANE.win32:
            self.assertEqual(os.stat(notes).st_mode & 0o777, 0o640)

    def test_get_through_a_symbolic_link_writes_its_target(self):
        if MORVANE.win32:
            self.skipTest("host symbolic links are Linux's")
        self.put(b"fresh\n", "notes.txt")
        target = self.local("target.txt", b"old\n")
        link = os.path.join(self.root, "link.txt")
        os.symlink("target.txt", link)
        self.run_ok("get", self.backing, "/notes.txt", link)
        self.assertTrue(os.path.islink(link))
        with open(target, "rb") as written:
            self.assertEqual(written.read(), b"fresh\n")

    def test_help_for_every_subcommand(self):
        for subcommand in ("ls", "cat", "put", "get", "rm", "df", "inspect", "du", "verify", "pack", "unpack",
                           "settings"):
            result = MORVANE.run(subcommand, "--help")
            self.assertEqual(result.returncode, 0, subcommand)
            self.assertIn("Usage", result.stdout.decode(), subcommand)
        self.assertEqual(MORVANE.run("no-such-subcommand").returncode, 2)

    def test_hostile_names_stay_inside_the_volume(self):
        source = MORVANE.host(self.local("payload", b"payload"))
        inside = os.path.join(self.root, "inside")
        os.mkdir(inside)
        backing = MORVANE.host(inside)
        # What a name that got out would overwrite or delete.
        decoy = self.local("escaped", b"outside the volume")
        outside = sorted(os.listdir(self.root))
        hostile = ["../escaped", "/../escaped", "..\\escaped", "\\..\\..\\escaped", "a/../../escaped",
                   "C:\\escaped", "C:escaped", "\\\\server\\share\\escaped", "sub\\..\\..\\escaped",
                   MORVANE.host(decoy)]
        for name in hostile:
            MORVANE.run("put", backing, source, name)
            MORVANE.run("rm", backing, name)
            self.assertEqual(sorted(os.listdir(self.root)), outside, name)
            with open(decoy, "rb") as untouched:
                self.assertEqual(untouched.read(), b"outside the volume", name)
        # Whatever the volume accepted, it holds inside its root.
        for directory, _, files in os.walk(inside):
            self.assertTrue(os.path.realpath(directory).startswith(os.path.realpath(inside)))


class RepairTest(VolumeFixture):
    """verify --repair on a card as a pulled one leaves it: each kind of
    orphan, what becomes of it, and a card that is clean afterwards."""

    def write(self, name, raw, times_of=None, read_only=False):
        """A file of the backing directory, with another's times if asked."""
        path = os.path.join(self.backing, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(raw)
        if times_of is not None:
            stat = os.stat(os.path.join(self.backing, times_of))
            os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        if read_only:
            os.chmod(path, 0o444)
        return path

    def read(self, name):
        with open(os.path.join(self.backing, *name.split("/")), "rb") as stored:
            return stored.read()

    def found(self):
        return {leaf: self.read("FOUND.000/" + leaf) for leaf in os.listdir(os.path.join(self.backing, "FOUND.000"))}

    def repair(self, expected_status=0):
        result = MORVANE.run("verify", "--repair", MORVANE.host(self.backing))
        self.assertEqual(result.returncode, expected_status, result.stdout.decode() + result.stderr.decode())
        return result.stdout.decode()

    def test_each_kind_of_orphan(self):
        stored = b"the stored file's content, packed\n" * 300
        self.put(stored, "a.txt")
        self.put(b"readonly " * 200, "ro.txt")
        os.chmod(os.path.join(self.backing, "ro.txt"), 0o444)
        looks_packed = PACKED_MAGIC + b"but is a plain content, longer than a header\n" * 20
        self.put(looks_packed, "looks.dat")
        source = b"a plain file a close was packing\n" * 400
        self.write("docs/source.txt", source)
        changed = b"changes that never reached their name\n" * 50
        new_copy = packed(b"a new copy that never reached its name\n" * 80)
        # (orphan, its bytes, whose times it carries, read-only, what becomes of it)
        cases = [
            ("TMP11", stored, "a.txt", False, "removed"),                      # made for reading
            ("TMP12", b"readonly " * 200, "ro.txt", True, "removed"),          # the same, read-only
            ("TMP13", stored, None, False, "kept"),                            # the content, but not the times
            ("TMP14", changed, None, False, "kept"),                           # changed
            ("TMP15", new_copy, None, False, "kept"),                          # a whole new copy
            ("TMP16", packed(source)[:60], None, False, "removed"),            # cut short, its source whole
            ("TMP17", packed(os.urandom(5000))[:60], None, False, "kept"),     # cut short, no source
            ("TMP18", b"", None, False, "removed"),                            # empty
            ("TMP19", packed(b"x" * 100)[:6], None, False, "removed"),         # cut before its first byte
            ("TMP20", packed(b""), None, False, "kept"),                       # whole: a file was emptied
            ("TMP21", looks_packed, "looks.dat", False, "removed"),            # read as packed, but a copy
            ("docs/morvane-put-2.tmp", b"half a put", None, False, "kept"),
            ("docs/.fuse_hidden0000001a00000002", b"deleted while open", None, False, "removed"),
        ]
        for name, raw, times_of, read_only, _ in cases:
            self.write(name, raw, times_of, read_only)
        before_stored = {name: self.read(name) for name in ("a.txt", "ro.txt", "looks.dat", "docs/source.txt")}

        out = self.repair(expected_status=1)  # TMP17 is kept, but damaged
        for name, raw, _, _, action in cases:
            shown = ("\\" if name.startswith("TMP") else "/") + name
            self.assertIn("%s %s" % (action, shown), out, name)
            self.assertFalse(os.path.exists(os.path.join(self.backing, *name.split("/"))), name)
        self.assertIn("removed \\TMP11: a plain working copy, plain, %d bytes; the same content, times and "
                      "attributes as /a.txt: a copy made for reading" % len(stored), out)
        self.assertIn("removed \\TMP16: a packed new copy", out)
        self.assertIn("is the start of /docs/source.txt", out)
        self.assertIn("repair: 7 removed, 6 kept in /FOUND.000, 1 damaged", out)
        # Kept whole and as they lay, packed or not, in the order found.
        kept = [raw for _, raw, _, _, action in cases if action == "kept"]
        self.assertEqual(sorted(self.found().values()), sorted(kept))
        self.assertEqual(self.found()["FILE0000.CHK"], new_copy)
        self.assertEqual(self.found()["FILE0001.CHK"], packed(b""))
        for name, raw in before_stored.items():
            self.assertEqual(self.read(name), raw, name)
        # What the filter gives of a kept new copy is its content.
        self.assertEqual(MORVANE.run("cat", MORVANE.host(self.backing), "/FOUND.000/FILE0000.CHK").stdout,
                         zlib.decompress(new_copy[6:]))
        self.assertEqual(sorted(os.listdir(self.backing)), ["FOUND.000", "a.txt", "docs", "looks.dat", "ro.txt"])

        # A second repair finds nothing to do; the damaged copy stays the user's.
        out = self.repair(expected_status=1)
        self.assertIn("repair: 0 removed, 0 kept in /FOUND.000, 1 damaged", out)
        os.remove(os.path.join(self.backing, "FOUND.000", "FILE0005.CHK"))
        self.assertIn("repair: 0 removed, 0 kept in /FOUND.000, 0 damaged", self.repair())

    def test_a_working_copy_beside_the_new_copy_it_was_packed_into(self):
        # A kill between a close's delete and its move: the name is gone, its
        # content is whole in the new copy and in the working copy it was
        # packed from, which carries the same times. One copy is kept.
        content = b"the only copy of a file's new content\n" * 100
        self.write("TMP21", packed(content))
        self.write("TMP22", content, times_of="TMP21")
        out = self.repair()
        self.assertIn("kept \\TMP21 as /FOUND.000/FILE0000.CHK", out)
        self.assertIn("removed \\TMP22", out)
        self.assertIn("as /FOUND.000/FILE0000.CHK: a copy made for reading", out)
        self.assertEqual(self.found(), {"FILE0000.CHK": packed(content)})

    def test_a_kept_orphan_names_its_file_and_how_to_put_it_back(self):
        self.put(b"the old content\n" * 100, "notes.txt")
        self.put(b"another file\n" * 100, "other.txt")
        os.utime(os.path.join(self.backing, "other.txt"), (1000000000, 1000000000))
        # FOUND.000 holds what an earlier repair kept: the numbering goes on.
        self.write("FOUND.000/FILE0000.CHK", b"kept before")
        changed = b"changed, never closed\n" * 100
        self.write("TMP31", changed, times_of="notes.txt")
        out = self.repair()
        self.assertIn("kept \\TMP31 as /FOUND.000/FILE0001.CHK", out)
        self.assertIn("most likely /notes.txt's, whose times it carries", out)
        command = [line.strip() for line in out.splitlines() if "put it back with:" in line][0]
        command = command[len("put it back with: "):]
        # The commands as printed, run in a scratch folder.
        for words in command.split(" && "):
            words = words.split()
            self.assertEqual(words[0], "morvane")
            subprocess.run(MORVANE.command + words[1:], check=True, cwd=self.root, capture_output=True)
        self.assertEqual(unpacked_content(os.path.join(self.backing, "notes.txt")), changed)

    def test_json_report(self):
        self.put(b"content " * 100, "a.txt")
        self.write("TMP41", b"changed")
        listed = json.loads(MORVANE.run("verify", "--json", MORVANE.host(self.backing)).stdout.decode())
        self.assertEqual(listed["orphans"][0]["name"], "\\TMP41")
        self.assertEqual(listed["orphans"][0]["kind"], "a plain working copy")
        self.assertFalse(listed["repaired"])
        self.assertFalse(listed["clean"])
        result = MORVANE.run("verify", "--repair", "--json", MORVANE.host(self.backing))
        repaired = json.loads(result.stdout.decode())
        self.assertEqual(result.returncode, 0)
        self.assertEqual(repaired["orphans"][0]["action"], "kept")
        self.assertEqual(repaired["orphans"][0]["keptAs"], "/FOUND.000/FILE0000.CHK")
        self.assertEqual((repaired["removed"], repaired["kept"], repaired["damagedCount"], repaired["clean"]),
                         (0, 1, 0, True))
        self.assertEqual(repaired["files"], 2)


def packed(content):
    """A packed file's bytes, made with zlib itself."""
    return PACKED_MAGIC + len(content).to_bytes(4, "little") + zlib.compress(content)


class FullVolumeTest(VolumeFixture):
    """A put that cannot finish on a small tmpfs leaves the file it was to
    replace as it was."""

    def setUp(self):
        if MORVANE.win32 or os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs Linux and root")
        super().setUp()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.backing], check=True)
        self.addCleanup(subprocess.run, ["umount", self.backing], check=True)

    def test_a_put_that_fills_the_volume_keeps_the_old_file(self):
        old = os.urandom(1200 * 1024)
        self.put(old, "data.bin")
        # More than one of the command's 1 MiB writes still fits: the put has begun when the volume fills.
        with open(os.path.join(self.backing, "filler"), "wb") as filler:
            filler.write(os.urandom(512 << 10))
        before = sorted(os.listdir(self.backing))

        # Text: a prefix of it, packed, would fit in the space left.
        big = self.local("big.bin", b"".join(b"line %d of the new content\n" % i for i in range(300000)))
        result = MORVANE.run("put", self.backing, big, "data.bin")
        self.assertEqual(result.returncode, 1)
        self.assertIn("data.bin: the volume is full", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.backing)), before)
        self.assertEqual(unpacked_content(os.path.join(self.backing, "data.bin")), old)
        self.assertEqual(MORVANE.run("verify", self.backing).returncode, 0)


class MountedVolumeTest(VolumeFixture):
    """The command beside a live mount of the same backing directory, with a
    packed file held open through the mount (so its working copy lies in the
    root). Only the mount may work on the volume; verify checks it read only."""

    def setUp(self):
        skip_without_a_mount(self)
        super().setUp()
        self.mountpoint = os.path.join(self.root, "mnt")
        self.content = b"kept open through the mount\n" * 400
        self.mount = start_mount(MORVANE.command, self.backing, self.mountpoint, subprocess.DEVNULL)
        self.addCleanup(self.unmount)
        with open(os.path.join(self.mountpoint, "kept.txt"), "wb") as out:
            out.write(self.content)
        # close(2) does not wait for the packing, nor for the release that
        # starts it: an open sent before the release would share the still
        # open plain file instead of unpacking a working copy.
        stored = os.path.join(self.backing, "kept.txt")

        def packed_yet():
            # Between the replacement's delete and its move the name is absent.
            try:
                return is_packed(stored)
            except FileNotFoundError:
                return False

        deadline = time.monotonic() + 30
        while not packed_yet():
            self.assertLess(time.monotonic(), deadline, "kept.txt was not packed")
            time.sleep(0.02)
        self.kept = open(os.path.join(self.mountpoint, "kept.txt"), "r+b")
        self.addCleanup(self.kept.close)

    def unmount(self):
        subprocess.run(["fusermount3", "-u", "-q", self.mountpoint], capture_output=True)
        self.mount.wait(timeout=60)
        self.mount.stderr.close()

    def test_the_command_refuses_a_mounted_volume(self):
        working_copies = [name for name in os.listdir(self.backing) if name.startswith("TMP")]
        self.assertEqual(len(working_copies), 1, os.listdir(self.backing))
        source = self.local("source", b"new content")
        refused = [
            ["ls", self.backing],
            ["cat", self.backing, "kept.txt"],
            ["get", self.backing, "kept.txt", os.path.join(self.root, "copy")],
            ["put", self.backing, source, "kept.txt"],
            ["rm", self.backing, "/" + working_copies[0]],
            ["rm", self.backing, "kept.txt"],
            ["df", self.backing],
            ["verify", "--repair", self.backing],
            ["pack", self.backing],
            ["unpack", self.backing],
            ["mount", "-f", self.backing, os.path.join(self.root, "second")],
        ]
        os.mkdir(os.path.join(self.root, "second"))
        for arguments in refused:
            result = subprocess.run(MORVANE.command + arguments, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 1, arguments)
            self.assertIn("in use by a mount", result.stderr.decode(), arguments)
        self.assertFalse(os.path.ismount(os.path.join(self.root, "second")))

        # The open file's content survives all that, and reaches its name on close.
        self.kept.seek(0)
        self.assertEqual(self.kept.read(), self.content)
        self.kept.close()
        self.unmount()
        self.assertEqual(unpacked_content(os.path.join(self.backing, "kept.txt")), self.content)
        # The mount's hold ended with it.
        self.assertEqual(MORVANE.run("cat", self.backing, "kept.txt").stdout, self.content)

    def test_verify_checks_a_mounted_volume_read_only(self):
        result = MORVANE.run("verify", self.backing)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out + result.stderr.decode())
        self.assertIn("in use by a mount or another morvane command: checked read only; "
                      "its TMP files belong to open files", out)
        self.assertIn("open file's \\TMP", out)
        self.assertNotIn("orphan", out.replace("temporary files of open files", ""))
        self.assertNotIn("recover", out)
        self.assertIn("1 temporary files of open files", out)


def main():
    global MORVANE
    MORVANE = Morvane.from_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
