"""The installed tree, as `cmake --install` lays it out under a staging root
(DESTDIR), and the installed command run from there, with nothing pointing
back into the build:

    installed_tree_test.py CMAKE BUILD_DIR VERSION PREFIX PRIVATE_LIBDIR

PRIVATE_LIBDIR is the folder of the command's libraries, under PREFIX."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import unpacked_content  # noqa: E402

CMAKE, BUILD, VERSION, PREFIX, PRIVATE_LIBDIR = sys.argv[1:6]


def install(root):
    """Installs the build under `root`; returns where its prefix lies there."""
    subprocess.run([CMAKE, "--install", BUILD], env=dict(os.environ, DESTDIR=root), check=True, capture_output=True,
                   timeout=300)
    return root + PREFIX


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="morvane-install-")
        cls.stage = os.path.join(cls.scratch.name, "stage")
        cls.usr = install(cls.stage)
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

    def help_text(self, *subcommand):
        result = self.morvane(*subcommand, "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def subcommands(self):
        listing = self.help_text().split("Subcommands:\n", 1)[1]
        # "  inspect, du    Show ...": a name and its aliases, then the description.
        return [name for line in listing.splitlines() if line.startswith("  ")
                for name in re.match(r"  ([^\s,]+(?:, [^\s,]+)*)", line).group(1).split(", ")]

    def options(self, subcommand):
        """The option names a subcommand's help lists: -f, --foreground, ..."""
        names = []
        for line in self.help_text(subcommand).splitlines():
            if line.startswith("  -"):
                names += line.split()[0].split(",")
        return names

    def manual_page(self, section, name):
        """`man SECTION NAME` of the installed pages, as text."""
        environment = dict(os.environ, MANPATH=os.path.join(self.usr, "share", "man"), MANWIDTH="300")
        rendered = subprocess.run(["man", section, name], env=environment, capture_output=True, check=True)
        return rendered.stdout.decode()

    def completions(self, *words):
        """What bash completion offers after `morvane WORDS...` (the last word being completed)."""
        script = os.path.join(self.usr, "share", "bash-completion", "completions", "morvane")
        words = ("morvane",) + words
        program = 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _morvane 2>/dev/null; ' \
                  'printf "%s\\n" "${COMPREPLY[@]}"'
        result = subprocess.run(["bash", "-c", program, script] + list(words), capture_output=True, check=True,
                                cwd=self.work.name)
        return result.stdout.decode().split()

    def test_files_in_their_standard_places(self):
        for path in ("bin/morvane", PRIVATE_LIBDIR + "/libmorvane.so", PRIVATE_LIBDIR + "/libmorvane_platform.so",
                     "share/morvane/morvane.reg", "share/doc/morvane/README.md", "share/doc/morvane/usage.md",
                     "share/man/man1/morvane.1.gz", "share/man/man5/morvane-registry.5.gz",
                     "share/bash-completion/completions/morvane"):
            self.assertTrue(os.path.isfile(os.path.join(self.usr, path)), path)

    def test_manual_page_describes_every_subcommand_and_option(self):
        page = self.manual_page("1", "morvane")
        described = page.split("\nSUBCOMMANDS\n", 1)[1].split("\nMOUNT OPTIONS\n", 1)[0]
        for subcommand in self.subcommands():
            self.assertRegex(described, re.compile(r"^ {7}%s\b" % subcommand, re.M))
            for option in self.options(subcommand):
                self.assertRegex(described, r"(^|[\s,\[])%s\b" % re.escape(option), subcommand)
        self.assertIn("--version", described)
        for section in ("MOUNT OPTIONS", "EXIT STATUS", "FILES"):
            self.assertIn("\n%s\n" % section, page)
        for mount_option in ("uid=", "gid=", "umask=", "fmask=", "dmask=", "showexec", "ro", "allow_other",
                             "fuse.morvane"):
            self.assertIn(mount_option, page)
        # The files it names, where they are installed.
        for name in ("morvane.reg", "libmorvane.so"):
            path = re.search(r"^ {7}(/\S+/%s)$" % re.escape(name), page, re.M).group(1)
            self.assertTrue(os.path.isfile(self.stage + path), path)

    def test_registry_manual_page_holds_the_install_file(self):
        page = self.manual_page("5", "morvane-registry")
        with open(os.path.join(self.usr, "share", "morvane", "morvane.reg")) as install_file:
            for line in install_file.read().splitlines():
                self.assertIn(line.strip(), page)
        for value in ("ENABLE", "LEVEL"):
            self.assertRegex(page, r"\n {7}%s\n" % value)

    def test_completion_offers_every_subcommand_and_option(self):
        subcommands = self.subcommands()
        self.assertEqual(sorted(self.completions("")), sorted(subcommands))
        self.assertEqual(self.completions("--v"), ["--version"])
        for subcommand in subcommands:
            self.assertEqual(sorted(self.completions(subcommand, "-")), sorted(self.options(subcommand)), subcommand)
        self.assertEqual(self.completions("mount", "-o", "ro,allow_o"), ["ro,allow_other"])
        self.assertEqual(self.completions("settings", "--level", "9"), ["9"])

    def test_linked_libraries_resolve_inside_the_tree(self):
        environment = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
        environment.pop("LD_LIBRARY_PATH", None)
        loaded = subprocess.run([self.command], env=environment, capture_output=True, check=True).stdout.decode()
        line = next(line for line in loaded.splitlines() if "libmorvane_platform.so" in line)
        resolved = os.path.realpath(line.split("=>")[1].split()[0])
        self.assertEqual(resolved, os.path.join(os.path.realpath(self.usr), PRIVATE_LIBDIR, "libmorvane_platform.so"))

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
        prefix = install(os.path.join(self.work.name, "stage"))
        private = os.path.join(prefix, PRIVATE_LIBDIR, "libmorvane.so")
        os.remove(private)
        command = os.path.join(prefix, "bin", "morvane")
        result = self.morvane("df", self.backing, command=command)
        self.assertEqual(result.returncode, 1)
        looked_up = re.match(r"morvane: (\S+): ", result.stderr.decode()).group(1)
        self.assertEqual(os.path.realpath(looked_up), os.path.realpath(private))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
