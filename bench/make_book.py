#!/usr/bin/env python3
"""Writes a book-like PDF for the benchmarks: N pages of body text in two fonts,
each page with its own content stream and, every few pages, an image of its own, so that the
file grows with the page count the way a real book's does (tens of kilobytes a page).

    python3 bench/make_book.py PAGES OUT.pdf [--images EVERY] [--object-streams]

With --object-streams the dictionaries (pages, fonts, catalog) go into an object stream with a
cross-reference stream, as current producers write them.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures"))
from pdfgen import Doc, flate_obj  # noqa: E402

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there been one all we their has would when "
         "folded sheet signature spine quire leaf binding paper press margin gutter creep thread "
         "needle station head tail fore edge octavo quarto folio").split()


def body_text(rng, lines):
    ops = ["BT /F1 10 Tf 12 TL 72 720 Td\n"]
    for i in range(lines):
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(9, 13)))
        ops.append("(%s) '\n" % words)
        if i % 15 == 14:
            ops.append("/F2 10 Tf () ' /F1 10 Tf\n")
    ops.append("ET\n")
    return "".join(ops)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("pages", type=int)
    ap.add_argument("out")
    ap.add_argument("--images", type=int, default=2, help="an image every N pages (0: none)")
    ap.add_argument("--object-streams", action="store_true", help="dictionaries in an object stream")
    args = ap.parse_args()
    rng = random.Random(1234)
    doc = Doc()
    doc.add("<< /Type /Catalog /Pages 2 0 R >>", 1)
    doc.next_num = 3
    f1 = doc.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")
    f2 = doc.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>")
    kids = []
    for n in range(1, args.pages + 1):
        content = body_text(rng, 48)
        xobjects = ""
        if args.images and n % args.images == 0:
            side = 200
            pixels = rng.randbytes(side * side)
            img = doc.add(flate_obj(pixels, " /Type /XObject /Subtype /Image /Width %d /Height %d "
                                    "/ColorSpace /DeviceGray /BitsPerComponent 8" % (side, side)))
            xobjects = " /XObject << /Im1 %d 0 R >>" % img
            content += "q 200 0 0 200 206 60 cm /Im1 Do Q\n"
        c = doc.add(flate_obj(content))
        kids.append(doc.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                            "/Resources << /Font << /F1 %d 0 R /F2 %d 0 R >>%s >> >>"
                            % (c, f1, f2, xobjects)))
    doc.add("<< /Type /Pages /Kids [%s] /Count %d >>"
            % (" ".join("%d 0 R" % k for k in kids), len(kids)), 2)
    if args.object_streams:
        packed = {n for n, body in doc.objs.items() if b"stream\n" not in body}
        data = doc.write_compressed(1, packed)
    else:
        data = doc.write_classic(1)
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
