"""Writes two hostile documents into the folder given: bomb.pdf, whose only page lies in an
object stream that inflates far past any decoding budget, and deep.pdf, a page tree 100,000
levels deep."""
import sys
import zlib


def pdf(objects):
    parts = [b"%PDF-1.5\n"]
    offsets, size = [], len(parts[0])
    for number, body in enumerate(objects, 1):
        offsets.append(size)
        text = b"%d 0 obj\n%s\nendobj\n" % (number, body)
        parts.append(text)
        size += len(text)
    parts.append(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    parts.append(b"".join(b"%010d 00000 n \n" % o for o in offsets))
    parts.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                 % (len(objects) + 1, size))
    return b"".join(parts)


def main(folder):
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"
    header = b"3 0 "
    packed = zlib.compress(header + page + b" " * (256 << 20), 9)
    bomb = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream"
            % (len(header), len(packed), packed)]
    with open(folder + "/bomb.pdf", "wb") as f:
        f.write(pdf(bomb))
    levels = 100000
    deep = [b"<< /Type /Catalog /Pages 2 0 R >>"]
    deep += [b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (3 + i) for i in range(levels)]
    deep.append(b"<< /Type /Page /MediaBox [0 0 612 792] >>")
    with open(folder + "/deep.pdf", "wb") as f:
        f.write(pdf(deep))


if __name__ == "__main__":
    main(sys.argv[1])
