#!/usr/bin/env python3
"""The size figure of the README: the saving of each JPEG file against its
size, for qex (what `qex pack` writes, from `qex list --json`), JPEG XL's
lossless JPEG recompression (`cjxl --lossless_jpeg=1 -e 7`) and `xz -9e`, as a
plain SVG (no package beyond Python's standard library).

    python3 bench/saving_figure.py --qex build/qex PHOTOS... > saving.svg
    python3 bench/saving_figure.py --list list.json > saving.svg

PHOTOS are JPEG files or folders (taken with -r). With --list, the sizes of
qex come from a `qex list --json` document made before, whose names must
still lead to the JPEG files (cjxl and xz read them). A tool that is not
installed, or fails on a file, leaves that file's point out; --sizes writes
every file's four sizes as CSV beside the figure.
"""
import argparse
import concurrent.futures
import csv
import json
import lzma
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def qex_sizes(qex, paths, threads):
    """The `qex list --json` document of the paths."""
    command = [qex, "list", "--json", "-r"] + (["-T", str(threads)] if threads else []) + paths
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode not in (0, 1):
        sys.exit("saving_figure: qex list failed: " + run.stderr.decode(errors="replace"))
    return json.loads(run.stdout)


def xz_size(path):
    if shutil.which("xz"):
        run = subprocess.run(["xz", "-9e", "-T1", "-c", path], stdout=subprocess.PIPE, check=False)
        return len(run.stdout) if run.returncode == 0 else None
    with open(path, "rb") as f:
        return len(lzma.compress(f.read(), preset=9 | lzma.PRESET_EXTREME))


def jxl_size(path, folder):
    if not shutil.which("cjxl"):
        return None
    out = os.path.join(folder, str(abs(hash(path))) + ".jxl")
    run = subprocess.run(["cjxl", "--lossless_jpeg=1", "-e", "7", "--quiet", path, out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if run.returncode != 0 or not os.path.exists(out):
        return None
    size = os.path.getsize(out)
    os.remove(out)
    return size


def peer_sizes(entries, jobs):
    """(xz, JPEG XL) sizes per entry, each tool on `jobs` files at once."""
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        xz = list(pool.map(lambda e: xz_size(e["name"]), entries))
        jxl = list(pool.map(lambda e: jxl_size(e["name"], folder), entries))
    return xz, jxl


def saving(original, packed):
    return None if packed is None else 100.0 * (original - packed) / original


SERIES = [("qex", "#1f5fbf"), ("JPEG XL (cjxl -e 7)", "#e07b00"), ("xz -9e", "#808080")]


def svg(points, totals, count):
    """points[i]: (jpeg size, [saving per series or None])."""
    width, height = 820, 500
    left, right, top, bottom = 70, 20, 50, 60
    plot_w, plot_h = width - left - right, height - top - bottom
    sizes = [p[0] for p in points]
    savings = [s for p in points for s in p[1] if s is not None]
    x_lo = 10 ** math.floor(math.log10(min(sizes)))
    x_hi = 10 ** math.ceil(math.log10(max(sizes)))
    y_lo = min(-5.0, 5 * math.floor(min(savings) / 5))
    y_hi = max(35.0, 5 * math.ceil(max(savings) / 5))

    def x_of(size):
        return left + plot_w * (math.log10(size) - math.log10(x_lo)) / (math.log10(x_hi) - math.log10(x_lo))

    def y_of(value):
        return top + plot_h * (y_hi - value) / (y_hi - y_lo)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="22" font-size="15" font-weight="bold">Saving per file against its size '
           f'({count} JPEG files)</text>']
    # Grid and axes.
    step = 5 if y_hi - y_lo <= 60 else 10
    value = math.ceil(y_lo / step) * step
    while value <= y_hi:
        y = y_of(value)
        colour = "#999" if value == 0 else "#e4e4e4"
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + plot_w}" y2="{y:.1f}" stroke="{colour}"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">{value:g}%</text>')
        value += step
    size = x_lo
    while size <= x_hi:
        x = x_of(size)
        label = f"{size / 1e6:g} MB" if size >= 1e6 else f"{size / 1e3:g} KB" if size >= 1e3 else f"{size:g} B"
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + plot_h}" stroke="#e4e4e4"/>')
        out.append(f'<text x="{x:.1f}" y="{top + plot_h + 18}" text-anchor="middle">{label}</text>')
        size *= 10
    out.append(f'<rect x="{left}" y="{top}" width="{plot_w}" height="{plot_h}" fill="none" stroke="#666"/>')
    out.append(f'<text x="{left + plot_w / 2}" y="{height - 18}" text-anchor="middle">size of the JPEG file '
               f'(log scale)</text>')
    out.append(f'<text transform="translate(18,{top + plot_h / 2}) rotate(-90)" text-anchor="middle">'
               f'saving (how much smaller than the JPEG file)</text>')
    # The points, the weakest series first so that qex's stay on top.
    for index in reversed(range(len(SERIES))):
        colour = SERIES[index][1]
        for size, values in points:
            if values[index] is None:
                continue
            out.append(f'<circle cx="{x_of(size):.1f}" cy="{y_of(values[index]):.1f}" r="2.6" fill="{colour}" '
                       f'fill-opacity="0.75"/>')
    # The legend: each series with its saving over all files and its median.
    for index, (name, colour) in enumerate(SERIES):
        if totals[index] is None:
            continue
        y = top + 16 + 18 * index
        total, median = totals[index]
        out.append(f'<circle cx="{left + plot_w - 300}" cy="{y - 4}" r="4" fill="{colour}"/>')
        out.append(f'<text x="{left + plot_w - 290}" y="{y}">{name}: {total:.1f}% in all, median {median:.1f}%</text>')
    out.append('</svg>')
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="*", help="JPEG files or folders")
    parser.add_argument("--qex", default="build/qex", help="the qex program (default: build/qex)")
    parser.add_argument("--list", help="a qex list --json document to take the sizes of qex from")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="files at once for cjxl and xz")
    parser.add_argument("--threads", type=int, default=0, help="qex -T (default: qex's own)")
    parser.add_argument("--sizes", help="also write every file's sizes to this CSV file")
    arguments = parser.parse_args()
    if arguments.list:
        with open(arguments.list) as f:
            document = json.load(f)
    elif arguments.paths:
        document = qex_sizes(arguments.qex, arguments.paths, arguments.threads)
    else:
        parser.error("give JPEG files or folders, or --list")
    entries = [e for e in document["files"] if e.get("kind") == "jpeg" and e.get("size") and "segment" not in e]
    if not entries:
        sys.exit("saving_figure: no JPEG file listed")
    xz, jxl = peer_sizes(entries, max(1, arguments.jobs))
    points = []
    rows = []
    for entry, xz_bytes, jxl_bytes in zip(entries, xz, jxl):
        original = entry["size"]
        values = [saving(original, entry["packed_size"]), saving(original, jxl_bytes), saving(original, xz_bytes)]
        points.append((original, values))
        rows.append([entry["name"], original, entry["packed_size"], jxl_bytes, xz_bytes])
    totals = []
    for index, packed in enumerate([[r[2] for r in rows], [r[3] for r in rows], [r[4] for r in rows]]):
        pairs = [(r[1], p) for r, p in zip(rows, packed) if p is not None]
        if not pairs:
            totals.append(None)
            continue
        whole = sum(o for o, _ in pairs)
        totals.append((100.0 * (whole - sum(p for _, p in pairs)) / whole,
                       statistics.median(p[1][index] for p in points if p[1][index] is not None)))
    if arguments.sizes:
        with open(arguments.sizes, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(["file", "jpeg", "qex", "jxl", "xz"])
            writer.writerows(rows)
    sys.stdout.write(svg(points, totals, len(points)))


if __name__ == "__main__":
    main()
