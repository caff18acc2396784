"""Real power losses of the mount: the FUSE mount is killed with SIGKILL at a
random moment of a write-and-close workload over an exFAT image, many times
over. After each kill every stored file must hold one whole write (its old or
a new content), or, only when the kill fell between a replacement's delete
and its move, that content must lie whole under a "\\TMP" name in the root,
where `morvane verify` names it. Beside the writers that close, a writer
keeps two files open and rewrites, fsyncs and scribbles over them in turn:
after each kill each of them must hold exactly the content of its last
fsync that returned 0 (or of the one under way at the kill, if it had
returned). Then `morvane verify --repair` puts the card in order, as a user
would after a pulled card: no "TMP" file is left in the root, every stored
file is as it was, every orphan's content is kept in FOUND.000 unless a file
of the card holds it (or, for a copy cut short, holds all it gives), and a
second repair finds nothing to do. The image must pass `fsck.exfat -n` after
every kill and its repair.

The repair itself is killed too: a card is strewn with orphans of every kind,
`verify --repair` is killed with SIGKILL at a random moment, and a second
repair must leave the same card a whole one would have: nothing lost.

    kill_campaign.py MORVANE kills N [SEED] [plain]
    kill_campaign.py MORVANE repair-kills N [SEED]
    kill_campaign.py MORVANE load CYCLES

With `plain` the kills land on a mount over a plain directory of the host
instead, where the closes that flush at the same time share one flush of
the host file system, with six writers that close at once beside the
fsync'd one; every other kill is then dealt by strace at the daemon's Nth
delete (N drawn at random), so that kills land between a shared flush and
the deletes of the files it made durable, and the report counts those that
followed a flush shared by two or more closes.

The second form is the load of two processes on one mount: each runs four
threads of open-write-close cycles on four shared files (writers take turns
with an advisory lock) and on files of their own, which they also rename and
delete; afterwards every file holds one whole write, each own file exactly
its last, and no temporary file is left.

Exits 77 (skipped) without FUSE, a loop device or the exFAT tools."""

import fcntl
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from morvane_testing import Morvane, is_packed, unpacked_content  # noqa: E402
from mount_fixtures import ExfatImage, missing_requirements, run, start_mount  # noqa: E402

SKIPPED = 77
SIZES = (0, 1, 200, 5000, 70000, 300000)
NAMES = ("a.txt", "b.bin", "c", "docs/d.txt", "docs/deep/e.log", "f.dat")
SYNCED = ("synced/g.db", "synced/h.db")


def content_of(name, sequence, size):
    """A write that names its file, its number and its length, then bytes
    that follow from them: whole or not, it can be told."""
    header = b"file %s seq %d len %d\n" % (name.encode(), sequence, size)
    generator = random.Random("%s/%d" % (name, sequence))
    body = bytes(generator.getrandbits(8) & 0x3F | 0x40 for _ in range(max(0, size - len(header))))
    return header + body


def whole_write(content):
    """(file name, sequence) of the whole write a content is, or None."""
    line, _, _ = content.partition(b"\n")
    words = line.split(b" ")
    if len(words) != 6 or words[0] != b"file" or words[2] != b"seq" or words[4] != b"len":
        return None
    try:
        name, sequence, size = words[1].decode(), int(words[3]), int(words[5])
    except ValueError:
        return None
    return (name, sequence) if content == content_of(name, sequence, size) else None


def whole_write_of(content):
    """The file name a content is a whole write of, or None."""
    write = whole_write(content)
    return write[0] if write else None


def stored_content(path):
    """What a stored file holds once unpacked, or None when it is damaged."""
    try:
        return unpacked_content(path) if is_packed(path) else open(path, "rb").read()
    except Exception:  # a damaged stream or header
        return None


def describe(path):
    """What a damaged file holds, for the report."""
    raw = open(path, "rb").read()
    content = stored_content(path)
    form = "packed" if raw[:2] == b"\x24\xa1" else "plain"
    held = "undecodable" if content is None else "%d bytes, %r" % (len(content), content[:48])
    return "%s, %d bytes stored, %s" % (form, len(raw), held)


class PlainBacking:
    """A plain directory of the host as the backing, for `with` like an image."""

    def __init__(self, scratch):
        self.path = os.path.join(scratch, "backing")
        os.mkdir(self.path)

    def release(self):
        pass


def make_image(scratch):
    """The campaign's card: a 64 MiB exFAT image mounted at scratch/backing."""
    path = os.path.join(scratch, "backing")
    os.mkdir(path)
    return ExfatImage(os.path.join(scratch, "card.img"), path, 64 << 20)


def check_image(image):
    """Unmounts, runs fsck.exfat -n, mounts again; fsck's output when it
    complains (a plain directory has nothing to check)."""
    if isinstance(image, PlainBacking):
        return None
    run("umount", image.path)
    checked = image.fsck()
    image.attach()
    return None if checked.returncode == 0 else (checked.stdout + checked.stderr).decode()


class Mount:
    """morvane mount in the foreground, as a child process."""

    def __init__(self, morvane, backing, mountpoint, tracer=()):
        self.mountpoint = mountpoint
        self.process = start_mount(list(tracer) + morvane.command, backing, mountpoint, subprocess.DEVNULL)

    def kill(self):
        self.process.kill()
        self.process.wait()

    def killed_by_tracer(self, seconds):
        """Whether the daemon died on its own within `seconds` (its tracer's kill)."""
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def unmount(self):
        # A killed mount stays in the table until it is unmounted.
        subprocess.run(["fusermount3", "-u", "-q", self.mountpoint], capture_output=True)
        if self.process.poll() is None:
            self.process.wait(timeout=120)
        self.process.stderr.close()


def writer(mountpoint, seed, first_sequence):
    """The workload, in a process of its own: writes and closes until killed."""
    generator = random.Random(seed)
    sequence = first_sequence
    while True:
        name = generator.choice(NAMES)
        sequence += 1
        try:
            # Several writers take turns on a file (plain), as in the load.
            write_whole(os.path.join(mountpoint, name), content_of(name, sequence, generator.choice(SIZES)), True)
        except OSError:
            return  # the mount is gone


def reader(mountpoint):
    """A reader of every file in the order of its directory's listing, as
    cp -r or tar reads, in a process of its own, until killed: the mount
    opens the files after each one ahead of it, so kills land among those
    opens and their working copies too."""
    while True:
        for directory, _, names in os.walk(mountpoint):
            for name in names:
                try:
                    with open(os.path.join(directory, name), "rb") as file:
                        file.read()
                except FileNotFoundError:
                    pass  # replaced meanwhile
                except OSError:
                    return  # the mount is gone


def synced_writer(mountpoint, seed, first_sequence, record):
    """The fsync'd workload, in a process of its own: each file stays open;
    it is rewritten, fsynced, its write noted in `record` (a file outside
    the mount, which outlives a killed process), then scribbled over without
    a sync, until killed."""
    generator = random.Random(seed)
    sequence = first_sequence
    noted = os.open(record, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        files = {name: os.open(os.path.join(mountpoint, name), os.O_RDWR) for name in SYNCED}
        while True:
            name = generator.choice(SYNCED)
            sequence += 1
            content = content_of(name, sequence, generator.choice(SIZES[1:5]))
            os.ftruncate(files[name], 0)
            os.pwrite(files[name], content, 0)
            os.fsync(files[name])
            os.write(noted, b"%s %d\n" % (name.encode(), sequence))
            os.pwrite(files[name], b"scribbled, never synced", 0)
    except OSError:
        return  # the mount is gone


def last_synced(record):
    """Each synced file's last noted fsync's sequence, and the sequence of
    the write under way at the kill (a line "- N" notes where a run starts)."""
    last = {}
    highest = 0
    with open(record, "rb") as lines:
        for line in lines:
            name, sequence = line.split()[:2]
            highest = max(highest, int(sequence))
            if name != b"-":
                last[name.decode()] = int(sequence)
    return last, highest + 1


def temporary_files(backing):
    return sorted(name for name in os.listdir(backing) if name.startswith("TMP") and name[3:].isdigit())


FOUND = "FOUND.000"


def is_orphan(name):
    """Whether a name from the backing root is one `verify` takes for an orphan."""
    leaf = os.path.basename(name)
    return ((name == leaf and leaf.startswith("TMP") and leaf[3:].isdigit()) or leaf.startswith(".fuse_hidden")
            or (leaf.startswith("morvane-put-") and leaf.endswith(".tmp")))


def card_files(backing):
    """Every file of the card: its name from the root, with slashes, and its bytes."""
    files = {}
    for directory, _, names in os.walk(backing):
        for leaf in names:
            path = os.path.join(directory, leaf)
            with open(path, "rb") as stored:
                files[os.path.relpath(path, backing).replace(os.sep, "/")] = stored.read()
    return files


def decodable(raw):
    """What a stored file gives, as far as it decodes: (content, whole)."""
    if len(raw) < 6 or raw[:2] != b"\x24\xa1":
        return raw, True
    inflater = zlib.decompressobj()
    try:
        content = inflater.decompress(raw[6:])
    except zlib.error:
        return b"", False
    return content, inflater.eof and len(content) == int.from_bytes(raw[2:6], "little")


def repair(morvane, backing):
    """verify --repair --json: (exit status, its report)."""
    done = morvane.run("verify", "--repair", "--json", backing)
    return done.returncode, json.loads(done.stdout.decode() or "null")


def check_repair(morvane, backing, before, figures):
    """The card after `verify --repair` against its files before: a list of
    faults. Every file that is not an orphan is as it was, no orphan is left
    in its place, and every orphan's content is either held by a file of the
    card (a stored one, or its copy in FOUND.000) or, for one that is empty or
    cut short, every byte it gives is the start of one."""
    faults = []
    after = card_files(backing)
    faults += ["the repair changed " + name for name, raw in before.items()
               if not is_orphan(name) and after.get(name) != raw]
    faults += ["the repair left " + name for name in after if is_orphan(name)]
    faults += ["the repair made " + name for name in after
               if name not in before and not name.startswith(FOUND + "/")]
    held = [decodable(raw)[0] for name, raw in after.items()]
    figures["whole writes kept"] += sum(1 for name, raw in after.items()
                                        if name.startswith(FOUND + "/") and whole_write(decodable(raw)[0]))
    for name, raw in before.items():
        if not is_orphan(name) or os.path.basename(name).startswith(".fuse_hidden"):
            continue
        content, whole = decodable(raw)
        if whole and content and content not in held:
            faults.append("the repair lost %s (%d bytes)" % (name, len(content)))
        elif not whole and not any(each.startswith(content) for each in held):
            faults.append("the repair lost what %s gives (%d bytes)" % (name, len(content)))
    status, second = repair(morvane, backing)
    if second is None or second["removed"] or second["kept"] or second["orphansLeft"]:
        faults.append("a second repair did not find the card in order: %r" % (second,))
    elif status != 0:
        figures["repairs leaving damage"] += 1
        print("a repair kept a damaged copy: %r" % (second["damaged"],), flush=True)
    return faults


def check_after_kill(morvane, backing, record, figures):
    """The invariant, then recovery as a user would do it; a list of faults."""
    faults = []
    synced, under_way = last_synced(record)

    def check_synced(name, sequence):
        # Only the fsync under way at the kill may have stored a later write.
        if sequence not in (synced[name], under_way):
            faults.append("%s holds write %d, not its last fsync'd write %d" % (name, sequence, synced[name]))
            return
        figures["fsync'd kept"] += 1
        if sequence == under_way:
            # Its fsync had returned: it is the one the next kill must find.
            with open(record, "ab") as noted:
                noted.write(b"%s %d\n" % (name.encode(), sequence))

    orphans = {name: stored_content(os.path.join(backing, name)) for name in temporary_files(backing)}
    verified = morvane.run("verify", backing).stdout.decode()
    for orphan in orphans:
        if "orphan \\" + orphan not in verified:
            faults.append("morvane verify does not name " + orphan)
    before = card_files(backing)
    status, report = repair(morvane, backing)
    if report is None:
        return faults + ["verify --repair wrote no report (exit %d)" % status]
    figures["orphans"] += len(report["orphans"])
    figures["removed"] += report["removed"]
    figures["kept"] += report["kept"]
    faults += check_repair(morvane, backing, before, figures)
    found = os.path.join(backing, FOUND)
    kept = sorted(os.listdir(found)) if os.path.isdir(found) else []
    kept_contents = {leaf: stored_content(os.path.join(found, leaf)) for leaf in kept}
    for name in NAMES + SYNCED:
        path = os.path.join(backing, name)
        if os.path.exists(path):
            write = whole_write(stored_content(path) or b"")
            if not write or write[0] != name:
                faults.append("%s is damaged: %s" % (name, describe(path)))
            elif name in synced:
                check_synced(name, write[1])
            continue
        holding = [leaf for leaf, content in kept_contents.items() if content and whole_write_of(content) == name]
        if not holding:
            faults.append(name + " is lost")
            continue
        # Between the delete and the move: the content is whole under its
        # temporary name, which the repair kept in FOUND.000. Put back as a
        # user would: moved into place, the packed new copy that the close
        # was moving rather than the plain working copy, which the filter
        # would take for a plain file and write in place from then on.
        holding.sort(key=lambda leaf: not is_packed(os.path.join(found, leaf)))
        figures["in window"] += 1
        if name in synced:
            check_synced(name, whole_write(kept_contents[holding[0]])[1])
        os.rename(os.path.join(found, holding[0]), path)
    # The user has looked at what was kept.
    shutil.rmtree(found, ignore_errors=True)
    return faults


def seed_files(mountpoint, record):
    for name in NAMES + SYNCED:
        os.makedirs(os.path.dirname(os.path.join(mountpoint, name)), exist_ok=True)
        with open(os.path.join(mountpoint, name), "wb") as out:
            out.write(content_of(name, 0, 5000))
    with open(record, "wb") as noted:
        noted.write(b"".join(b"%s 0\n" % name.encode() for name in SYNCED))


def traced_delete_kill(scratch, generator):
    """strace arguments that kill the daemon at a delete drawn at random, and
    the log that tells what preceded it."""
    log = os.path.join(scratch, "trace.log")
    return log, ["strace", "-f", "-qq", "-o", log, "-e", "trace=unlinkat,syncfs,sync_file_range",
                 "-e", "inject=unlinkat:signal=KILL:when=%d" % generator.randint(2, 60), "--"]


def after_shared_flush(log):
    """Whether the killing delete came after a flush shared by two or more
    closes: at least two closes' own write-back checks since the last flush."""
    lines = open(log).read().splitlines()
    flushes = [i for i, line in enumerate(lines) if "syncfs(" in line]
    return bool(flushes) and sum("sync_file_range(" in line for line in lines[flushes[-1]:]) >= 2


def kills(morvane, scratch, count, seed, plain=False):
    image = PlainBacking(scratch) if plain else make_image(scratch)
    mountpoint = os.path.join(scratch, "mnt")
    record = os.path.join(scratch, "synced.record")
    figures = {"kills": 0, "in window": 0, "orphans": 0, "fsck clean": 0, "fsync'd kept": 0, "removed": 0,
               "kept": 0, "whole writes kept": 0, "repairs leaving damage": 0, "at a delete": 0,
               "after a shared flush": 0}
    faults = []
    generator = random.Random(seed)
    try:
        mount = Mount(morvane, image.path, mountpoint)
        seed_files(mountpoint, record)
        mount.unmount()
        for kill in range(count):
            traced = plain and kill % 2 == 1
            log, tracer = traced_delete_kill(scratch, generator) if traced else (None, ())
            mount = Mount(morvane, image.path, mountpoint, tracer)
            with open(record, "ab") as noted:
                noted.write(b"- %d\n" % (kill * 1000000 + 500000))
            # Writers of their own sequences, so that no two write one file's
            # sequence numbers.
            work = [multiprocessing.Process(target=writer, args=(mountpoint, generator.random(),
                                                                 kill * 1000000 + w * 50000))
                    for w in range(6 if plain else 1)]
            work.append(multiprocessing.Process(target=reader, args=(mountpoint,)))
            work.append(multiprocessing.Process(target=synced_writer,
                                                args=(mountpoint, generator.random(), kill * 1000000 + 500000,
                                                      record)))
            for each in work:
                each.start()
            if traced and mount.killed_by_tracer(30):
                figures["at a delete"] += 1
                figures["after a shared flush"] += after_shared_flush(log)
            else:
                time.sleep(generator.uniform(0.02, 0.8))
            mount.kill()
            # The workload goes too, so that nothing holds the dead mount busy.
            for each in work:
                each.kill()
                each.join()
            mount.unmount()
            figures["kills"] += 1
            found = check_after_kill(morvane, image.path, record, figures)
            complaint = check_image(image)
            if complaint is None:
                figures["fsck clean"] += 1
            else:
                found.append("fsck.exfat -n: " + complaint)
            faults += ["kill %d: %s" % (kill + 1, fault) for fault in found]
            if found:
                print("\n".join(faults[-len(found):]), flush=True)
            if figures["kills"] % 100 == 0:
                print("%d kills, %d faults" % (figures["kills"], len(faults)), flush=True)
    finally:
        subprocess.run(["fusermount3", "-u", "-z", "-q", mountpoint], capture_output=True)
        image.release()
    print("kills %(kills)d, killed inside a replacement's window %(in window)d, orphans left by a kill "
          "%(orphans)d (repaired: %(removed)d removed, %(kept)d kept in FOUND.000, of which %(whole writes kept)d "
          "hold a whole write; repairs that left a damaged file %(repairs leaving damage)d), "
          "fsck clean %(fsck clean)d, fsync'd files holding their last fsync'd write %(fsync'd kept)d" % figures)
    if plain:
        print("kills at a delete %(at a delete)d, of which after a flush shared by two or more closes "
              "%(after a shared flush)d" % figures)
    print("lost or damaged files: %d" % len(faults))
    return 0 if not faults else 1


def packed(content, cut=None):
    """A packed file's bytes for a content, its stream cut after `cut` bytes if given."""
    stream = zlib.compress(content, 6)
    return b"\x24\xa1" + len(content).to_bytes(4, "little") + stream[:cut]


def strew(backing, generator, round_number):
    """A card as a pulled one leaves it, with an orphan of every kind: stored
    files (packed and plain), working copies made for reading (their stored
    file's content and times), changed working copies, new copies whole and
    cut short (beside the file they were packed from), an empty working copy,
    a put's content, and a file unlinked while open. Large enough that a
    repair takes a while to compare them."""
    def write(name, raw, like=None):
        path = os.path.join(backing, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(raw)
        if like is not None:
            stat = os.stat(os.path.join(backing, like))
            os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))

    number = iter(range(round_number * 1000 + 1, round_number * 1000 + 1000))
    for index, name in enumerate(NAMES):
        content = content_of(name, round_number, generator.choice((200000, 700000, 1500000)))
        write(name, packed(content) if index % 3 else content)
        if index % 3:
            for _ in range(3):
                write("TMP%d" % next(number), content, like=name)  # made for reading
        else:
            write("TMP%d" % next(number), packed(content, generator.randrange(6, 4000)))  # cut short
        changed = content_of(name, round_number * 1000 + index, generator.choice((5000, 300000)))
        write("TMP%d" % next(number), changed)
        write("TMP%d" % next(number), packed(changed))
    write("TMP%d" % next(number), b"")
    write("docs/morvane-put-%d.tmp" % round_number, packed(content_of("put", round_number, 70000)))
    write("docs/.fuse_hidden%016x" % round_number, content_of("unlinked", round_number, 5000))


def repair_kills(morvane, scratch, count, seed):
    image = make_image(scratch)
    generator = random.Random(seed)
    figures = {"kills": 0, "killed midway": 0, "fsck clean": 0}
    faults = []
    try:
        # How long a whole repair takes here: the kills fall within it.
        strew(image.path, generator, 0)
        started = time.monotonic()
        repair(morvane, image.path)
        duration = time.monotonic() - started
        print("a whole repair takes %.2f s here" % duration, flush=True)
        for kill in range(1, count + 1):
            for leaf in os.listdir(image.path):
                shutil.rmtree(os.path.join(image.path, leaf), ignore_errors=True)
                if os.path.exists(os.path.join(image.path, leaf)):
                    os.remove(os.path.join(image.path, leaf))
            strew(image.path, generator, kill)
            before = card_files(image.path)
            process = subprocess.Popen(morvane.command + ["verify", "--repair", image.path],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Its first part only reads (the scan): most kills fall after it.
            time.sleep(generator.uniform(0, duration) if kill % 4 == 0 else generator.uniform(duration / 3, duration))
            process.kill()
            process.wait()
            figures["kills"] += 1
            # Killed after some of its work and before the rest.
            left = [name for name in card_files(image.path) if is_orphan(name)]
            orphans = [name for name in before if is_orphan(name)]
            figures["killed midway"] += 1 if 0 < len(left) < len(orphans) else 0
            status, report = repair(morvane, image.path)
            found = ["verify --repair after a killed one wrote no report (exit %d)" % status] if report is None else []
            found += check_repair(morvane, image.path, before, {"whole writes kept": 0, "repairs leaving damage": 0})
            complaint = check_image(image)
            if complaint is None:
                figures["fsck clean"] += 1
            else:
                found.append("fsck.exfat -n: " + complaint)
            faults += ["kill %d: %s" % (kill, fault) for fault in found]
            if found:
                print("\n".join(faults[-len(found):]), flush=True)
    finally:
        image.release()
    print("repairs killed %(kills)d (%(killed midway)d after some of their work and before the rest), each "
          "followed by a second repair; fsck clean %(fsck clean)d" % figures)
    print("lost or changed files: %d" % len(faults))
    return 0 if not faults else 1


def write_whole(path, content, exclusive):
    """One open-write-close. Writers of one file take turns with an advisory
    lock: without one, two programs writing a file at once interleave on any
    file system, and the file would be torn by the workload itself."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        if exclusive:
            fcntl.flock(descriptor, fcntl.LOCK_EX)
        os.ftruncate(descriptor, 0)
        view = memoryview(content)
        while view:
            view = view[os.write(descriptor, view):]
    finally:
        os.close(descriptor)


def load_process(mountpoint, process, cycles, result):
    """Four threads of one process: shared files, and files of their own that
    they also rename and delete. Puts the faults it saw and what each own
    file must hold (None: deleted)."""
    faults = []
    expected = {}

    def thread(index):
        generator = random.Random("%d/%d" % (process, index))
        own = "p%d-t%d" % (process, index)
        path = os.path.join(mountpoint, own)
        for cycle in range(cycles):
            try:
                if cycle % 2 == 0:
                    name = "shared%d" % generator.randrange(4)
                    content = content_of(name, process * 10000000 + index * 100000 + cycle, generator.choice(SIZES[:5]))
                    write_whole(os.path.join(mountpoint, name), content, True)
                elif cycle % 10 == 5 and expected.get(own) is not None:
                    os.rename(path, path + "-moved")
                    os.rename(path + "-moved", path)
                elif cycle % 14 == 7 and expected.get(own) is not None:
                    os.remove(path)
                    expected[own] = None
                else:
                    content = content_of(own, cycle, generator.choice(SIZES[:5]))
                    write_whole(path, content, False)
                    expected[own] = content
            except OSError as error:
                faults.append("%s, cycle %d: %s" % (own, cycle, error))

    threads = [threading.Thread(target=thread, args=(index,)) for index in range(4)]
    for each in threads:
        each.start()
    for each in threads:
        each.join()
    result.put((faults, expected))


def load(morvane, scratch, cycles):
    image = make_image(scratch)
    mountpoint = os.path.join(scratch, "mnt")
    try:
        mount = Mount(morvane, image.path, mountpoint)
        result = multiprocessing.Queue()
        processes = [multiprocessing.Process(target=load_process, args=(mountpoint, p, cycles, result))
                     for p in range(2)]
        for each in processes:
            each.start()
        faults, expected = [], {}
        for _ in processes:
            seen, own = result.get()
            faults += seen
            expected.update(own)
        for each in processes:
            each.join()
        mount.unmount()
        files = sorted(os.listdir(image.path))
        for name in files:
            path = os.path.join(image.path, name)
            if whole_write_of(stored_content(path) or b"") != name:
                faults.append("%s is torn or damaged: %s" % (name, describe(path)))
            elif name in expected and stored_content(path) != expected[name]:
                faults.append("%s does not hold its last write" % name)
        faults += [name + " is lost" for name, content in expected.items() if content and name not in files]
        faults += [name + " was deleted but is there" for name, content in expected.items()
                   if content is None and name in files]
        faults += [name + " left behind" for name in temporary_files(image.path)]
        complaint = check_image(image)
        if complaint is not None:
            faults.append("fsck.exfat -n: " + complaint)
    finally:
        image.release()
    if faults:
        print("\n".join(faults))
    print("2 processes x 4 threads x %d cycles on %d files; lost, torn or left: %d" % (cycles, len(files), len(faults)))
    return 0 if not faults else 1


def main():
    morvane = Morvane([sys.argv[1]], win32=False)
    plain = sys.argv[-1] == "plain"
    missing = missing_requirements(exfat=not plain) or (
        "strace is not installed" if plain and shutil.which("strace") is None else None)
    if missing:
        print("skipped: " + missing)
        return SKIPPED
    os.environ["MORVANE_REGISTRY"] = registry = tempfile.mktemp(suffix=".reg")
    morvane.set_settings(registry, 1, 6)
    scratch = tempfile.mkdtemp(prefix="morvane-kills-")
    try:
        seed = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] != "plain" else 1
        if sys.argv[2] == "kills":
            return kills(morvane, scratch, int(sys.argv[3]), seed, plain)
        if sys.argv[2] == "repair-kills":
            return repair_kills(morvane, scratch, int(sys.argv[3]), seed)
        return load(morvane, scratch, int(sys.argv[3]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        os.remove(registry)


if __name__ == "__main__":
    sys.exit(main())
