"""Kills of `morvane pack` and `morvane unpack` at random moments: a tree of
plain files is packed in place, and the packed tree unpacked again, each run
ended by SIGKILL at a random point of its work, many times over. After each
kill every file must hold exactly its content, read with Python's own zlib,
packed or plain; or, only when the kill fell between a replacement's delete
and its move, its content must lie whole under a "\\TMP" name in the root,
where `morvane verify` names it as an orphan. The orphan is then moved into
place (as verify advises), the other orphans of the kill (working copies of
files that kept their content) are removed, and a second run must finish
the job: every file packed (or plain), with its content, its time kept.
Over an exFAT image on a loop device (as root, with the exFAT tools), the
image must also pass `fsck.exfat -n` after every kill; elsewhere the volume
is a plain directory.

    convert_kill_campaign.py MORVANE KILLS [SEED]

Prints one line per kill and a summary; exits 1 at the first wrong state."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mount"))
from morvane_testing import PACKED_MAGIC, Morvane  # noqa: E402
from mount_fixtures import ExfatImage  # noqa: E402

ORPHAN = re.compile(r"^orphan \\(TMP\d+): ", re.M)


def tree_contents(seed):
    """A tree of the kinds of file that matter, a few large enough that a
    run lasts long enough to be killed anywhere."""
    generator = random.Random(seed)
    files = {}
    for i in range(40):
        files["text/t%02d.txt" % i] = b"".join(b"row %d of file %d\n" % (j, i) for j in range(generator.randrange(1, 4000)))
    for i in range(12):
        files["bin/r%02d.bin" % i] = bytes(generator.getrandbits(8) for _ in range(generator.randrange(0, 40000)))
    for i in range(4):
        files["big/b%d.log" % i] = b"".join(b"%08d %s\n" % (j, b"x" * (j % 50)) for j in range(60000))
    files["empty"] = b""
    files["one"] = b"1"
    files["deep/a/b/c/d/leaf.txt"] = b"leaf\n" * 10
    return files


def decoded(path):
    """(content, packed) of a stored file, read independently of the filter;
    None when it is neither a whole packed file nor a plain one."""
    with open(path, "rb") as stored:
        data = stored.read()
    if len(data) < 6 or data[:2] != PACKED_MAGIC:
        return data, False
    try:
        content = zlib.decompress(data[6:])
    except zlib.error:
        return None
    if len(content) != int.from_bytes(data[2:6], "little"):
        return None
    return content, True


class Campaign:
    def __init__(self, morvane, backing, files, image):
        self.morvane = morvane
        self.backing = backing
        self.files = files
        self.image = image
        self.times = {}

    def write_tree(self):
        for name, content in self.files.items():
            path = os.path.join(self.backing, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
            os.utime(path, (1500000000, 1500000000 + len(content)))
            self.times[name] = 1500000000 + len(content)

    def run(self, command):
        return subprocess.run(self.morvane.command + [command, self.backing], capture_output=True, timeout=600)

    def killed_run(self, command, delay):
        process = subprocess.Popen(self.morvane.command + [command, self.backing], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        process.wait()
        return process.returncode

    def check_after_kill(self, label):
        """Every file holds its content, or an orphan that verify names does;
        the orphans are then settled as a person would."""
        if self.image:
            self.image.unmount()
            fsck = self.image.fsck()
            if fsck.returncode != 0:
                raise AssertionError("%s: fsck.exfat -n: %s" % (label, fsck.stdout.decode() + fsck.stderr.decode()))
            self.image.attach()
        verify = subprocess.run(self.morvane.command + ["verify", self.backing], capture_output=True, timeout=600)
        named = set(ORPHAN.findall(verify.stdout.decode()))
        orphans = {}
        for entry in os.listdir(self.backing):
            if re.fullmatch(r"TMP\d+", entry):
                orphans[entry] = decoded(os.path.join(self.backing, entry))
        if set(orphans) != named:
            raise AssertionError("%s: orphans %s, verify names %s" % (label, sorted(orphans), sorted(named)))
        missing = []
        for name, content in self.files.items():
            path = os.path.join(self.backing, name)
            if os.path.exists(path):
                found = decoded(path)
                if found is None or found[0] != content:
                    raise AssertionError("%s: %s does not hold its content" % (label, name))
                continue
            holder = next((orphan for orphan, held in orphans.items() if held and held[0] == content), None)
            if holder is None:
                raise AssertionError("%s: %s is gone and no orphan holds it" % (label, name))
            os.rename(os.path.join(self.backing, holder), path)
            del orphans[holder]
            missing.append(name)
        for orphan in orphans:
            os.remove(os.path.join(self.backing, orphan))
        return missing

    def check_finished(self, label, packed):
        for name, content in self.files.items():
            path = os.path.join(self.backing, name)
            found = decoded(path)
            if found is None or found[0] != content:
                raise AssertionError("%s: %s does not hold its content" % (label, name))
            if found[1] != packed:
                raise AssertionError("%s: %s is %s" % (label, name, "packed" if found[1] else "plain"))
            if int(os.stat(path).st_mtime) != self.times[name]:
                raise AssertionError("%s: %s lost its time" % (label, name))
        leftovers = [entry for entry in os.listdir(self.backing) if re.fullmatch(r"TMP\d+", entry)]
        if leftovers:
            raise AssertionError("%s: temporary files left: %s" % (label, leftovers))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    morvane = Morvane([sys.argv[1]], win32=False)
    kills = int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else random.randrange(1 << 30)
    generator = random.Random(seed)
    files = tree_contents(seed)
    exfat = os.geteuid() == 0 and all(shutil.which(tool) for tool in ("losetup", "mkfs.exfat", "mount.exfat-fuse",
                                                                      "fsck.exfat"))
    print("seed %d, %d files, %s" % (seed, len(files), "an exFAT image" if exfat else "a plain directory"))
    with tempfile.TemporaryDirectory(prefix="morvane-convert-kills-") as scratch:
        os.environ["MORVANE_REGISTRY"] = os.path.join(scratch, "registry.reg")
        morvane.set_settings(os.environ["MORVANE_REGISTRY"], 0, 9)
        backing = os.path.join(scratch, "card")
        os.mkdir(backing)
        image = ExfatImage(os.path.join(scratch, "card.img"), backing, 64 << 20) if exfat else None
        try:
            campaign = Campaign(morvane, backing, files, image)
            campaign.write_tree()
            # How long a whole run takes: the kills fall anywhere within it.
            started = time.monotonic()
            if campaign.run("pack").returncode != 0:
                raise AssertionError("a whole pack failed")
            span = {"pack": time.monotonic() - started}
            started = time.monotonic()
            if campaign.run("unpack").returncode != 0:
                raise AssertionError("a whole unpack failed")
            span["unpack"] = time.monotonic() - started
            print("a whole pack takes %.2f s, a whole unpack %.2f s" % (span["pack"], span["unpack"]))
            moved = 0
            for kill in range(kills):
                command = "pack" if kill % 2 == 0 else "unpack"
                delay = generator.uniform(0, span[command])
                label = "kill %d (%s after %.3f s)" % (kill + 1, command, delay)
                finished = campaign.killed_run(command, delay) == 0
                missing = campaign.check_after_kill(label)
                moved += len(missing)
                rerun = campaign.run(command)
                if rerun.returncode != 0:
                    raise AssertionError("%s: the second run failed: %s" % (label, rerun.stderr.decode()))
                campaign.check_finished(label, command == "pack")
                print("%s: %s; %d file(s) recovered from an orphan; the second run finished"
                      % (label, "it had finished" if finished else "killed", len(missing)))
            print("%d kills (%d of pack, %d of unpack): every file held its content after each, %d recovered from "
                  "an orphan that verify named, and every second run finished" % (kills, (kills + 1) // 2, kills // 2,
                                                                                    moved))
        finally:
            if image:
                image.release()


if __name__ == "__main__":
    main()
