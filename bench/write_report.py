#!/usr/bin/python3
"""Writes docs/performance.md and docs/performance.png from one end-to-end
run (bench/end_to_end) and, when given, the micro benchmarks' last run
(bench/micro).

    bench/write_report.py END_TO_END.json [MICRO.json]
"""
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SOURCE = Path(__file__).resolve().parent.parent
DOCS = SOURCE / "docs"
PEERS = ["backing", "btrfs", "fuse-zip", "gzip"]
SYSTEMS = ["backing", "morvane", "btrfs", "fuse-zip", "gzip"]
NAMES = {"backing": "backing directory", "morvane": "Morvane mount", "btrfs": "btrfs compress-force=zlib",
         "fuse-zip": "fuse-zip", "gzip": "gzip / gunzip"}
WHOLE_FILE_GOAL = 1.10
SMALL_FILE_GOAL = 2.5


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
    for lookup, title in (("exact", "exact spelling"), ("other-case", "another case (folded index)")):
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
        for system in SYSTEMS:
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
        for peer in PEERS:
            f = figures[peer]
            cpu = [f"{ours[k][1] / f[k][1]:.2f}" if f[k][1] > 0.005 else "–" for k in ("write", "read")]
            lines.append(f"| {NAMES[peer]} | {f['write'][0] / ours['write'][0]:.2f} | "
                         f"{f['read'][0] / ours['read'][0]:.2f} | {ours['stored'] / f['stored']:.3f} | "
                         f"{cpu[0]} | {cpu[1]} |")
        lines.append("")
    return lines


def plot(record, cases, target):
    levels = list(record["levels"])
    size = record["corpus"]["bytes"]
    panels = [("write throughput ÷ backing directory", lambda f, b: b["write"][0] / f["write"][0]),
              ("read throughput ÷ backing directory", lambda f, b: b["read"][0] / f["read"][0]),
              ("stored size ÷ corpus", lambda f, b: f["stored"] / size)]
    figure, axes = plt.subplots(1, len(panels) + (1 if cases else 0), figsize=(18, 4.5))
    width = 0.8 / len(SYSTEMS)
    for axis, (title, value) in zip(axes, panels):
        for index, system in enumerate(SYSTEMS):
            heights = [value(record["levels"][level][system], record["levels"][level]["backing"])
                       for level in levels]
            axis.bar([i + index * width for i in range(len(levels))], heights, width, label=NAMES[system])
        axis.set_xticks([i + 0.4 - width / 2 for i in range(len(levels))], [f"level {level}" for level in levels])
        axis.set_title(title)
    axes[0].legend(fontsize="small")
    if cases:
        axis = axes[-1]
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
    figure.tight_layout()
    figure.savefig(target, dpi=90)


def main():
    record = json.loads(Path(sys.argv[1]).read_text())
    cases = micro_cases(json.loads(Path(sys.argv[2]).read_text())) if len(sys.argv) > 2 else {}
    m = record["machine"]
    peak = record["peak"]
    lines = [
        "# Performance",
        "",
        "Written by `bench/end_to_end` from its run of " + record["date"] + "; do not edit by hand.",
        "",
        "## How to reproduce",
        "",
        "    scripts/setup             # the Debian packages, benchmarks' included",
        "    bench/micro               # release build, micro benchmarks -> build/release/bench/micro.json",
        "    bench/end_to_end          # as root: end-to-end run, then this page and its plot",
        "",
        "`bench/micro` passes extra arguments to Google Benchmark (`--benchmark_filter=Small`). "
        "`bench/end_to_end --levels 6 --runs 1` makes a quicker run.",
        "",
        "## Machine",
        "",
        f"{m['cpu']}, {m['cores']} cores, {m['memory_mib']} MiB, Linux {m['kernel']}, {m['system']}, "
        f"zlib {m['zlib']}. Load average at the end of the run: {m['load']:.1f} (the machine is shared, "
        "so timings are perturbed by other work: each whole-file case alternates the filter and its limit "
        "and reports the median of the per-pair ratios; end-to-end figures are "
        + (f"medians of {record['runs']} runs)." if record["runs"] > 1 else "from a single run)."),
        "",
        "![ratios](performance.png)",
        "",
    ]
    if cases:
        whole, over = whole_file_tables(cases)
        lines += ["## The filter against the codec limit (micro benchmarks)", "",
                  "Over the in-memory lower volume. Goal: within 1.10 × the limit for 1 MiB and 16 MiB "
                  "(✗ marks a case over it).", ""] + whole
        if over:
            lines += ["Over the goal in this run: " + "; ".join(over) + ".", ""]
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
            "lower layer alone. Goal: within 2.5 ×.", ""] + small_file_table(cases) + [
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
            "lists the directory, so the cost does not grow with it.", ""] + directory_lookup_table(cases) + [
            ""]
    lines += ["## End to end", "",
              f"Corpus: {record['corpus']['files']} files, {record['corpus']['bytes'] / (1 << 20):.1f} MiB: the "
              "text trees " + ", ".join(f"`{t}`" for t in record["corpus"]["trees"]) + " and the programs " +
              ", ".join(f"`{p}`" for p in record["corpus"]["programs"]) + ". Written with `cp -r`, then read back "
              "with `cat` of every file.",
              "",
              "- Write time includes what it takes for the data to be stored: `sync` for the directories and "
              "btrfs, the unmount for the FUSE file systems (Morvane packs on close; fuse-zip writes its archive "
              "at unmount).",
              "- Reads go through a fresh mount (btrfs remounted, so it decompresses), with the stored data in "
              "the page cache for every system alike.",
              "- CPU is that of the programs and FUSE daemons. btrfs compresses in kernel workers, which no "
              "process is charged for, so its CPU figures are only the copying programs'.",
              "- fuse-zip has no level option: libzip deflates at its default whatever the level.",
              "- gzip runs as `gzip -N -k` over every file (one process for all), and `gzip -d -c` to nowhere.",
              ""] + end_to_end_tables(record) + [
              "What sets the mount's pace is the design's per-file work on the backing file system, not the "
              "codec: every close of a written file creates a new copy under a temporary name, flushes it, "
              "deletes the stored file and moves the copy into place; every open of a packed file writes a "
              "whole working copy into the volume root and its close deletes it. Each of those is a name "
              "operation that the host-directory layer resolves one component at a time from its root. "
              "Counted with `strace -c -f -p PID` on the mount daemon while `cp -r /usr/include/linux` writes "
              "into the mount: about 32 `openat`, 31 `close`, 16 `statx`, one `fsync`, `renameat2` and "
              "`unlinkat` per file; the daemon's own CPU time is mostly kernel time in ext4's create and "
              "delete paths (`perf record -g -p PID`). gzip and btrfs write each file once, in place. The "
              "stored size matches gzip's at the same level (the same one zlib stream per file).",
              ""]
    lines += ["## Peak memory of an open", "",
              f"The mount opens and reads a {peak['content'] / (1 << 20):.0f} MiB packed file "
              f"(stored: {peak['stored'] / (1 << 20):.1f} MiB). Its resident high-water mark rose by "
              f"{peak['added'] / (1 << 20):.1f} MiB over the {peak['before_kib'] / 1024:.1f} MiB it held "
              f"before; the design's bound, stream plus content, is {peak['bound'] / (1 << 20):.1f} MiB "
              f"(ratio {peak['added'] / peak['bound']:.3f}).", ""]
    DOCS.mkdir(exist_ok=True)
    plot(record, cases, DOCS / "performance.png")
    (DOCS / "performance.md").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
