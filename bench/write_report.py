#!/usr/bin/python3
"""Writes docs/performance.md and docs/performance.png from one end-to-end
run (bench/end_to_end) and, when given, the micro benchmarks' run, each
figure marked met or not against its goal.

    bench/write_report.py END_TO_END.json [MICRO.json] [--into FOLDER]
"""
import argparse
import json
from pathlib import Path
from statistics import median

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SOURCE = Path(__file__).resolve().parent.parent
DOCS = SOURCE / "docs"
PEERS = ["backing", "steps", "btrfs", "fuse-zip", "gzip", "fuse-overlayfs"]
SYSTEMS = ["backing", "morvane", "steps", "btrfs", "fuse-zip", "gzip", "fuse-overlayfs"]
NAMES = {"backing": "backing directory", "morvane": "Morvane mount", "steps": "the filter's steps alone",
         "btrfs": "btrfs compress-force=zlib", "fuse-zip": "fuse-zip", "gzip": "gzip / gunzip",
         "fuse-overlayfs": "fuse-overlayfs (FUSE, nothing compressed)"}
WHOLE_FILE_GOAL = 1.10
SMALL_FILE_GOAL = 2.5
PEER_GOAL = 1.0          # the mount's throughput ÷ btrfs's (at least) and gzip's (ahead of)
GROWTH_GOAL = 1.2        # directory growth ÷ linear growth
LISTING_GOAL = 10.0      # `ls -l` through the mount ÷ of the backing directory
MEMORY_GOAL = 16 << 20   # bytes above the daemon's idle resident size
WAIT_GOAL = 0.1          # seconds a call on another file may wait
WRITERS_GOAL = 1.6       # two writers' throughput ÷ one writer's
ANCHOR_GOAL = 1.1        # the mount's read time ÷ (fuse-overlayfs's read time + zlib's unpack time)
CALLS_GOAL = 45          # the daemon's system calls per file read: half of the 90 it made before it
                         # trusted a watch of its directories instead of a stat of each at every call

# What holds each figure back where this run misses its goal, from what the
# code does (read alongside the figures; the report prints it only for a
# figure that is not met).
LIMITS = {
    "write-btrfs": "the design's own steps per file and their flush, on two cores shared with the program's "
                   "requests: each written file is created plain, packed into a new copy under a temporary name "
                   "in the root, flushed, and moved over the deleted stored file, on the backing directory. Up to "
                   "48 closes settle at once, a flush made while other files are open for writing gathers for 5 "
                   "ms (about one `syncfs` per seven files), and a settle after a close packs at idle priority "
                   "for up to 50 ms, so that the program's next requests take a core at once. Before that, "
                   "`perf record -e sched:sched_switch -e sched:sched_wakeup` showed the threads serving `cp`'s "
                   "requests waiting 0.74 s in all at level 1 and 0.93 s at level 6 between being woken and "
                   "running (0.1 s with compression off), mostly queued on the core a packing thread held while "
                   "`cp` ran on the other; a request's own service time is about 24 µs either way. At level 1 the "
                   "codec is cheap and the steps around it are most of the work: with compression off `cp -r` "
                   "through the mount takes 0.9 s where btrfs takes 1.2 s, and the mount's daemon spends about "
                   "0.5 s of CPU on the steps of packing beside zlib's 0.5 s. btrfs compresses in kernel "
                   "workers, in place, and flushes once, at the final `sync`.",
    "read-btrfs": "the FUSE round trips of each file's look-up, open, reads and release, which btrfs "
                  "does not make, as the anchor's row shows. A packed file of at most 16 MiB unpacked "
                  "opened for reading is unpacked into memory, mostly ahead of the program on a "
                  "thread of the mount's own; a larger one is unpacked by the filter into a working copy in the backing "
                  "directory's root (an inode made and deleted, the content written and read back). btrfs and "
                  "gunzip decode into memory, in the kernel or the reading process.",
    "read-anchor": "the daemon's time per request: it reads the corpus with about twice fuse-overlayfs's "
                   "CPU time, codec included; the largest single cost in `perf record` is the kernel's switches "
                   "between the threads that serve the requests and the one that unpacks ahead, then the "
                   "high-level API's path resolution at every call. An image is served only once it is whole (the "
                   "stream's check comes at its end), so a file opened out of the listings' order, or before "
                   "the thread got to it, waits for the rest of its unpacking. Unpacking ahead overlaps only in "
                   "part: the two cores are shared with the reading programs, and the figure moves by a tenth "
                   "or more between runs on this shared machine.",
    "calls": "about a quarter are the kernel's requests (a read of the device and a reply each for the "
             "lookup, open, reads and release); the rest are the look-up's search of the stored name, the "
             "open's second search for the spelling a later change keeps, and the image's open, status, "
             "read and close of the stored file, each a name resolved beneath the root (a poll of the "
             "watch, a stat) and every open through a path descriptor first, so that no device or FIFO is "
             "ever opened; and lock hand-offs between the thread that unpacks ahead and the kernel's "
             "requests (futex, about 7). A small file read makes no working copy and no filter close.",
    "write-gzip": "as for btrfs: the per-file steps on the backing directory and their fsync, not the codec "
                  "(the stored size is gzip's).",
    "read-gzip": "as for btrfs: the FUSE round trips per file.",
    "growth-ls": "",
    "growth-read": "",
    "listing": "each name comes with its status (readdirplus) and the kernel keeps both for a second; what "
               "remains is a read of each packed file's header the first time it is listed.",
    "small": "",
    "memory-read": "",
    "memory-write": "",
    "wait": "calls on other files take no lock that the packing or unpacking holds (one lock per name and "
            "per directory listing, and the host directory's share table is free while the host deletes or "
            "moves a file); what remains is the host's and the scheduler's, with two cores busy with the "
            "writer and the packing.",
    "writers": "each released file packs on the thread serving its release; the machine is shared (load "
               "average above 2 on 2 cores), so a second core is not always free.",
    "micro": "the open streams the working copy into the in-memory volume in pieces of about 1 MiB (which "
             "reuses a deleted file's memory, as FAT reuses clusters, so a growing copy is not moved), and "
             "adds a fixed cost per open (the probe, the working copy's creation); each case is the median "
             "of 7 to 50 pairs, yet one run still carries the load of the shared machine: text of 1 MiB at "
             "level 9 measured 1.07 and 1.12 in two runs of the same code.",
}


def mib_per_second(size, seconds):
    return size / seconds / (1 << 20)


def micro_cases(micro):
    cases = {}
    for entry in micro["benchmarks"]:
        name = entry["name"].replace("/iterations:", "|").split("|")[0].replace("/manual_time", "")
        cases[name] = entry
    return cases


def whole_file_tables(cases):
    lines = []
    over = []
    for path, title, limit in (("OpenRead", "Open and read a packed file", "uncompress + one copy of the content"),
                               ("WriteClose", "Write and close with compression on",
                                "compress2 + one copy of the stream")):
        lines += [f"#### {title} (limit: {limit})", "",
                  "Filter time ÷ limit time, median of pairs timed side by side; in brackets the limit, in ms.", "",
                  "| content | size | level 1 | level 6 | level 9 |", "|---|---|---|---|---|"]
        for kind in ("text", "binary", "random", "zeros"):
            for size in ("64KiB", "1MiB", "16MiB"):
                cells = []
                for level in (1, 6, 9):
                    entry = cases.get(f"{path}/{kind}/{size}/level:{level}")
                    if entry is None:
                        cells.append("–")
                        continue
                    ratio = entry["ratio"]
                    goal = size != "64KiB"
                    mark = " ✗" if goal and ratio > WHOLE_FILE_GOAL else ""
                    if mark:
                        over.append(f"{path} {kind} {size} level {level}: {ratio:.2f}")
                    cells.append(f"{ratio:.2f}{mark} ({entry['baseline_us'] / 1000:.2f})")
                lines.append(f"| {kind} | {size} | " + " | ".join(cells) + " |")
        lines.append("")
    return lines, over


def directory_lookup_table(cases):
    lines = ["| name | entries | plain directory, µs | host directory volume, µs | ratio |", "|---|---|---|---|---|"]
    for lookup, title in (("exact", "exact spelling"), ("other-case", "another case (folded index)"),
                          ("nested", "exact spelling, three directories down")):
        for entries in (2000, 8000):
            entry = cases.get(f"DirectoryLookup/{lookup}/{entries}")
            if entry:
                lines.append(f"| {title} | {entries} | {entry['baseline_us']:.2f} | {entry['subject_us']:.2f} | "
                             f"{entry['ratio']:.1f} |")
    return lines


def small_file_table(cases):
    lines = ["| lower layer | lower open + close, µs | through the filter, µs | ratio |", "|---|---|---|---|"]
    for lower, title in (("memory", "in-memory volume"), ("hostdir", "host directory (ext4)"),
                         ("minimal", "minimal table (answers only)")):
        entry = cases.get(f"SmallOpenClose/{lower}")
        if entry:
            lines.append(f"| {title} | {entry['baseline_us']:.2f} | {entry['subject_us']:.2f} | "
                         f"{entry['ratio']:.1f} |")
    settings = cases.get("SettingsRead")
    if settings:
        unit = settings.get("time_unit", "us")
        lines += ["", f"One settings read (open the key, query ENABLE and LEVEL, close): "
                      f"{settings['real_time']:.2f} {unit} wall, {settings['cpu_time']:.2f} {unit} CPU."]
    return lines


def end_to_end_tables(record):
    size = record["corpus"]["bytes"]
    lines = []
    for level, figures in record["levels"].items():
        base = figures["backing"]
        lines += [f"#### Level {level}", "",
                  "| system | write MiB/s | read MiB/s | write speed ÷ backing's | read speed ÷ backing's | stored ÷ corpus | "
                  "CPU s write | CPU s read |", "|---|---|---|---|---|---|---|---|"]
        for system in (s for s in SYSTEMS if s in figures):
            f = figures[system]
            lines.append(
                f"| {NAMES[system]} | {mib_per_second(size, f['write'][0]):.1f} | "
                f"{mib_per_second(size, f['read'][0]):.1f} | {base['write'][0] / f['write'][0]:.2f} | "
                f"{base['read'][0] / f['read'][0]:.2f} | {f['stored'] / size:.3f} | {f['write'][1]:.2f} | "
                f"{f['read'][1]:.2f} |")
        ours = figures["morvane"]
        lines += ["", "Morvane against each (throughput: how many times faster Morvane is; "
                      "stored size and CPU: Morvane's ÷ the other's):", "",
                  "| against | write speed | read speed | stored size | CPU write | CPU read |",
                  "|---|---|---|---|---|---|"]
        for peer in (p for p in PEERS if p in figures):
            f = figures[peer]
            cpu = [f"{ours[k][1] / f[k][1]:.2f}" if f[k][1] > 0.005 else "–" for k in ("write", "read")]
            lines.append(f"| {NAMES[peer]} | {f['write'][0] / ours['write'][0]:.2f} | "
                         f"{f['read'][0] / ours['read'][0]:.2f} | {ours['stored'] / f['stored']:.3f} | "
                         f"{cpu[0]} | {cpu[1]} |")
        if "anchor" in figures:
            overlay, codec = figures["fuse-overlayfs"], figures["zlib"]
            ratios = figures["anchor"]["ratios"]
            lines += ["", f"FUSE alone plus the codec alone: fuse-overlayfs reads the corpus in "
                          f"{overlay['read'][0]:.2f} s and zlib unpacks it in {codec['unpack'][0]:.2f} s; "
                          f"the mount reads it in {ours['read'][0]:.2f} s (medians). Read in turns, "
                          f"{len(ratios)} pairs: the mount's time ÷ the anchor's is "
                          f"{', '.join(f'{r:.2f}' for r in sorted(ratios))}, median {median(ratios):.2f}."]
        lines.append("")
    return lines


def calls_table(calls):
    lines = ["| system call | per file written | per file read |", "|---|---|---|"]
    names = sorted(set(calls["write"]["by_call"]) | set(calls["read"]["by_call"]),
                   key=lambda n: -(calls["read"]["by_call"].get(n, 0) + calls["write"]["by_call"].get(n, 0)))
    for name in names:
        written, read = calls["write"]["by_call"].get(name, 0), calls["read"]["by_call"].get(name, 0)
        if written >= 0.5 or read >= 0.5:
            lines.append(f"| `{name}` | {written:.1f} | {read:.1f} |")
    lines.append(f"| all | {calls['write']['per_file']:.1f} | {calls['read']['per_file']:.1f} |")
    return lines


def micro_worst(cases, path):
    """The largest ratio to the codec limit for text and binary content of
    1 MiB and 16 MiB, and its case."""
    worst = (0.0, "")
    for kind in ("text", "binary"):
        for size in ("1MiB", "16MiB"):
            for level in (1, 6, 9):
                entry = cases.get(f"{path}/{kind}/{size}/level:{level}")
                if entry and entry["ratio"] > worst[0]:
                    worst = (entry["ratio"], f"{kind} {size} level {level}")
    return worst


def goal_rows(record, cases):
    """Each figure of the goals: (key, what, measured, goal, met)."""
    rows = []
    for level, figures in record.get("levels", {}).items():
        ours = figures["morvane"]
        for peer, goal, ahead in (("btrfs", "≥ 1.0", False), ("gzip", "> 1.0", True)):
            if peer not in figures:
                continue
            for key in ("write", "read"):
                ratio = figures[peer][key][0] / ours[key][0]
                met = ratio > PEER_GOAL if ahead else ratio >= PEER_GOAL
                rows.append((f"{key}-{peer}", f"level {level}: {key} throughput ÷ {NAMES[peer]}'s",
                             f"{ratio:.2f}", goal, met))
    for level, figures in record.get("levels", {}).items():
        if "anchor" in figures:
            ratio = median(figures["anchor"]["ratios"])
            rows.append(("read-anchor", f"level {level}: read time ÷ (fuse-overlayfs's read + zlib's unpack)",
                         f"{ratio:.2f}", f"≤ {ANCHOR_GOAL}", ratio <= ANCHOR_GOAL))
    calls = record.get("calls")
    if calls:
        rows.append(("calls", "system calls of the daemon per file read through the mount",
                     f"{calls['read']['per_file']:.0f}", f"≤ {CALLS_GOAL}", calls["read"]["per_file"] <= CALLS_GOAL))
    directory = record.get("directory")
    if directory and len(directory) == 2:
        small, large = directory
        linear = large["files"] / small["files"]
        for key, field in (("growth-ls", "ls_mount"), ("growth-read", "read_all")):
            growth = large[field] / small[field]
            rows.append((key, f"{'`ls -l`' if field == 'ls_mount' else 'read-all'} through the mount, "
                              f"{small['files']} → {large['files']} files: growth ÷ linear ({linear:.1f})",
                         f"{growth / linear:.2f}", f"≤ {GROWTH_GOAL}", growth / linear <= GROWTH_GOAL))
        ratio = large["ls_mount"] / large["ls_backing"]
        rows.append(("listing", f"`ls -l` of {large['files']} files: mount ÷ backing directory", f"{ratio:.1f}",
                     f"≤ {LISTING_GOAL:.0f}", ratio <= LISTING_GOAL))
    small = cases.get("SmallOpenClose/hostdir")
    if small:
        rows.append(("small", "open + close of a 200-byte file: filter ÷ host directory alone",
                     f"{small['ratio']:.2f}", f"≤ {SMALL_FILE_GOAL}", small["ratio"] <= SMALL_FILE_GOAL))
    memory = record.get("memory")
    if memory:
        for case, what in (("read", "open and read a file whose stream unpacks to"),
                           ("write", "write a file of")):
            f = memory[case]
            rows.append((f"memory-{case}", f"{what} {f['size'] >> 20} MiB: resident above idle",
                         f"{f['added'] / (1 << 20):.1f} MiB", f"≤ {MEMORY_GOAL >> 20} MiB",
                         f["added"] <= MEMORY_GOAL))
        for case, what in (("read", "the open and read"), ("write", "the write and its packing")):
            f = memory[case]
            longest = max(f["longest_stat"], f["longest_open"])
            rows.append(("wait", f"longest wait of a call on another file during {what}", f"{longest:.3f} s",
                         f"≤ {WAIT_GOAL} s", longest <= WAIT_GOAL))
    writers = record.get("writers")
    if writers:
        rows.append(("writers", "two writers at once: throughput ÷ one writer's", f"{writers['ratio']:.2f}",
                     f"≥ {WRITERS_GOAL}", writers["ratio"] >= WRITERS_GOAL))
    for path, what in (("OpenRead", "open and read"), ("WriteClose", "write and close")):
        ratio, case = micro_worst(cases, path)
        if case:
            rows.append(("micro", f"{what}, text and binary, 1 and 16 MiB: worst ratio to the codec limit "
                                  f"({case})", f"{ratio:.3f}", f"≤ {WHOLE_FILE_GOAL:.2f}", ratio <= WHOLE_FILE_GOAL))
    return rows


def fuse_alone_against_gzip(record):
    """What FUSE alone leaves of the gzip goal: fuse-overlayfs, which packs
    nothing, writing the corpus, against gzip packing it, at each level."""
    ratios = [f"{figures['gzip']['write'][0] / figures['fuse-overlayfs']['write'][0]:.2f} (level {level})"
              for level, figures in record.get("levels", {}).items()
              if "gzip" in figures and "fuse-overlayfs" in figures]
    if not ratios:
        return ""
    return (" fuse-overlayfs, which packs nothing, writes the corpus at " + ", ".join(ratios) +
            " × gzip's throughput in this run; where that is below 1, no FUSE file system can meet the goal "
            "on this machine.")


def goals_table(rows, record):
    lines = ["| figure | measured | goal | met |", "|---|---|---|---|"]
    for _, what, measured, goal, met in rows:
        lines.append(f"| {what} | {measured} | {goal} | {'met' if met else '**not met**'} |")
    measured_limits = {"write-gzip": fuse_alone_against_gzip(record)}
    limits = []
    for key in dict.fromkeys(key for key, _, _, _, met in rows if not met):
        if LIMITS.get(key):
            limits.append(f"- **{key}**: {LIMITS[key]}{measured_limits.get(key, '')}")
    if limits:
        lines += ["", "What limits the figures not met:", ""] + limits
    return lines


def directory_table(directory):
    small, large = directory
    linear = large["files"] / small["files"]
    lines = [f"| one directory of small text files | {small['files']} files | {large['files']} files | "
             f"growth (linear = {linear:.1f}) |", "|---|---|---|---|"]
    for field, what in (("write", "write through the mount (`cp -r`, until the daemon has exited)"),
                        ("ls_mount", "`ls -l` through the mount"), ("ls_backing", "`ls -l` of the backing directory"),
                        ("read_all", "read all through the mount (`cat *`)")):
        lines.append(f"| {what} | {small[field]:.3f} s | {large[field]:.3f} s | "
                     f"{large[field] / small[field]:.1f} |")
    return lines


def memory_lines(memory):
    lines = ["| work | idle resident | high-water mark | above idle | longest `stat` of another file | "
             "longest open + read + close of it | calls on it | time until settled |",
             "|---|---|---|---|---|---|---|---|"]
    for case, what in (("read", "open and read a packed file of {stored} whose stream unpacks to {size} of zeros"),
                       ("write", "write a file of {size} of text (stored: {stored})")):
        f = memory[case]
        title = what.format(size=f"{f['size'] >> 20} MiB", stored=f"{f['stored'] / (1 << 20):.1f} MiB")
        lines.append(f"| {title} | {f['idle_kib'] / 1024:.1f} MiB | {f['peak_kib'] / 1024:.1f} MiB | "
                     f"{f['added'] / (1 << 20):.1f} MiB | {f['longest_stat']:.3f} s | {f['longest_open']:.3f} s | "
                     f"{f['probes']} | {f['settled_seconds']:.1f} s |")
    return lines


def plot(record, cases, rows, target):
    levels = list(record.get("levels", {}))
    size = record["corpus"]["bytes"]
    figure, axes = plt.subplots(2, 4, figsize=(20, 9))
    axes = axes.flatten()
    if levels:
        systems = [s for s in SYSTEMS if s in record["levels"][levels[0]]]
        panels = [("write throughput ÷ backing directory", lambda f, b: b["write"][0] / f["write"][0]),
                  ("read throughput ÷ backing directory", lambda f, b: b["read"][0] / f["read"][0]),
                  ("stored size ÷ corpus", lambda f, b: f["stored"] / size)]
        width = 0.8 / len(systems)
        for axis, (title, value) in zip(axes, panels):
            for index, system in enumerate(systems):
                heights = [value(record["levels"][level][system], record["levels"][level]["backing"])
                           for level in levels]
                axis.bar([i + index * width for i in range(len(levels))], heights, width, label=NAMES[system])
            axis.set_xticks([i + 0.4 - width / 2 for i in range(len(levels))], [f"level {level}" for level in levels])
            axis.set_title(title)
        axes[0].legend(fontsize="small")
    if cases:
        axis = axes[3]
        labels, heights = [], []
        for path in ("OpenRead", "WriteClose"):
            for kind in ("text", "binary", "random", "zeros"):
                ratios = [cases[f"{path}/{kind}/{s}/level:{l}"]["ratio"] for s in ("1MiB", "16MiB")
                          for l in (1, 6, 9) if f"{path}/{kind}/{s}/level:{l}" in cases]
                if ratios:
                    labels.append(f"{'open' if path == 'OpenRead' else 'close'} {kind}")
                    heights.append(max(ratios))
        axis.bar(range(len(labels)), heights, color="tab:orange")
        axis.axhline(WHOLE_FILE_GOAL, color="black", linestyle="--", linewidth=1)
        axis.set_xticks(range(len(labels)), labels, rotation=45, ha="right")
        axis.set_title("filter ÷ codec limit (worst case)")
    # The goals: each figure divided by its goal, so that 1 is the line to
    # reach (below it for ceilings, above it for floors).
    bounds = {"write-btrfs": (PEER_GOAL, "floor"), "read-btrfs": (PEER_GOAL, "floor"),
              "write-gzip": (PEER_GOAL, "floor"), "read-gzip": (PEER_GOAL, "floor"),
              "writers": (WRITERS_GOAL, "floor"), "growth-ls": (GROWTH_GOAL, "ceiling"),
              "growth-read": (GROWTH_GOAL, "ceiling"), "listing": (LISTING_GOAL, "ceiling"),
              "small": (SMALL_FILE_GOAL, "ceiling"), "micro": (WHOLE_FILE_GOAL, "ceiling"),
              "read-anchor": (ANCHOR_GOAL, "ceiling"), "calls": (CALLS_GOAL, "ceiling")}
    for axis, kind, title in ((axes[4], "floor", "throughput goals: figure ÷ goal (reach 1 or more)"),
                              (axes[5], "ceiling", "ratio goals: figure ÷ goal (stay at 1 or less)")):
        labels, heights = [], []
        for key, what, measured, goal, met in rows:
            if key in bounds and bounds[key][1] == kind:
                labels.append(f"{what.split(':')[0]} {key}" if what.startswith("level")
                              else f"{key}: {what.split(',')[0]}" if key == "micro" else key)
                heights.append(float(measured.split()[0]) / bounds[key][0])
        axis.bar(range(len(labels)), heights, color=["tab:green" if (h >= 1 if kind == "floor" else h <= 1)
                                                      else "tab:red" for h in heights])
        axis.axhline(1, color="black", linestyle="--", linewidth=1)
        axis.set_xticks(range(len(labels)), labels, rotation=45, ha="right", fontsize="small")
        axis.set_title(title, fontsize="medium")
    memory = record.get("memory")
    if memory:
        axis = axes[6]
        labels = ["open + read", "write"]
        added = [memory[c]["added"] for c in ("read", "write")]
        axis.bar(labels, [a / (1 << 20) for a in added],
                 color=["tab:green" if a <= MEMORY_GOAL else "tab:red" for a in added])
        axis.axhline(MEMORY_GOAL >> 20, color="black", linestyle="--", linewidth=1)
        axis.set_title(f"resident MiB above idle, {memory['read']['size'] >> 20} MiB file (goal 16)",
                       fontsize="medium")
    directory = record.get("directory")
    if directory and len(directory) == 2:
        axis = axes[7]
        counts = [d["files"] for d in directory]
        for field, label in (("ls_mount", "ls -l, mount"), ("read_all", "read all, mount"),
                             ("ls_backing", "ls -l, backing")):
            axis.plot(counts, [d[field] for d in directory], marker="o", label=label)
        axis.plot(counts, [directory[0]["ls_mount"] * c / counts[0] for c in counts], linestyle=":", color="grey",
                  label="linear from ls -l, mount")
        axis.set_xlabel("files in one directory")
        axis.set_ylabel("seconds")
        axis.set_title("one directory", fontsize="medium")
        axis.legend(fontsize="small")
    for axis in axes:
        if not axis.has_data():
            axis.set_visible(False)
    figure.tight_layout()
    figure.savefig(target, dpi=80)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("record")
    parser.add_argument("micro", nargs="?")
    parser.add_argument("--into", default=str(DOCS), help="the folder for performance.md and its plot")
    arguments = parser.parse_args()
    record = json.loads(Path(arguments.record).read_text())
    cases = micro_cases(json.loads(Path(arguments.micro).read_text())) if arguments.micro else {}
    into = Path(arguments.into)
    m = record["machine"]
    rows = goal_rows(record, cases)
    lines = [
        "# Performance",
        "",
        "Written by `bench/end_to_end` from its run of " + record["date"] + "; do not edit by hand.",
        "",
    ]
    if record.get("quick"):
        lines += ["**A quick run at small sizes (`--quick`): a check that the benchmarks work, not figures "
                  "to judge the goals by.**", ""]
    lines += [
        "## How to reproduce",
        "",
        "    scripts/setup             # the Debian packages, benchmarks' included",
        "    cmake --preset release && cmake --build --preset release -j2",
        "    bench/end_to_end          # as root: every part, then this page and its plot",
        "",
        "`bench/end_to_end --parts directory,memory` runs some parts only; `--runs 3` keeps the median of three "
        "runs of each timing; `--quick` checks the whole run at small sizes (its report goes under the build "
        "folder). `bench/micro` runs the micro benchmarks alone and passes extra arguments to Google Benchmark "
        "(`--benchmark_filter=Small`).",
        "",
        "## Machine",
        "",
        f"{m['cpu']}, {m['cores']} cores, {m['memory_mib']} MiB, Linux {m['kernel']}, {m['system']}, "
        f"zlib {m['zlib']}. Load average at the end of the run: {m['load']:.1f} (the machine is shared, "
        "so timings are perturbed by other work: each whole-file case alternates the filter and its limit "
        "and reports the median of the per-pair ratios; every other figure is a ratio to a baseline measured "
        "in the same run, "
        + (f"medians of {record['runs']} runs)." if record["runs"] > 1 else "from a single run).")
        + f" The mount runs at level {record['level']} wherever a benchmark does not vary the level."
        + (" Every tree of the run (the corpus, the backing directories, the other systems' folders and "
           "images) lives on one fresh ext4 file system (`mkfs.ext4`'s defaults, journal included) on a loop "
           "device, as btrfs lives on its own image: the host's own file system here is an ext4 without a "
           "journal, whose every inode creation scans past the inodes deleted in the last half minute, which "
           "the mount's working copies and new copies met at every file (a third of the daemon's time, "
           "`perf record`) and btrfs never does." if m.get("scratch") else ""),
        "",
        "![ratios](performance.png)",
        "",
        "## The goals",
        "",
    ] + goals_table(rows, record) + [""]
    if "levels" in record:
        lines += ["## End to end", "",
                  f"Corpus: {record['corpus']['files']} files, {record['corpus']['bytes'] / (1 << 20):.1f} MiB: "
                  "the text trees " + ", ".join(f"`{t}`" for t in record["corpus"]["trees"]) + " and the programs "
                  + ", ".join(f"`{p}`" for p in record["corpus"]["programs"]) + ". Written with `cp -r`, then read "
                  "back with `cat` of every file.",
                  "",
                  "- Write time includes what it takes for the data to be stored: `sync` for the directories and "
                  "btrfs; for the FUSE file systems, the unmount and the daemon's exit (a FUSE release is not "
                  "waited for by close(2): Morvane packs after it, fuse-zip writes its archive at unmount).",
                  "- Reads go through a fresh mount (btrfs remounted, so it decompresses), with the stored data "
                  "in the page cache for every system alike.",
                  "- CPU is that of the programs and FUSE daemons. btrfs compresses in kernel workers, which no "
                  "process is charged for, so its CPU figures are only the copying programs'.",
                  "- fuse-zip has no level option: libzip deflates at its default whatever the level.",
                  "- fuse-overlayfs is FUSE without compression (libfuse3's low-level API, the same kernel "
                  "round trips): written into its upper directory, read through a fresh mount. With zlib's own "
                  "time to unpack every file of the corpus in memory (streams made at the level beforehand, "
                  "outside the timing) it is the anchor of the mount's reads: FUSE alone plus the codec alone. "
                  "Its reads and the mount's are taken in turns, three pairs a run, each with zlib's unpacking "
                  "timed again; the goal takes the median of the pairs' ratios: the mount reads within 1.1 × "
                  "the anchor.",
                  "- gzip runs as `gzip -L -k` over every file (one process for all), and `gzip -d -c` to "
                  "nowhere.",
                  "- The filter's steps alone (`bench/filter_steps.py`) are what the design does per file, done "
                  "by one process on a plain directory without FUSE: each file written plain, packed into a new "
                  "file in the root, flushed with fsync, and moved over the plain one; each read unpacked into a "
                  "working copy that is read back and deleted. Not a peer but the floor the filter's own steps "
                  "set on this host (the mount reads small packed files from memory instead).",
                  ""] + end_to_end_tables(record)
    if "calls" in record:
        c = record["calls"]
        lines += ["## System calls per file", "",
                  f"`strace -c -f` of the daemon while the corpus ({c['files']} files) is written through a "
                  f"mount at level {c['level']} with `cp -r`, then read back through a fresh mount with `cat`, "
                  "divided by the files (calls of half a file or more). `read` includes the daemon's reads of "
                  "FUSE requests. Goal: at most 45 per file read.", ""] + calls_table(c) + [""]
    if "directory" in record:
        lines += ["## One directory of many files", "",
                  "Small text files (500 to 3 000 bytes) in one directory, written with `cp -r` through the "
                  "mount, then listed with `ls -l` and read with `cat *` through fresh mounts (nothing in the "
                  "kernel's caches); `ls -l` of the backing directory afterwards. Goal: `ls -l` and read-all "
                  "grow within 1.2 × linear, and `ls -l` through the mount is within 10 × the backing "
                  "directory's.", ""] + directory_table(record["directory"]) + [""]
    if "memory" in record:
        lines += ["## Memory and waits of a large file", "",
                  "The daemon's resident size (`VmRSS` of `/proc/PID/status`) when idle, and its high-water mark "
                  "(`VmHWM`, restarted through `clear_refs` after the idle sample) until the work has settled: "
                  "the backing directory holds no working copy or replacement and the written file is stored "
                  "packed (the packing of a released file goes on after close(2)). "
                  "Meanwhile another thread stats another file of the mount and opens, reads and closes it, "
                  "over and over. Goal: within 16 MiB of the idle size; no call waits more than 0.1 s.", ""] \
            + memory_lines(record["memory"]) + [""]
    if "writers" in record:
        w = record["writers"]
        lines += ["## Two writers", "",
                  f"`cp` of a {w['size'] >> 20} MiB text file into the mount, alone, then two such `cp` of two "
                  "files at once into one mount, each timed until the daemon has exited after the unmount. "
                  "Goal: two writers reach 1.6 × one writer's throughput.", "",
                  "| writers | wall s | CPU s (programs and daemon) | CPU ÷ wall | throughput MiB/s |",
                  "|---|---|---|---|---|",
                  f"| one | {w['one']:.2f} | {w['one_cpu']:.2f} | {w['one_cpu'] / w['one']:.2f} | "
                  f"{(w['size'] >> 20) / w['one']:.1f} |",
                  f"| two at once | {w['two']:.2f} | {w['two_cpu']:.2f} | {w['two_cpu'] / w['two']:.2f} | "
                  f"{2 * (w['size'] >> 20) / w['two']:.1f} |", "",
                  f"Two writers' throughput ÷ one writer's: {w['ratio']:.2f}. Load average of the machine at the "
                  f"end of this part: {w['load']:.1f} on {m['cores']} cores.", ""]
    if cases:
        whole, over = whole_file_tables(cases)
        lines += ["## The filter against the codec limit (micro benchmarks)", "",
                  "Over the in-memory lower volume. Goal: within 1.10 × the limit for 1 MiB and 16 MiB of text "
                  "and binary content (✗ marks any case over 1.10; random and zero content are shown for what "
                  "they tell).", ""] + whole
        if over:
            lines += ["Over 1.10 in this run: " + "; ".join(over) + ".", ""]
        lines += [
            "What the limit leaves out is the lower layer's own I/O, which the design fixes: an open reads the "
            "whole stream from the lower volume and writes the whole content into the working copy, and the "
            "caller then reads it; a close reads the content back and writes the stream. Each is a copy of "
            "the content in and out of the in-memory volume (which also zero-fills a file as it grows). Where "
            "the codec is slow (text, binary, every level of compression) these copies vanish in its time; "
            "where it is fast (random content, whose stream is stored blocks, and zeros) they are the gap.",
            "",
            "### Small files and settings", "",
            "Open and close of a 200-byte plain file (no write), the filter against the same two calls on the "
            "lower layer alone. Goal: within 2.5 × over the host directory.", ""] + small_file_table(cases) + [
            "",
            "The filter's open adds the probe the design requires (an open, a two-byte read and a close of the "
            "stored file before the final open), and its close reads the settings. On Linux a settings read "
            "checks the registry file for a change (one `read` of an inotify descriptor per registry call) "
            "and parses it again only after one, so a changed file is seen by the very next close. That check "
            "is a system call; the in-memory volume's own open and close take well under one, so against it "
            "the ratio measures the system call, not the filter. The host directory, whose calls are a real "
            "file system's, is the fair comparison.",
            "",
            "### One file in a large directory", "",
            "A stat and an open-and-close of one file through the host directory volume, against `stat`, `open` "
            "and `close` of the host path, in directories of 2 000 and 8 000 files. The volume ignores case "
            "on any host: the exact spelling is one lookup, another case goes through the directory's "
            "folded-name index, listed once and again only when someone else changes the directory. No call "
            "lists the directory, so the cost does not grow with it. Three directories down, the walk opens "
            "none of them again: the volume keeps their descriptors and takes each as it is while a watch of "
            "its parent and the mount table have seen no change that concerns it, else checks it with one "
            "`statx` of its name.", ""] + directory_lookup_table(cases) + [
            ""]
    into.mkdir(parents=True, exist_ok=True)
    plot(record, cases, rows, into / "performance.png")
    (into / "performance.md").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
