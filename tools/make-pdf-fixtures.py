#!/usr/bin/env python3
"""Writes the small PDF fixtures of the imaging tests into the folder given as the only argument.

Each file is written by hand (objects, cross-reference table, trailer) so that every box, rotation
and information entry is exactly what the tests expect:
  corners.pdf      two pages, MediaBox 0 0 200 300; page 1 has a red square at its top-left corner,
                   blue at top-right, green at bottom-left (40 x 40 each); Info Title "Corner Test"
  cropbox.pdf      MediaBox 0 0 600 800, CropBox 50 100 450 700; the same corner marks at the
                   crop box's corners; Info Title present but empty
  rotate90.pdf     MediaBox 0 0 200 300, /Rotate 90, the corner marks; no Info dictionary
  a4.pdf           MediaBox 0 0 595 842 with the corner marks
  trim.pdf         MediaBox 0 0 200 200, white with a black square from 60 to 140 on both axes
  not-a-pdf.pdf    text bytes, no PDF at all
"""
import os
import sys


def corner_marks(x0, y0, w, h, side=40):
    top = y0 + h - side
    right = x0 + w - side
    return (
        f"1 1 1 rg {x0} {y0} {w} {h} re f\n"
        f"1 0 0 rg {x0} {top} {side} {side} re f\n"
        f"0 0 1 rg {right} {top} {side} {side} re f\n"
        f"0 1 0 rg {x0} {y0} {side} {side} re f\n"
    )


def write_pdf(path, pages, info=None):
    """pages: list of (page dictionary extras, content stream text); info: dict or None."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_obj = add(None)
    kids = []
    for extras, content in pages:
        data = content.encode("latin-1")
        stream = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(add(f"<< /Type /Page /Parent {pages_obj} 0 R {extras} /Contents {stream} 0 R >>".encode()))
    objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages_obj} 0 R >>".encode()
    kid_refs = " ".join(f"{k} 0 R" for k in kids)
    objects[pages_obj - 1] = f"<< /Type /Pages /Kids [{kid_refs}] /Count {len(kids)} >>".encode()
    info_obj = None
    if info is not None:
        entries = " ".join(f"/{k} ({v})" for k, v in info.items())
        info_obj = add(f"<< {entries} >>".encode())

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n".encode()
    out += b"0000000000 65535 f \n"
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    trailer = f"<< /Size {len(objects) + 1} /Root {catalog} 0 R"
    if info_obj:
        trailer += f" /Info {info_obj} 0 R"
    out += f"trailer\n{trailer} >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-pdf-fixtures.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_pdf(
        os.path.join(folder, "corners.pdf"),
        [("/MediaBox [0 0 200 300]", corner_marks(0, 0, 200, 300)), ("/MediaBox [0 0 200 300]", corner_marks(0, 0, 200, 300))],
        {"Title": "Corner Test"},
    )
    write_pdf(
        os.path.join(folder, "cropbox.pdf"),
        [("/MediaBox [0 0 600 800] /CropBox [50 100 450 700]", "0 0 0 rg 0 0 600 800 re f\n" + corner_marks(50, 100, 400, 600))],
        {"Title": ""},
    )
    write_pdf(
        os.path.join(folder, "rotate90.pdf"),
        [("/MediaBox [0 0 200 300] /Rotate 90", corner_marks(0, 0, 200, 300))],
    )
    write_pdf(os.path.join(folder, "a4.pdf"), [("/MediaBox [0 0 595 842]", corner_marks(0, 0, 595, 842))])
    write_pdf(
        os.path.join(folder, "trim.pdf"),
        [("/MediaBox [0 0 200 200]", "1 1 1 rg 0 0 200 200 re f\n0 0 0 rg 60 60 80 80 re f\n")],
        {"Title": "Trim"},
    )
    with open(os.path.join(folder, "not-a-pdf.pdf"), "wb") as f:
        f.write(b"this is not a PDF document\n")


if __name__ == "__main__":
    main()
