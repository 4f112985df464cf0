#!/usr/bin/env python3
"""The engine's layers, checked and drawn.

The folders of src/ stand in the order of LAYERS, the lowest first. Every source file lies in one
of them and names the engine headers it includes by folder ("pdf/doc.h"); it may include a header
of its own folder or of a folder below, never one above, and no two file pairs (name.h with
name.cpp) may use each other, directly or around a loop. The public headers of include/ belong to
the interfaces alone.

    check_layers.py SRC                 check; exit status 1 and one line per fault
    check_layers.py SRC --picture SVG   also check that SVG is the picture drawn from SRC now
    check_layers.py SRC --draw SVG      draw the picture into SVG (doc/layers.svg is made so)
"""
import argparse
import os
import re
import sys
from xml.sax.saxutils import escape

# (folder, what it does), the lowest layer first. The README's layout table says the same.
LAYERS = [
    ("base", "byte views and classes, the output buffer and number format, messages, "
             "the worker pool"),
    ("codec", "the DEFLATE decoder and encoder, PNG predictors"),
    ("pdf", "reading PDF: tokens, classic byte rules, the object table, loading, object "
            "streams, pages, resources, annotations, content filters"),
    ("layout", "planning: sheet sizes, page selection, the planner, folds and grids, "
               "geometry, marks, the plan as JSON"),
    ("write", "writing: renumbering, carried objects, page forms, sides, object streams, "
              "the file writer, safe output"),
    ("api", "the two C interfaces: imposition and classic"),
]
PUBLIC_HEADER_LAYER = "api"
SOURCE_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank_of(folder):
    for k, (name, _) in enumerate(LAYERS):
        if name == folder:
            return k
    return None


def pair_of(path):
    """folder/name of a source file: a header and its source are one pair."""
    return os.path.splitext(path)[0]


def read_tree(src):
    """{folder/file: [included paths]} for every source file under src, and the faults found
    reading it (a file outside the layer folders)."""
    files, faults = {}, []
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
            if "/" not in rel or rank_of(rel.split("/")[0]) is None or rel.count("/") > 1:
                faults.append(f"{rel}: not in a layer folder ({', '.join(n for n, _ in LAYERS)})")
                continue
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                files[rel] = INCLUDE.findall(f.read())
    return files, faults


def check(src):
    files, faults = read_tree(src)
    public = os.path.join(os.path.dirname(os.path.abspath(src)), "include")
    uses = {}
    for rel, includes in sorted(files.items()):
        folder = rel.split("/")[0]
        for target in includes:
            if target in files:
                if rank_of(target.split("/")[0]) > rank_of(folder):
                    faults.append(f"{rel}: includes {target}, a layer above {folder}/")
                if pair_of(target) != pair_of(rel):
                    uses.setdefault(pair_of(rel), set()).add(pair_of(target))
            elif os.path.exists(os.path.join(public, target)):
                if folder != PUBLIC_HEADER_LAYER:
                    faults.append(f"{rel}: includes the public header {target}; only "
                                  f"{PUBLIC_HEADER_LAYER}/ may")
            elif os.path.exists(os.path.join(src, folder, target)) or any(
                    target == os.path.basename(f) for f in files):
                faults.append(f"{rel}: includes \"{target}\" without its folder")
            else:
                faults.append(f"{rel}: includes \"{target}\", which is no file of the engine")
    for loop in loops(uses):
        faults.append("file pairs that use each other: " + " -> ".join(loop + loop[:1]))
    return files, uses, faults


def loops(uses):
    """The strongly connected groups of more than one pair, each as one loop through it."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(uses.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(uses):
        if v not in index:
            visit(v)
    found = []
    for group in groups:
        # A path back to the group's first pair through the group's members.
        members, start = set(group), group[0]
        paths, seen = [[start]], {start}
        while paths:
            path = paths.pop(0)
            nxt = sorted(uses.get(path[-1], ()) & members)
            if start in nxt and len(path) > 1:
                found.append(path)
                break
            for w in nxt:
                if w not in seen:
                    seen.add(w)
                    paths.append(path + [w])
    return found


def draw(files, uses):
    """The layers as a tower of bands, the lowest at the bottom, each with its file pairs in the
    order of their depth inside the folder; on the right, an arc from every folder to each
    folder it uses."""
    pairs = {}
    for rel in files:
        pairs.setdefault(rel.split("/")[0], set()).add(pair_of(rel))
    depth = {}

    def depth_of(p, trail=()):
        if p not in depth:
            folder = p.split("/")[0]
            inner = [q for q in uses.get(p, ()) if q.split("/")[0] == folder and q not in trail]
            depth[p] = 1 + max((depth_of(q, trail + (p,)) for q in inner), default=-1)
        return depth[p]

    margin, label_w, band_w, gap, box_h = 16, 290, 800, 12, 24
    arcs_w = 190
    width = margin + band_w + arcs_w
    area = band_w - label_w - 12
    bands = []  # (name, what, rows of (name, x, w), height), the lowest first
    for name, what in LAYERS:
        rows, row, x = [], [], 0.0
        for p in sorted(pairs.get(name, ()), key=lambda p: (depth_of(p), p)):
            n = p.split("/")[1]
            w = 14 + 7.3 * len(n)
            if row and x + w > area:
                rows.append(row)
                row, x = [], 0.0
            row.append((n, x, w))
            x += w + 6
        if row:
            rows.append(row)
        lines = wrap(what, 46)
        height = max(30 + 14 * len(lines), 14 + len(rows) * (box_h + 6) + 8, 62)
        bands.append((name, lines, rows, height))
    title_h = 34
    height = title_h + sum(b[3] for b in bands) + gap * (len(bands) - 1) + 2 * margin
    top, y = {}, margin + title_h
    for name, _, _, h in reversed(bands):
        top[name] = y
        y += h + gap
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, Verdana, sans-serif">',
        f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
        f'<text x="{margin}" y="{margin + 14}" font-size="15" font-weight="bold" fill="#222">'
        "src/ in layers: each folder uses only folders below it</text>",
    ]
    fills = ["#eceff4", "#e4f1e8", "#e6edf9", "#f7efdf", "#f6e6ee", "#ebe7f7"]
    for k, (name, lines, rows, h) in enumerate(bands):
        t = top[name]
        out.append(f'<rect x="{margin}" y="{t}" width="{band_w}" height="{h}" rx="8" '
                   f'fill="{fills[k % len(fills)]}" stroke="#8a8fa3"/>')
        out.append(f'<text x="{margin + 12}" y="{t + 22}" font-size="16" font-weight="bold" '
                   f'fill="#222">{escape(name)}/</text>')
        for i, line in enumerate(lines):
            out.append(f'<text x="{margin + 12}" y="{t + 40 + 14 * i}" font-size="11" '
                       f'fill="#444">{escape(line)}</text>')
        for r, row in enumerate(rows):
            by = t + 12 + r * (box_h + 6)
            for n, x, w in row:
                bx = margin + label_w + x
                out.append(f'<rect x="{bx:.1f}" y="{by}" width="{w:.1f}" height="{box_h}" '
                           'rx="4" fill="#ffffff" stroke="#6f7488"/>')
                out.append(f'<text x="{bx + w / 2:.1f}" y="{by + 16}" font-size="12" '
                           'text-anchor="middle" font-family="DejaVu Sans Mono, monospace" '
                           f'fill="#222">{escape(n)}</text>')
    # One arc for every pair of folders where a file of the upper uses a file of the lower,
    # from the upper band's right edge to the lower's; longer spans stand further out.
    edges = set()
    for p, targets in uses.items():
        for q in targets:
            a, b = p.split("/")[0], q.split("/")[0]
            if a != b:
                edges.add((a, b))
    ends = {}  # band: its arc ends, top to bottom
    for a, b in edges:
        ends.setdefault(a, []).append((rank_of(b), (a, b)))
        ends.setdefault(b, []).append((rank_of(a), (a, b)))
    at = {}
    for name, items in ends.items():
        h = next(b[3] for b in bands if b[0] == name)
        items.sort(key=lambda item: -item[0])
        for i, (_, edge) in enumerate(items):
            at[(name, edge)] = top[name] + h * (i + 1) / (len(items) + 1)
    x = margin + band_w
    for a, b in sorted(edges, key=lambda e: (rank_of(e[0]) - rank_of(e[1]), rank_of(e[1]))):
        y1, y2 = at[(a, (a, b))], at[(b, (a, b))]
        reach = 22 + 30 * (rank_of(a) - rank_of(b) - 1) + 4 * rank_of(b)
        out.append(f'<path d="M{x},{y1:.1f} C{x + reach},{y1:.1f} {x + reach},{y2:.1f} '
                   f'{x + 7},{y2:.1f}" fill="none" stroke="#4b5068" stroke-width="1.4"/>')
        out.append(f'<path d="M{x},{y2:.1f} l8,-4 l0,8 z" fill="#4b5068"/>')
        out.append(f'<circle cx="{x}" cy="{y1:.1f}" r="2.6" fill="#4b5068"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}".strip()
    return lines + [line] if line else lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("src")
    parser.add_argument("--picture", help="fail unless this SVG is the picture drawn now")
    parser.add_argument("--draw", help="write the picture to this SVG")
    args = parser.parse_args()
    files, uses, faults = check(args.src)
    for fault in faults:
        print(fault)
    picture = draw(files, uses)
    if args.draw:
        with open(args.draw, "w", encoding="utf-8") as f:
            f.write(picture)
    if args.picture:
        with open(args.picture, encoding="utf-8") as f:
            if f.read() != picture:
                print(f"{args.picture} is not the picture of the layers as they stand: draw it "
                      f"again with tests/check_layers.py src --draw {args.picture}")
                faults.append("picture")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
