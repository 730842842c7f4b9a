#!/usr/bin/python3
"""Writes the comic-archive fixtures into a folder: cbz/cbr/cb7/tar books, encrypted zips and 7z,
hand-written stored RAR 4 and RAR 5 files with flag variants, and hostile archives.

Usage: make-archive-fixtures.py OUTPUT_DIR [--big] [--quicklook]
--big also writes the entry that inflates to 1 GiB (slow to make).
--quicklook writes only the thumbnailer's reader fixtures, into OUTPUT_DIR/quicklook."""

import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

from PIL import Image


def image_bytes(index, fmt="JPEG", size=(16, 24)):
    img = Image.new("RGB", size, ((index * 37) % 256, (index * 91) % 256, (index * 53) % 256))
    out = io.BytesIO()
    img.save(out, fmt)
    return out.getvalue()


PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
       b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
       b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]>>endobj\n"
       b"trailer<</Root 1 0 R>>\n%%EOF\n")


class RawName(zipfile.ZipInfo):
    """A zip entry whose name bytes are written as given, UTF-8 flag set only when asked."""

    def __init__(self, raw, utf8_flag=False, **kw):
        super().__init__(raw.decode("latin-1"), **kw)
        self.raw = raw
        self.utf8_flag = utf8_flag

    def _encodeFilenameFlags(self):
        return self.raw, (self.flag_bits | 0x800) if self.utf8_flag else (self.flag_bits & ~0x800)


def write_zip(path, entries, stored=True):
    """entries: list of (name str|bytes, data bytes|None for a directory, utf8_flag)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            name, data = entry[0], entry[1]
            flag = entry[2] if len(entry) > 2 else None
            if isinstance(name, str) and flag is None:
                if data is None:
                    z.writestr(zipfile.ZipInfo(name), b"")
                else:
                    z.writestr(name, data)
                continue
            raw = name if isinstance(name, bytes) else name.encode("utf-8")
            info = RawName(raw, utf8_flag=bool(flag), date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, data or b"")


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


# ---- RAR 4, stored entries ----------------------------------------------------------------------

RAR4_SIGNATURE = b"Rar!\x1a\x07\x00"


def rar4_block(block_type, flags, body, add=b""):
    size = 7 + len(body)
    rest = struct.pack("<BHH", block_type, flags, size) + body
    crc = zlib.crc32(rest) & 0xFFFF
    return struct.pack("<H", crc) + rest + add


def rar4(entries, volume=False, solid=False, header_encrypted=False):
    """entries: list of (name, data or None for a folder, encrypted flag)."""
    main_flags = (0x0001 if volume else 0) | (0x0008 if solid else 0) | (0x0080 if header_encrypted else 0)
    out = RAR4_SIGNATURE + rar4_block(0x73, main_flags, b"\x00" * 6)
    for number, (name, data, encrypted) in enumerate(entries):
        raw = name.encode("utf-8")
        flags = 0x8000
        if data is None:
            flags |= 0x00E0
        if encrypted:
            flags |= 0x0004
        if solid and number > 0:
            flags |= 0x0010
        payload = data or b""
        body = struct.pack("<IIBIIBBHI", len(payload), len(payload), 2, zlib.crc32(payload), 0x50210000,
                           20, 0x30, len(raw), 0x10 if data is None else 0x20) + raw
        out += rar4_block(0x74, flags, body, payload)
    out += rar4_block(0x7B, 0x4000, b"")
    return out


# ---- RAR 5, stored entries ----------------------------------------------------------------------

RAR5_SIGNATURE = b"Rar!\x1a\x07\x01\x00"


def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def rar5_block(block_type, flags, body, extra=b"", data=None):
    header = vint(block_type)
    flags |= (0x01 if extra else 0) | (0x02 if data is not None else 0)
    header += vint(flags)
    if extra:
        header += vint(len(extra))
    if data is not None:
        header += vint(len(data))
    header += body + extra
    sized = vint(len(header)) + header
    return struct.pack("<I", zlib.crc32(sized)) + sized + (data or b"")


def rar5(entries, volume=False, solid=False, header_encrypted=False):
    out = RAR5_SIGNATURE
    if header_encrypted:
        out += rar5_block(4, 0, vint(0) + vint(0) + bytes([15]) + b"\x11" * 16)
    out += rar5_block(1, 0, vint((0x0001 if volume else 0) | (0x0004 if solid else 0)))
    for number, (name, data, encrypted) in enumerate(entries):
        raw = name.encode("utf-8")
        payload = data or b""
        file_flags = 0x04 | (0x01 if data is None else 0)
        compression = 0x40 if solid and number > 0 else 0
        body = vint(file_flags) + vint(len(payload)) + vint(0x20) + struct.pack("<I", zlib.crc32(payload))
        body += vint(compression) + vint(0) + vint(len(raw)) + raw
        extra = b""
        if encrypted:
            record = vint(1) + vint(0) + vint(0) + bytes([15]) + b"\x22" * 16 + b"\x33" * 16
            extra = vint(len(record)) + record
        out += rar5_block(2, 0, body, extra, payload)
    out += rar5_block(5, 0, vint(0))
    return out


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def lying_zip(path, name, data, claimed):
    """A one-entry deflated zip whose headers claim `claimed` uncompressed bytes."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    raw = bytearray(open(path, "rb").read())
    struct.pack_into("<I", raw, 22, claimed)
    central = raw.find(b"PK\x01\x02")
    struct.pack_into("<I", raw, central + 24, claimed)
    open(path, "wb").write(bytes(raw))


def png_header_only(width, height):
    """A PNG whose header claims width x height, with one tiny data chunk."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))


def quicklook_fixtures(out):
    out = os.path.join(out, "quicklook")
    stamp = os.path.join(out, ".complete-6")
    if os.path.exists(stamp):
        return
    # zip and 7z add to an archive that is there: start from an empty folder.
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    jpg = [image_bytes(i) for i in range(40)]
    png = image_bytes(7, "PNG")
    webp = {}
    for w, h in ((512, 256), (100, 50), (300, 300), (1000, 800)):
        buf = io.BytesIO()
        Image.new("RGB", (w, h), (200, 40, 40)).save(buf, "WEBP")
        webp[(w, h)] = buf.getvalue()
        with open(os.path.join(out, "%dx%d.webp" % (w, h)), "wb") as f:
            f.write(buf.getvalue())
    with open(os.path.join(out, "not-webp.webp"), "wb") as f:
        f.write(jpg[0])
    pdf_2mb = PDF + b"%" + b"x" * (2 * 1000 * 1000)

    write_zip(os.path.join(out, "order.cbz"), [("b.jpg", jpg[0]), ("a.png", png), ("cover.pdf", PDF)])
    write_zip(os.path.join(out, "pdf-first.cbz"), [("001.jpg", jpg[1]), ("000.pdf", pdf_2mb)])
    with zipfile.ZipFile(os.path.join(out, "big-pdf.cbz"), "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("000.pdf", "w") as f:
            block = b"\x00" * (1 << 20)
            for _ in range(150):
                f.write(block)
        z.writestr("001.jpg", jpg[1])
    write_zip(os.path.join(out, "numeric.cbz"), [("page10.jpg", jpg[10]), ("page2.jpg", jpg[2])])
    write_zip(os.path.join(out, "fork.cbz"), [("._001.jpg", b"\x00\x05\x16\x07"), ("001.jpg", jpg[1])])
    with tarfile.open(os.path.join(out, "fork.cbt"), "w") as t:
        for name, data in (("._001.jpg", b"\x00\x05\x16\x07"), ("001.jpg", jpg[1])):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    write_zip(os.path.join(out, "sjis.cbz"), [("テスト.jpg".encode("shift_jis"), jpg[0], False),
                                              ("日本語の本/漫画の頁.jpg".encode("shift_jis"), jpg[1], False)])
    plain = [("002.jpg", jpg[2], False), ("001.jpg", jpg[1], False), ("sub", None, False)]
    for version, make in ((4, rar4), (5, rar5)):
        with open(os.path.join(out, "plain-rar%d.cbr" % version), "wb") as f:
            f.write(make(plain))
        with open(os.path.join(out, "encrypted-entry-rar%d.cbr" % version), "wb") as f:
            f.write(make([("001.jpg", jpg[1], False), ("notes.txt", b"t", True)]))
        with open(os.path.join(out, "encrypted-headers-rar%d.cbr" % version), "wb") as f:
            f.write(make(plain, header_encrypted=True))
    whole = zip_bytes([("001.jpg", jpg[1]), ("002.jpg", jpg[2])])
    with open(os.path.join(out, "cut-before-central.cbz"), "wb") as f:
        f.write(whole[:whole.find(b"PK\x01\x02")])
    with open(os.path.join(out, "truncated.cbz"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    write_zip(os.path.join(out, "hostile-names.cbz"), [(b"n" * 300 + b".jpg", jpg[1], False),
                                                       (b"a\x00b.jpg", jpg[2], False),
                                                       (b"../../evil.jpg", jpg[3], False),
                                                       (b"/" * 5, jpg[4], False)])
    write_zip(os.path.join(out, "thirty.cbz"), [("%03d.jpg" % i, jpg[i]) for i in range(30)])
    write_zip(os.path.join(out, "zip-named.cbr"), [("001.jpg", jpg[1])])
    write_zip(os.path.join(out, "webp-inside.cbz"), [("001.webp", webp[(100, 50)]), ("002.webp", b"RIFF\x00\x00junk")])
    write_zip(os.path.join(out, "huge-header.cbz"), [("000.png", png_header_only(100000, 100000)), ("001.jpg", jpg[1])])
    lying_zip(os.path.join(out, "bomb.cbz"), "000.jpg", b"\x00" * (200 << 20), 1000)
    with zipfile.ZipFile(os.path.join(out, "many.cbz"), "w", zipfile.ZIP_STORED) as z:
        for i in range(200000):
            z.writestr("%06d.txt" % i, b"")
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i in range(6):
            names.append("%03d.jpg" % i)
            with open(os.path.join(work, names[-1]), "wb") as f:
                f.write(jpg[i])
        run(["zip", "-q", "-0", os.path.join(out, "sixth-encrypted.cbz")] + names[:5], work)
        run(["zip", "-q", "-P", "SECRET", os.path.join(out, "sixth-encrypted.cbz"), names[5]], work)
        run(["zip", "-q", "-0", os.path.join(out, "first-encrypted.cbz")] + names[:1], work)
        run(["zip", "-q", "-P", "SECRET", os.path.join(out, "first-encrypted.cbz"), names[1]], work)
        for name in ("page10.jpg", "page2.jpg"):
            with open(os.path.join(work, name), "wb") as f:
                f.write(jpg[3])
        run(["7z", "a", "-pSECRET", os.path.join(out, "enc.cb7"), "page10.jpg", "page2.jpg"], work)
        # A solid book whose cover ends the stream, behind pages of noise.
        rng = os.urandom
        solid = []
        for i in range(12):
            name = "p%02d.bin" % i
            with open(os.path.join(work, name), "wb") as f:
                f.write(rng(4 << 20))
            solid.append(name)
        cover = "zz.jpg"
        with open(os.path.join(work, cover), "wb") as f:
            f.write(jpg[0] + rng(4 << 20))
        run(["7z", "a", "-ms=on", "-mx=1", "-mqs=off", os.path.join(out, "solid-cover-last.cb7")] + solid + [cover], work)
    open(stamp, "w").close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    big = "--big" in sys.argv[2:]
    if "--quicklook" in sys.argv[2:]:
        quicklook_fixtures(out)
        return
    os.makedirs(out, exist_ok=True)
    pages = [image_bytes(i) for i in range(4)]
    png = image_bytes(9, "PNG")

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    inner = zip_bytes([("i1.jpg", pages[2]), ("i2.jpg", pages[3])])
    put("inner.cbz", inner)
    for i, p in enumerate(pages):
        put("page%d.jpg" % i, p)

    # A book with sub-folders, a directory entry, hidden entries, a nested cbz and a PDF.
    write_zip(os.path.join(out, "book.cbz"), [
        ("dir/", None),
        ("b/002.jpg", pages[1]),
        ("a/001.jpg", pages[0]),
        ("003.png", png),
        (".hidden.jpg", pages[3]),
        ("__MACOSX/._001.jpg", b"\x00\x05\x16\x07"),
        ("notes.txt", b"text"),
        ("inner.cbz", inner),
        ("doc.pdf", PDF),
    ])

    sjis = "日本語の本/001.jpg".encode("shift_jis")
    write_zip(os.path.join(out, "sjis.zip"), [(sjis, pages[0], False),
                                              ("日本語の本/002.jpg".encode("shift_jis"), pages[1], False)])
    write_zip(os.path.join(out, "utf8flag.zip"), [("日本語/001.jpg".encode("utf-8"), pages[0], True)])
    write_zip(os.path.join(out, "lone.zip"), [("テスト.jpg".encode("shift_jis"), pages[0], False),
                                              ("日本語の本/漫画の頁.jpg".encode("shift_jis"), pages[1], False)])
    write_zip(os.path.join(out, "lonealone.zip"), [("テスト.jpg".encode("shift_jis"), pages[0], False)])

    with tempfile.TemporaryDirectory() as work:
        for i, p in enumerate(pages[:3]):
            with open(os.path.join(work, "%03d.jpg" % (i + 1)), "wb") as f:
                f.write(p)
        with open(os.path.join(work, "notes.txt"), "wb") as f:
            f.write(b"secret notes")
        with open(os.path.join(work, "inner.cbz"), "wb") as f:
            f.write(inner)
        images = ["001.jpg", "002.jpg", "003.jpg"]
        run(["zip", "-q", "-P", "SECRET", os.path.join(out, "enc-trad.cbz")] + images, work)
        run(["7z", "a", "-tzip", "-mem=AES256", "-pSECRET", os.path.join(out, "enc-aes.cbz")] + images, work)
        run(["zip", "-q", "-0", os.path.join(out, "enc-notes.cbz")] + images, work)
        run(["zip", "-q", "-P", "SECRET", os.path.join(out, "enc-notes.cbz"), "notes.txt"], work)
        run(["7z", "a", "-ms=on", os.path.join(out, "solid.cb7")] + images + ["inner.cbz"], work)
        run(["7z", "a", "-ms=off", os.path.join(out, "nonsolid.cb7")] + images, work)
        # A solid block whose first entries are whole multiples of 64 KiB, the last a page.
        for name, size in (("001.bin", 128 << 10), ("002.bin", 192 << 10)):
            with open(os.path.join(work, name), "wb") as f:
                f.write(os.urandom(size))
        run(["7z", "a", "-ms=on", "-mx=1", os.path.join(out, "solid-64k.cb7"), "001.bin", "002.bin", "003.jpg"], work)
        # Deflate64 (method 9): libzip and libarchive cannot decompress it, unar can.
        run(["7z", "a", "-tzip", "-mm=Deflate64", os.path.join(out, "deflate64.cbz")] + images, work)
        run(["7z", "a", "-pSECRET", os.path.join(out, "enc.cb7")] + images, work)
        run(["7z", "a", "-pSECRET", "-mhe=on", os.path.join(out, "enc-headers.cb7")] + images, work)
        run(["7z", "a", "-ms=on", "-pSECRET", "-mhe=on", os.path.join(out, "enc-solid.cb7")] + images, work)
        with tarfile.open(os.path.join(out, "book.tar"), "w") as t:
            t.add(os.path.join(work, "001.jpg"), "x/001.jpg")
            t.add(os.path.join(work, "002.jpg"), "x/002.jpg")
            t.add(os.path.join(work, "inner.cbz"), "x/inner.cbz")

    plain = [("001.jpg", pages[0], False), ("sub", None, False), ("sub/002.jpg", pages[1], False),
             (".hidden.jpg", pages[3], False), ("inner.cbz", inner, False)]
    for version, make in ((4, rar4), (5, rar5)):
        put("plain-rar%d.cbr" % version, make(plain))
        put("encrypted-entry-rar%d.cbr" % version, make([("001.jpg", pages[0], True), ("002.jpg", pages[1], False)]))
        put("encrypted-notes-rar%d.cbr" % version, make([("001.jpg", pages[0], False), ("notes.txt", b"t", True)]))
        put("encrypted-headers-rar%d.cbr" % version, make(plain, header_encrypted=True))
        put("solid-rar%d.cbr" % version, make(plain, solid=True))
        put("volume-rar%d.cbr" % version, make(plain, volume=True))

    # Hostile archives.
    write_zip(os.path.join(out, "hostile-names.cbz"), [
        ("001.jpg", pages[0]),
        (b"../../x.cbz", inner, False),
        (b"/abs.cbz", inner, False),
        (b"a\\b.zip", inner, False),
        (b"n" * 300 + b".cbz", inner, False),
    ])
    write_zip(os.path.join(out, "twins.cbz"), [("001.jpg", pages[0]), ("a/inner.cbz", inner), ("b/inner.cbz", inner)])
    nested = zip_bytes([("deep.jpg", pages[0])])
    for level in range(6):
        nested = zip_bytes([("%d.jpg" % level, pages[level % 4]), ("level%d.cbz" % level, nested)])
    put("deep6.cbz", nested)
    whole = zip_bytes([("001.jpg", pages[0]), ("002.jpg", pages[1])])
    put("truncated.cbz", whole[: len(whole) - 30])
    central = whole.find(b"PK\x01\x02")
    put("cut-before-central.cbz", whole[:central])
    lying = bytearray(whole)
    # The first local header claims 0x7fffff00 bytes compressed and uncompressed.
    struct.pack_into("<II", lying, 18, 0x7FFFFF00, 0x7FFFFF00)
    central = lying.find(b"PK\x01\x02")
    struct.pack_into("<II", lying, central + 20, 0x7FFFFF00, 0x7FFFFF00)
    put("lying-sizes.cbz", bytes(lying))
    put("garbage.cbz", b"PK\x03\x04" + bytes(range(256)) * 8)
    put("garbage.cb7", b"7z\xbc\xaf\x27\x1c" + bytes(range(200)))
    put("unknown.cbt", bytes(range(256)) * 4)
    if big:
        path = os.path.join(out, "inflate-1g.cbz")
        if not os.path.exists(path):
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("001.jpg", pages[0])
                with z.open("huge.cbz", "w", force_zip64=True) as f:
                    block = b"\x00" * (1 << 20)
                    for _ in range(1024):
                        f.write(block)


if __name__ == "__main__":
    main()
