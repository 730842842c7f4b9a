#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets, one folder per target, into OUTPUT_DIR: small well-formed (and a
few hostile) archives, images, listings, property lists and keyed archives, so that every fuzzer starts from
the shapes real data takes and the replay tests run every target's main paths.

Usage: make-fuzz-seeds.py OUTPUT_DIR"""

import importlib.util
import io
import json
import os
import plistlib
import struct
import sys
import tarfile
import zipfile

from PIL import Image

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


def load_tool(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(TOOLS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


archives = load_tool("make-archive-fixtures")
images = load_tool("make-image-fixtures")
remocon = load_tool("make-remocon-fixtures")


def image_bytes(fmt, size=(16, 24), mode="RGB", **options):
    img = Image.new(mode, size)
    for y in range(size[1]):
        for x in range(size[0]):
            img.putpixel((x, y), (x * 16 % 256, y * 10 % 256, (x + y) * 7 % 256) if mode == "RGB" else (x * y) % 256)
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def jpeg_with_orientation(orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    return image_bytes("JPEG", exif=exif.tobytes())


def zip_archive(entries, method=zipfile.ZIP_STORED):
    """entries: (name str or raw bytes, data or None for a folder, UTF-8 flag for raw names)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data, *flag in entries:
            if isinstance(name, bytes):
                info = archives.RawName(name, utf8_flag=bool(flag and flag[0]), date_time=(2020, 1, 2, 3, 4, 6))
                info.compress_type = method
            else:
                info = zipfile.ZipInfo(name, date_time=(2021, 5, 6, 7, 8, 10))
                info.compress_type = method
            z.writestr(info, data if data is not None else b"")
    return out.getvalue()


def tar_archive(entries, fmt=tarfile.USTAR_FORMAT):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=fmt) as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1600000000
            if data is None:
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
    return out.getvalue()


# ---- keyed archives -------------------------------------------------------------------------------------

class Obj:
    """A program object: its class chain and its keys (numbers and booleans inline, the rest by reference)."""

    def __init__(self, classes, **keys):
        self.classes = classes
        self.keys = keys


class Date:
    def __init__(self, seconds_since_2001):
        self.seconds = seconds_since_2001


def keyed_archive(root):
    objects = ["$null"]
    class_refs = {}

    def class_ref(chain):
        if chain[0] not in class_refs:
            class_refs[chain[0]] = plistlib.UID(len(objects))
            objects.append({"$classname": chain[0], "$classes": list(chain)})
        return class_refs[chain[0]]

    def ref(value):
        if value is None:
            return plistlib.UID(0)
        index = len(objects)
        objects.append(None)
        if isinstance(value, (str, bytes, bool, int, float)):
            objects[index] = value
        elif isinstance(value, list):
            objects[index] = {"NS.objects": [ref(v) for v in value], "$class": class_ref(["NSArray", "NSObject"])}
        elif isinstance(value, dict):
            keys = list(value)
            objects[index] = {"NS.keys": [ref(k) for k in keys], "NS.objects": [ref(value[k]) for k in keys],
                              "$class": class_ref(["NSDictionary", "NSObject"])}
        elif isinstance(value, Date):
            objects[index] = {"NS.time": float(value.seconds), "$class": class_ref(["NSDate", "NSObject"])}
        elif isinstance(value, Obj):
            body = {}
            for key, v in value.keys.items():
                body[key] = v if isinstance(v, (bool, int, float)) else ref(v)
            body["$class"] = class_ref(value.classes)
            objects[index] = body
        else:
            raise TypeError(value)
        return plistlib.UID(index)

    top = {"root": ref(root)}
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": objects},
                          fmt=plistlib.FMT_BINARY)


def file_list_item(path, network_type=0, is_folder=False, **extra):
    keys = dict(fullPath=path, title=os.path.basename(path.rstrip("/")), networkType=network_type,
                isFolder=is_folder, category="Series", writer="Writer")
    keys.update(extra)
    return Obj(["FileListItem", "NSObject"], **keys)


def sidebar_item(title, path, network_type=0, **extra):
    keys = dict(titleString=title, path=path, networkType=network_type, isFavorites=True,
                uuid="6F9619FF-8B86-D011-B42D-00C04FC964FF")
    keys.update(extra)
    return Obj(["SidebarItem", "NSObject"], **keys)


def history_item(path, file_item=None):
    keys = dict(filePath=path, currentIndex=3, totalPageNumber=24, isSpread=True, isRTL=False,
                firstPageIsCorver=True, isOpenSubFolders=False, scalingOption=1, zoomFactor=1.5,
                lastSavedDate=keyed_archive(Date(700000000.5)), networkType=0 if file_item is None else 2,
                keyImagePath="001.jpg", viewerFileSortOrder=0, bookmarkedItems=keyed_archive([1, 5]), wasRead=False)
    if file_item is not None:
        keys["fileItem"] = keyed_archive(file_item)
    return Obj(["defaultHistoryItem", "NSObject"], **keys)


def read_item(path, enclosing, kind, index, **extra):
    keys = dict(fullPath=path, enclosingPath=enclosing, type=kind, indexNumber=index, transformation=6,
                transformationByMetadata=1, isUsingEffects=False)
    keys.update(extra)
    return Obj(["ReadItem", "NSObject"], **keys)


def psd_with_exif():
    """A Photoshop file whose image resources hold EXIF data (resource 0x0422) with an orientation."""
    exif = b"MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x00"
    resource = b"8BIM\x04\x22\x00\x00" + struct.pack(">I", len(exif)) + exif
    header = b"8BPS\x00\x01" + b"\x00" * 6 + struct.pack(">HIIHH", 3, 2, 2, 8, 3)
    return header + struct.pack(">I", 0) + struct.pack(">I", len(resource)) + resource + struct.pack(">I", 0) + \
        b"\x00\x00" + b"\x7f" * 12


FTP_ITEM = file_list_item("ftp://books.example:2121/comics/vol1.cbz", network_type=2, idString="reader",
                          portNumber=2121, passiveMode=True, encoding=4)


def seven_zip(entries, *options):
    """A 7z archive made by the 7z command (LZMA2 by default), or None where the command is missing."""
    import shutil
    import subprocess
    import tempfile
    if not shutil.which("7z"):
        return None
    with tempfile.TemporaryDirectory() as work:
        for name, data in entries:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        out = os.path.join(work, "seed.7z")
        subprocess.run(["7z", "a", *options, out] + [name for name, _ in entries], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


# ---- the seeds of each target ---------------------------------------------------------------------------

def seeds():
    jpeg = image_bytes("JPEG")
    png = image_bytes("PNG")
    sjis = "日本語の本/第1巻.jpg".encode("shift_jis")
    cp437 = "Caf\u00e9/\u00e9t\u00e9.jpg".encode("cp437")
    euckr = "한국 만화/001.jpg".encode("euc_kr")
    nested = zip_archive([("inner/001.jpg", jpeg)])
    rar4 = archives.rar4([("001.jpg", jpeg, False), ("folder", None, False)])
    rar5 = archives.rar5([("001.jpg", jpeg, False), ("002.png", png, False)])
    unix_listing = (b"total 3\r\n"
                    b"drwxr-xr-x   2 owner group      4096 Jan  2 03:04 Series\r\n"
                    b"-rw-r--r--   1 owner group    123456 Jan  2  2020 vol1.cbz\r\n"
                    b"lrwxrwxrwx   1 owner group        10 Mar 14 12:00 link -> vol1.cbz\r\n")
    dos_listing = b"01-02-20  03:04AM       <DIR>          Series\r\n01-02-20  03:05PM           123456 vol1.cbz\r\n"
    korean_listing = "-rw-r--r--   1 o g 10 Jan  2  2020 한국.cbz\r\n".encode("euc_kr")
    lsar = {"lsarFormatVersion": 2, "lsarProperties": {"XADIsSolid": 1, "XADIsEncrypted": 0},
            "lsarContents": [
                {"XADIndex": 0, "XADFileName": "001.jpg", "XADFileSize": 1234,
                 "XADLastModificationDate": "2020-01-02 03:04:05 +0900", "XADIsSolid": 1},
                {"XADIndex": 1, "XADFileName": "folder/", "XADIsDirectory": 1},
                {"XADIndex": 2, "XADFileName": "002.png", "XADFileSize": 99, "XADIsEncrypted": 1,
                 "XADLastModificationDate": "2020-01-02 03:04:05"}]}
    webp_frames = [Image.new("RGBA", (8, 6), c) for c in ((255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0))]
    animated_webp = io.BytesIO()
    webp_frames[0].save(animated_webp, "WEBP", save_all=True, append_images=webp_frames[1:], duration=[20, 0, 100],
                        loop=2, lossless=True)
    records = [Obj(["tavoFuzzRecord", "NSObject"], name="first", child=[1, 2.5, True, "x", None], count=7,
                   ratio=0.25, flag=True, small=-3)]
    return {
        "plistFuzz": {
            "settings.xml": plistlib.dumps({"viewerBackgroundColor": b"\x01\x02", "historySaveLimitNumber": 100,
                                            "names": ["a", "\u65e5"], "when": 1.5, "on": True}),
            "settings.bplist": plistlib.dumps({"nested": {"list": [1, -2, 3.25, b"data"], "empty": {}}},
                                              fmt=plistlib.FMT_BINARY),
        },
        "ftpListingFuzz": {
            "unix.txt": b"\x00" + unix_listing,
            "dos.txt": b"\x01" + dos_listing,
            "euc-kr.txt": b"\x05" + korean_listing,
        },
        "entryNameDecoderFuzz": {"shift-jis.bin": sjis, "cp437.bin": cp437, "euc-kr.bin": euckr,
                                 "utf-8.bin": "漫画/001.jpg".encode("utf-8")},
        "rarHeaderScannerFuzz": {"rar4.rar": rar4, "rar5.rar": rar5,
                                 "rar4-solid.rar": archives.rar4([("a.jpg", jpeg, False), ("b.jpg", jpeg, False)],
                                                                 solid=True)},
        "zipArchiveFuzz": {
            "book.cbz": zip_archive([("001.jpg", jpeg), ("002.png", png), ("sub/", None), ("__MACOSX/._001.jpg", b"x"),
                                     ("inner.cbz", nested)]),
            "deflated.cbz": zip_archive([("001.jpg", jpeg), ("notes.txt", b"text " * 50)], zipfile.ZIP_DEFLATED),
            "shift-jis.zip": zip_archive([(sjis, jpeg, False), ("日本語/".encode("shift_jis"), None, False)]),
            "utf8-flag.zip": zip_archive([("日本語/001.jpg".encode("utf-8"), jpeg, True)]),
        },
        "normalArchiverFuzz": {
            "book.tar": tar_archive([("book/", None), ("book/001.jpg", jpeg), ("book/inner.cbz", nested)]),
            "pax.tar": tar_archive([("한국/001.jpg", jpeg)], tarfile.PAX_FORMAT),
            "gnu.tar": tar_archive([("a" * 120 + ".jpg", png)], tarfile.GNU_FORMAT),
            "cp437.zip": zip_archive([(cp437, jpeg, False)]),
            "rar4.rar": rar4,
            "rar5.rar": rar5,
        },
        "partialArchiveParserFuzz": {
            "book.cbz": zip_archive([("b.jpg", jpeg), ("a.png", png), ("cover.pdf", b"%PDF-1.4\n"),
                                     ("._a.png", b"x"), ("sub/", None)]),
            "shift-jis.zip": zip_archive([(sjis, jpeg, False)]),
            "fork.tar": tar_archive([("__MACOSX/._001.jpg", b"x"), ("001.jpg", jpeg), ("dir/", None)]),
            "rar5.rar": rar5,
            "stored.cbz": zip_archive([("001.jpg", jpeg)]),
            "solid.7z": seven_zip([("001.jpg", jpeg), ("002.png", png)], "-ms=on", "-mx=1"),
            "nonsolid.7z": seven_zip([("001.jpg", jpeg), ("002.png", png)], "-ms=off"),
        },
        "archivedFileTreeFuzz": {
            "paths.txt": b"\x01a/\n\x02a/1.jpg\n\x02a/2.jpg\n\x00b.txt\n\x02x/a/1.jpg\n\x02y/a/2.jpg\n\x00<&\">.jpg\n",
        },
        "unarListingFuzz": {"listing.json": json.dumps(lsar).encode(),
                            "error.json": b'{"lsarError": "Archive parsing failed", "lsarContents": []}'},
        "jpegDecoderFuzz": {"rgb.jpg": jpeg, "progressive.jpg": image_bytes("JPEG", (40, 30), progressive=True),
                            "gray.jpg": image_bytes("JPEG", (9, 7), mode="L"),
                            "subsampled.jpg": image_bytes("JPEG", (33, 17), subsampling=2)},
        "webpImageFuzz": {"lossy.webp": image_bytes("WEBP", (12, 10)),
                          "lossless.webp": image_bytes("WEBP", (5, 9), lossless=True),
                          "animated.webp": animated_webp.getvalue()},
        "apngReaderFuzz": {"animated.png": images.apng(), "frame-outside.png": images.apng(frame_outside=True),
                           "still.png": png},
        "gifReaderFuzz": {"looped.gif": images.gif(0), "once.gif": images.gif(None)},
        "exifReaderFuzz": {"orientation-%d.jpg" % o: jpeg_with_orientation(o) for o in (1, 6, 8)},
        "imageSourceFuzz": {"signature.png": b"\x00" + png, "jpeg-hint.jpg": b"\x01" + jpeg_with_orientation(6),
                            "gif.gif": b"\x00" + images.gif(0), "tga-hint.tga": b"\x02" + image_bytes("TGA", (4, 3)),
                            "tiff-hint.tif": b"\x03" + image_bytes("TIFF", (4, 3)),
                            "webp.webp": b"\x00" + image_bytes("WEBP", (6, 4))},
        "keyedUnarchiverFuzz": {
            "values.keyed": keyed_archive(["text", 42, -1.5, True, b"\x00\xff", {"key": [Date(0.0), None]}]),
            "record.keyed": keyed_archive(records),
            "item.keyed": keyed_archive(FTP_ITEM),
            "sidebar.keyed": keyed_archive(sidebar_item("Comics", "/home/reader/Comics")),
            "history.keyed": keyed_archive([history_item("/home/reader/Comics/vol1.cbz")]),
        },
        "pasteboardItemFuzz": {
            "local-item.keyed": keyed_archive(file_list_item("/home/reader/Comics/vol1.cbz")),
            "ftp-item.keyed": keyed_archive(file_list_item("ftp://h.example/c/v.cbz", 2, passwordString="secret",
                                                           idString="u", portNumber=21)),
            "sidebar.keyed": keyed_archive(sidebar_item("Server", "ftp://h.example:2121/", 2, idString="u",
                                                        portNumber=2121, passwordString="secret")),
            "page.keyed": keyed_archive(read_item("dir/p01.jpg", "/home/reader/Comics/vol1.cbz", 1, 3)),
            "ftp-page.keyed": keyed_archive(read_item("h.example/c/p05.jpg", "h.example/c", 5, 4, sourceFtpServer=Obj(
                ["ftpServer", "NSObject"], address="h.example/c/", idString="u", _passwordString="secret",
                port=2121, isPassiveMode=True, encoding=4))),
        },
        # A page's own bytes with a new orientation: JPEG, TIFF and Photoshop files (the first byte is the code).
        "pageOrientationFuzz": {
            "jpeg": b"\x06" + image_bytes("JPEG"),
            "jpeg-exif": b"\x08" + jpeg_with_orientation(3),
            "tiff": b"\x05" + image_bytes("TIFF", (4, 3)),
            "psd": b"\x06" + psd_with_exif(),
        },
        # The remote control's messages: the companion's forms, one with CR LF inside, each also as a TCP
        # line (the first byte picks the transport in the target).
        "remoteMessageFuzz": {
            "%s-%s" % (transport, name): prefix + data + suffix
            for name, data in (("page.archive", remocon.plain_array(["2000", "5"])),
                               ("state.archive", remocon.plain_array(["3000", True, False])),
                               ("jump.archive", remocon.companion_array(["1016", "5"])),
                               ("listing.archive", remocon.plain_array(["20001", "/home/reader"])),
                               ("crlf.archive", remocon.plain_array(["20002", "/a\r\nb"])))
            for transport, prefix, suffix in (("ble", b"\x00", b""), ("tcp", b"\x01", b"\r\n"))
        },
        "historyFileFuzz": {
            "local.history": keyed_archive([history_item("/home/reader/Comics/vol1.cbz")]),
            "ftp.history": keyed_archive([history_item("/comics/vol1.cbz", FTP_ITEM),
                                          history_item("/home/reader/b.zip")]),
        },
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for target, files in seeds().items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            if data is None:
                continue
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
