"""pack, unpack and the tree commands (inspect -r, put -r, get -r, the
--json documents), run as a user runs them; every stored file is read back
with Python's own zlib. Over a plain backing directory in both builds, and,
natively as root with the exFAT tools, over an exFAT image on a loop device,
judged by fsck.exfat:

    convert_test.py [--win32] COMMAND..."""

import json
import os
import random
import shutil
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mount"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from morvane_testing import PACKED_MAGIC, Morvane, is_packed, make_tree, unpacked_content  # noqa: E402
from mount_fixtures import ExfatImage, skip_unless_testable  # noqa: E402
import command_test  # noqa: E402

MORVANE = None
MAGIC_FILE = "docs/magic.dat"
MAGIC_CONTENT = PACKED_MAGIC + b"\x10\x00\x00\x00 content that begins with the packed magic"


def read(path):
    with open(path, "rb") as stored:
        return stored.read()


def stored_content(path):
    return unpacked_content(path) if is_packed(path) else read(path)


def tree_on_disk(root):
    """Every file below root, by its name with slashes."""
    found = {}
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, root).replace(os.sep, "/")] = path
    return found


class Fixture(command_test.VolumeFixture):
    """A backing directory holding make_tree's files plain (and one whose
    content begins with the packed magic, which only a close can store),
    with compression off in a registry file of the test's own."""

    def setUp(self):
        super().setUp()
        self.attach()
        self.files = make_tree(self.backing)
        # Written to the card directly, it is no packed file at all but damage;
        # MAGIC_FILE, stored by a close, is such content as it should be.
        os.remove(self.path("looks-packed.dat"))
        del self.files["looks-packed.dat"]
        self.put(MAGIC_CONTENT, MAGIC_FILE)
        self.files[MAGIC_FILE] = MAGIC_CONTENT
        MORVANE.set_settings(self.registry, 0, 9)
        # exfat-fuse keeps no read-only bit: there the file shows none from the start.
        self.readonly = os.stat(self.path("readonly.txt")).st_mode & 0o222 == 0
        for name in self.files:
            if name != MAGIC_FILE:
                os.utime(self.path(name), (1600000000, 1600000000 + len(name)))

    def attach(self):
        pass

    def host(self, path):
        return MORVANE.host(path)

    def path(self, name):
        return os.path.join(self.backing, *name.split("/"))

    def on_volume(self, command, *arguments):
        """The command's output, run on the backing directory; it must succeed."""
        return self.run_ok(command, self.host(self.backing), *arguments)

    def run_json(self, *arguments):
        return json.loads(self.on_volume(*arguments))

    def assert_tree(self, packed):
        """Every file holds its content, in the form asked for (the magic
        file packed whatever), with its time and its read-only bit."""
        self.assertEqual(sorted(tree_on_disk(self.backing)), sorted(self.files))
        for name, content in self.files.items():
            path = self.path(name)
            self.assertEqual(stored_content(path), content, name)
            self.assertEqual(is_packed(path), packed or name == MAGIC_FILE, name)
            if name != MAGIC_FILE:
                self.assertEqual(int(os.stat(path).st_mtime), 1600000000 + len(name), name)
        if self.readonly:
            self.assertEqual(os.stat(self.path("readonly.txt")).st_mode & 0o222, 0, "readonly.txt stays read-only")


class ConvertTest(Fixture):
    def test_pack_then_unpack_keep_every_file_and_its_time(self):
        registry_before = read(self.registry)
        report = self.run_json("pack", "--json")
        self.assertEqual(report["command"], "pack")
        self.assertEqual(report["files"], len(self.files) - 1)
        self.assertEqual(report["already"], 1)
        self.assertEqual(report["failed"], [])
        self.assertEqual(report["bytes_before"], sum(len(c) for n, c in self.files.items() if n != MAGIC_FILE))
        self.assertEqual(report["bytes_after"], sum(os.path.getsize(self.path(n)) for n in self.files
                                                    if n != MAGIC_FILE))
        self.assert_tree(packed=True)
        # The command's settings were its own: the store others read is as it was.
        self.assertEqual(read(self.registry), registry_before)

        out = self.on_volume("unpack")
        self.assertIn("/%s: kept packed (level 0): its content begins with the packed magic" % MAGIC_FILE, out)
        self.assert_tree(packed=False)
        # Level 0: the stream holds stored blocks (a zlib header of 0x78 0x01).
        with open(self.path(MAGIC_FILE), "rb") as stored:
            self.assertEqual(stored.read(8)[6:], b"\x78\x01")
        self.assertIn("unpacked %d files" % (len(self.files) - 1), out)
        self.assertIn("1 kept packed, 0 failed", out)

    def test_pack_at_a_level_leaves_packed_files_alone_unless_forced(self):
        text = self.path("readme.txt")
        self.on_volume("pack", "--level", "1", "/readme.txt")
        fast = os.path.getsize(text)
        self.assertEqual(zlib.decompress(read(text)[6:]), self.files["readme.txt"])
        self.assertIn("0 files", self.on_volume("pack", "--level", "9", "/readme.txt"))
        self.assertEqual(os.path.getsize(text), fast)
        self.on_volume("pack", "--force", "--level", "9", "/readme.txt")
        self.assertLess(os.path.getsize(text), fast)
        self.assertEqual(unpacked_content(text), self.files["readme.txt"])
        for level in ("0", "10", "x"):
            refused = MORVANE.run("pack", "--level", level, self.host(self.backing))
            self.assertEqual(refused.returncode, 2, (level, refused.stderr))

    def test_paths_choose_files_and_r_descends(self):
        self.on_volume("pack", "/docs")
        self.assertTrue(is_packed(self.path("docs/notes.md")))
        self.assertFalse(is_packed(self.path("docs/deep/er/leaf.txt")))
        self.assertFalse(is_packed(self.path("readme.txt")))
        self.on_volume("pack", "-r", "/docs", "/one")
        self.assertTrue(is_packed(self.path("docs/deep/er/leaf.txt")))
        self.assertTrue(is_packed(self.path("one")))
        self.assertFalse(is_packed(self.path("readme.txt")))
        result = MORVANE.run("pack", self.host(self.backing), "/no-such-file")
        self.assertEqual(result.returncode, 1)
        self.assertIn("/no-such-file", result.stderr.decode())

    def test_leftovers_of_other_work_are_not_files_of_the_volume(self):
        leftovers = {"TMP4242": b"an orphan working copy", "docs/morvane-put-3.tmp": b"half a put"}
        for name, content in leftovers.items():
            with open(self.path(name), "wb") as out:
                out.write(content)
        self.on_volume("pack")
        for name, content in leftovers.items():
            self.assertEqual(read(self.path(name)), content, name)

    def test_inspect_sums_a_tree(self):
        self.on_volume("pack", "/docs")
        paths = tree_on_disk(self.backing)
        stored = sum(os.path.getsize(path) for path in paths.values())
        unpacked = sum(len(content) for content in self.files.values())
        packed = sum(1 for path in paths.values() if is_packed(path))
        result = MORVANE.run("inspect", "--json", "-r", "-v", self.host(self.backing))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        tree = report["trees"][0]
        self.assertEqual((tree["files"], tree["packed"], tree["plain"], tree["damaged"]),
                         (len(paths), packed, len(paths) - packed, 0))
        self.assertEqual((tree["stored_bytes"], tree["unpacked_bytes"]), (stored, unpacked))
        self.assertAlmostEqual(tree["ratio"], stored / unpacked, places=5)
        self.assertEqual(len(report["files"]), len(paths))
        text = MORVANE.run("du", "-r", self.host(self.backing)).stdout.decode()
        self.assertIn("%d files (%d packed, %d plain), stored %d" % (len(paths), packed, len(paths) - packed, stored),
                      text)
        self.assertEqual(len(text.splitlines()), 1, "per file only with -v")
        # Damage in the tree makes it fail, and is counted.
        with open(self.path("docs/broken.bin"), "wb") as broken:
            broken.write(PACKED_MAGIC + b"\x10\x00\x00\x00garbage")
        result = MORVANE.run("inspect", "-r", self.host(self.backing))
        self.assertEqual(result.returncode, 1)
        self.assertIn(", 1 damaged)", result.stdout.decode())

    def test_ls_and_df_in_json(self):
        self.on_volume("pack", "/readme.txt")
        listing = {entry["path"]: entry for entry in self.run_json("ls", "--json")}
        readme = listing["/readme.txt"]
        self.assertEqual((readme["packed"], readme["size"], readme["stored_size"]),
                         (True, len(self.files["readme.txt"]), os.path.getsize(self.path("readme.txt"))))
        self.assertTrue(listing["/docs"]["directory"])
        self.assertTrue(listing["/readonly.txt"]["read_only"])
        space = self.run_json("df", "--json")
        self.assertEqual(space["used"], space["size"] - space["free"])
        self.assertGreater(space["cluster"], 0)

    def test_put_and_get_carry_trees(self):
        MORVANE.set_settings(self.registry, 1, 6)
        source = os.path.join(self.root, "tree")
        shutil.copytree(os.path.join(self.backing, "docs"), source)
        os.remove(os.path.join(source, "magic.dat"))
        report = self.run_json("put", "-r", "--json", self.host(source), "/copy")
        sent = {name: read(path) for name, path in tree_on_disk(source).items()}
        self.assertEqual(report["files"], len(sent))
        self.assertEqual(report["bytes_before"], sum(len(content) for content in sent.values()))
        for name, content in sent.items():
            self.assertEqual(unpacked_content(self.path("copy/" + name)), content, name)
        back = os.path.join(self.root, "back")
        report = self.run_json("get", "-r", "--json", "/copy", self.host(back))
        self.assertEqual(report["bytes_after"], report["bytes_before"] and sum(len(c) for c in sent.values()))
        self.assertEqual({name: read(path) for name, path in tree_on_disk(back).items()}, sent)
        for command, where in (("put", self.host(source)), ("get", "/copy")):
            result = MORVANE.run(command, self.host(self.backing), where, self.host(os.path.join(self.root, "x")))
            self.assertEqual(result.returncode, 1, command)
            self.assertIn("is a directory (use -r", result.stderr.decode(), command)


class ExfatFixture(Fixture):
    """The same over an exFAT image of `image_size` bytes on a loop device."""

    image_size = 64 << 20

    def attach(self):
        skip_unless_testable(self, MORVANE.win32, exfat=True)
        self.image = ExfatImage(os.path.join(self.root, "card.img"), self.backing, self.image_size)
        self.addCleanup(self.image.release)

    def assert_clean(self):
        self.image.unmount()
        fsck = self.image.fsck()
        self.assertEqual(fsck.returncode, 0, fsck.stdout.decode() + fsck.stderr.decode())
        self.image.attach()


class ExfatConvertTest(ExfatFixture):
    def test_a_card_of_hundreds_of_files_packs_and_unpacks_whole(self):
        generator = random.Random(11)
        for i in range(300):
            kind = i % 5
            name = "bulk/%02d/%s/f%03d" % (i % 7, "deep/er" if i % 3 == 0 else "flat", i)
            if kind == 0:
                content = b"".join(b"%d: text that compresses\n" % j for j in range(generator.randrange(1, 3000)))
            elif kind == 1:
                content = bytes(generator.getrandbits(8) for _ in range(generator.randrange(1, 20000)))
            elif kind == 2:
                content = zlib.compress(b"an image, already compressed " * generator.randrange(1, 2000))
            elif kind == 3:
                content = b""
            else:
                content = read(sys.executable)[:generator.randrange(1, 200000)]
            self.files[name] = content
            path = self.path(name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
            os.utime(path, (1600000000, 1600000000 + len(name)))
        self.on_volume("pack")
        self.assert_tree(packed=True)
        self.assert_clean()
        self.on_volume("unpack")
        self.assert_tree(packed=False)
        self.assert_clean()


class ExfatFullCardTest(ExfatFixture):
    """A card too small for what its packed files hold unpacked."""

    image_size = 8 << 20

    def test_unpack_on_a_card_too_small_stops_and_loses_nothing(self):
        # Packed here by Python's zlib: the card could not hold them plain.
        for i in range(6):
            name = "zeros%d.bin" % i
            self.files[name] = bytes(2 << 20)
            with open(self.path(name), "wb") as out:
                out.write(PACKED_MAGIC + (2 << 20).to_bytes(4, "little") + zlib.compress(self.files[name]))
        self.on_volume("pack")
        before = {name: read(path) for name, path in tree_on_disk(self.backing).items()}
        result = MORVANE.run("unpack", self.host(self.backing))
        self.assertEqual(result.returncode, 1)
        self.assertIn("the volume is full", result.stderr.decode())
        self.assertIn("nothing was changed", result.stderr.decode())
        self.assertEqual({name: read(path) for name, path in tree_on_disk(self.backing).items()},
                         before)
        # Unpacking what fits goes on, file by file.
        self.on_volume("unpack", "/readme.txt", "/zeros0.bin")
        self.assertFalse(is_packed(self.path("zeros0.bin")))
        self.assertEqual(stored_content(self.path("zeros0.bin")), self.files["zeros0.bin"])
        self.assert_clean()


def main():
    global MORVANE
    MORVANE = command_test.MORVANE = Morvane.from_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
