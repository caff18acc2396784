"""The installed tree, as `cmake --install` lays it out under a staging root
(DESTDIR, prefix /usr), and the installed command run from there, with
nothing pointing back into the build:

    installed_tree_test.py CMAKE BUILD_DIR VERSION"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import unpacked_content  # noqa: E402

CMAKE, BUILD, VERSION = sys.argv[1:4]


def install(root):
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root),
                   check=True, capture_output=True, timeout=300)


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="morvane-install-")
        cls.stage = os.path.join(cls.scratch.name, "stage")
        install(cls.stage)
        cls.usr = os.path.join(cls.stage, "usr")
        cls.command = os.path.join(cls.usr, "bin", "morvane")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="morvane-installed-")
        self.backing = os.path.join(self.work.name, "backing")
        os.mkdir(self.backing)
        # The filter's settings as the installed install file seeds them.
        self.registry = os.path.join(self.work.name, "registry.reg")
        with open(os.path.join(self.usr, "share", "morvane", "morvane.reg"), "rb") as seed:
            with open(self.registry, "wb") as out:
                out.write(seed.read())

    def tearDown(self):
        self.work.cleanup()

    def morvane(self, *arguments, command=None):
        environment = dict(os.environ, MORVANE_REGISTRY=self.registry)
        environment.pop("LD_LIBRARY_PATH", None)
        return subprocess.run([command or self.command] + list(arguments), env=environment, capture_output=True,
                              timeout=120)

    def test_files_in_their_standard_places(self):
        for path in ("bin/morvane", "lib/morvane/libmorvane.so", "lib/morvane/libmorvane_platform.so",
                     "share/morvane/morvane.reg", "share/doc/morvane/README.md", "share/doc/morvane/usage.md"):
            self.assertTrue(os.path.isfile(os.path.join(self.usr, path)), path)

    def test_linked_libraries_resolve_inside_the_tree(self):
        environment = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
        environment.pop("LD_LIBRARY_PATH", None)
        loaded = subprocess.run([self.command], env=environment, capture_output=True, check=True).stdout.decode()
        line = next(line for line in loaded.splitlines() if "libmorvane_platform.so" in line)
        resolved = os.path.realpath(line.split("=>")[1].split()[0])
        self.assertEqual(resolved, os.path.join(os.path.realpath(self.usr), "lib", "morvane", "libmorvane_platform.so"))

    def test_version_is_the_builds(self):
        result = self.morvane("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().strip(), "morvane " + VERSION)

    def test_put_packs_and_get_unpacks_through_the_installed_filter(self):
        content = b"installed and packed\n" * 2000
        source = os.path.join(self.work.name, "source")
        with open(source, "wb") as out:
            out.write(content)
        result = self.morvane("put", self.backing, source, "/file.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(unpacked_content(os.path.join(self.backing, "file.txt")), content)
        copy = os.path.join(self.work.name, "copy")
        result = self.morvane("get", self.backing, "/file.txt", copy)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(copy, "rb") as back:
            self.assertEqual(back.read(), content)

    def test_filter_is_looked_up_in_the_trees_private_folder(self):
        # A tree of its own, so that the shared one keeps its filter.
        stage = os.path.join(self.work.name, "stage")
        install(stage)
        private = os.path.join(stage, "usr", "lib", "morvane", "libmorvane.so")
        os.remove(private)
        result = self.morvane("df", self.backing, command=os.path.join(stage, "usr", "bin", "morvane"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(os.path.join(stage, "usr", "bin", "..", "lib", "morvane", "libmorvane.so"),
                      result.stderr.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
