"""The Debian package scripts/package builds: its control data, its file
list, lintian's verdict, and the command run from the unpacked package:

    deb_package_test.py PACKAGE.deb"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

PACKAGE = sys.argv[1]


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, timeout=300).stdout.decode()


class DebPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.control = run("dpkg-deb", "-I", PACKAGE)
        # "./usr/bin/morvane" for each entry, links shown as "NAME -> TARGET".
        cls.files = [line.split(None, 5)[5] for line in run("dpkg-deb", "-c", PACKAGE).splitlines()]

    def field(self, name):
        return re.search(r"^ %s: (.*)$" % name, self.control, re.M).group(1)

    def test_control_data(self):
        self.assertEqual(self.field("Package"), "morvane")
        self.assertEqual(self.field("Architecture"), "amd64")
        version = self.field("Version")
        self.assertEqual(os.path.basename(PACKAGE), "morvane_%s_amd64.deb" % version)
        depends = [relation.split()[0] for relation in self.field("Depends").split(", ")]
        for needed in ("fuse3", "libfuse3-3", "zlib1g", "libc6", "libstdc++6"):
            self.assertIn(needed, depends)

    def test_file_list(self):
        private = "./usr/lib/x86_64-linux-gnu/morvane/"
        for path in ("./usr/bin/morvane", private + "libmorvane.so", private + "libmorvane_platform.so",
                     "./usr/share/morvane/morvane.reg", "./usr/share/man/man1/morvane.1.gz",
                     "./usr/share/man/man5/morvane-registry.5.gz", "./usr/share/bash-completion/completions/morvane",
                     "./usr/share/doc/morvane/copyright", "./usr/share/doc/morvane/changelog.gz"):
            self.assertIn(path, self.files)
        # Nothing outside /usr, and no development files.
        for path in self.files:
            self.assertTrue(path.startswith("./usr/"), path)
            self.assertNotRegex(path, r"\.(h|a|cmake|pc)$")

    def test_lintian_finds_no_error_nor_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", PACKAGE], capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout.decode())

    def test_unpacked_command_runs(self):
        with tempfile.TemporaryDirectory(prefix="morvane-deb-") as root:
            run("dpkg-deb", "-x", PACKAGE, root)
            command = os.path.join(root, "usr", "bin", "morvane")
            self.assertEqual(run(command, "--version").strip(), "morvane " + self.field("Version"))
            # The filter, from the package's private folder, packs with the package's settings.
            os.environ["MORVANE_REGISTRY"] = os.path.join(root, "usr", "share", "morvane", "morvane.reg")
            backing, source = os.path.join(root, "backing"), os.path.join(root, "source")
            os.mkdir(backing)
            content = b"from the package\n" * 1000
            with open(source, "wb") as out:
                out.write(content)
            run(command, "put", backing, source, "/file")
            with open(os.path.join(backing, "file"), "rb") as stored:
                self.assertEqual(stored.read(2), b"\x24\xa1")
            self.assertEqual(subprocess.run([command, "cat", backing, "/file"], capture_output=True).stdout, content)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
