#!/usr/bin/python3
"""Writes the tiny-file fixtures into the folder given as the only argument: files of at most a few hundred
bytes (one archive excepted) whose headers or compressed data declare pictures or entries of hundreds of
megabytes. Opening any of them must stay within a bounded amount of memory: each is shown at the size its
data justify, or refused.

The first five are the shapes first found: written byte for byte. The others are made from small real
pictures (Pillow) whose declared sizes are then raised, one of each kind the decoders bound.
"""
import bz2
import io
import os
import struct
import sys
import tarfile

from PIL import Image

OUT = sys.argv[1] if len(sys.argv) > 1 else "fixtures/tiny-files"

FOUND = {
    # A 16000 x 16000 GIF screen with one 1 x 1 frame at its far corner.
    "gif-screen16000-far-1x1.gif":
        "474946383961803e803e800000000000ffffff21f904000a0000002c7f3e7f3e010001000002024401003b",
    # A lossless WebP of 16000 x 16000 whose prefix codes spend no bits on a pixel.
    "webp-vp8l-16000-handmade.webp": "5249464616000000574542505650384c090000002f7ffe9f1f8888fe0700",
    # A 24-bit BMP declaring 16000 x 16000 with 16 bytes of pixels.
    "bmp-24bit-16000-truncated.bmp":
        "424d46000000000000003600000028000000803e0000803e0000010018000000000000000000130b0000130b00000000"
        "00000000000000000000000000000000000000000000",
    # A PNG declaring 16000 x 16000 with an 11-byte IDAT.
    "png-16000-tiny-idat.png":
        "89504e470d0a1a0a0000000d4948445200003e8000003e800806000000417edfde0000000c49444154789c6360a03d0000"
        "0064000186643c350000000049454e44ae426082",
    # A zip entry compressed with bzip2 (method 12) that inflates to a 192 MB BMP of 8000 x 8000.
    "zip-bzip2-bmp-8000.cbz":
        "504b03042e0000000c0000002100d1d53ad4e400000036b0710b08000000706167652e626d70425a683931415926535"
        "9eee0b408057e3b7c88f008084080400100500220004000000820007053000026a928f50c8c9e37ad7652a025ae338c"
        "a4a809719bcb59515012f7922a025d7366b79f6cbacb9ebbbf77ba4a8097f3141592653590e09e2df015f8e4000c00"
        "00008200030804d4642a025a90a80973141592653590e09e2df015f8e4000c0000008200030804d4642a025a90a809"
        "73141592653590e09e2df015f8e4000c0000008200030804d4642a025a90a80973141592653593e1474120040614800"
        "c00008000008200030cc0529a64140362828078bb9229c2848423236530504b01022e002e0000000c0000002100d1d5"
        "3ad4e400000036b0710b080000000000000000000000000000000000706167652e626d70504b050600000000010001"
        "00360000000a0100000000",
}


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def gif_two_corners():
    """Two 1 x 1 frames at opposite corners of a 16000 x 16000 screen: their union is the whole screen."""
    frame = lambda x, y: b"\x2c" + struct.pack("<HHHH", x, y, 1, 1) + b"\x00\x02\x02\x44\x01\x00"
    return (b"GIF89a" + struct.pack("<HH", 16000, 16000) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
            + frame(0, 0) + frame(15999, 15999) + b"\x3b")


def bmp_rle8():
    """An 8-bit run-length BMP of 16000 x 16000 whose only code ends the bitmap."""
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    pixels = b"\x00\x01"
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, 16000, 16000, 1, 8, 1, len(pixels), 2835, 2835, 2, 2)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def sized_jpeg(progressive, width, height):
    """A small grey JPEG whose frame header is made to declare width x height, cut a few bytes into its
    first scan."""
    buffer = io.BytesIO()
    Image.new("L", (16, 16), 128).save(buffer, "JPEG", progressive=progressive, quality=50)
    data = bytearray(buffer.getvalue())
    sof = data.find(b"\xff\xc2" if progressive else b"\xff\xc0")
    struct.pack_into(">HH", data, sof + 5, height, width)
    sos = data.find(b"\xff\xda")
    length = struct.unpack_from(">H", data, sos + 2)[0]
    return bytes(data[: sos + 2 + length + 4])


def tiff_lzw():
    """An RGB LZW TIFF of 16 x 16 whose directory is made to declare 16000 x 16000."""
    buffer = io.BytesIO()
    Image.new("RGB", (16, 16), (200, 30, 30)).save(buffer, "TIFF", compression="tiff_lzw")
    data = bytearray(buffer.getvalue())
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        entry = ifd + 2 + 12 * i
        tag, kind = struct.unpack_from("<HH", data, entry)
        if tag in (256, 257, 278):
            if kind == 3:
                struct.pack_into("<H", data, entry + 8, 16000)
            else:
                struct.pack_into("<I", data, entry + 8, 16000)
    return bytes(data)


def webp_animation_canvas():
    """An animation of two 1 x 1 frames whose canvas is made to be 16000 x 16000."""
    buffer = io.BytesIO()
    frames = [Image.new("RGBA", (1, 1), (255, 0, 0, 255)), Image.new("RGBA", (1, 1), (0, 0, 255, 255))]
    frames[0].save(buffer, "WEBP", save_all=True, append_images=frames[1:], lossless=True, duration=100)
    data = bytearray(buffer.getvalue())
    vp8x = data.find(b"VP8X")
    side = (16000 - 1).to_bytes(3, "little")
    data[vp8x + 12: vp8x + 15] = side
    data[vp8x + 15: vp8x + 18] = side
    return bytes(data)


def tar_bz2_zeros():
    """A tar.bz2 whose one BMP entry is 96 MB of zeros behind a 24-bit header of 4096 x 8192."""
    width, height = 4096, 8192
    pixels = width * height * 3
    header = b"BM" + struct.pack("<IHHI", 54 + pixels, 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, 24, 0, pixels, 2835, 2835, 0, 0)

    class zeros(io.RawIOBase):
        def __init__(self, size):
            self.left = size
            self.head = header

        def readable(self):
            return True

        def readinto(self, into):
            n = min(len(into), self.left)
            chunk = self.head[:n] + bytes(max(0, n - len(self.head)))
            self.head = self.head[n:]
            into[:n] = chunk[:n]
            self.left -= n
            return n

    size = 54 + pixels
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as tar:
        info = tarfile.TarInfo("page.bmp")
        info.size = size
        tar.addfile(info, io.BufferedReader(zeros(size), 1 << 20))
    return bz2.compress(buffer.getvalue(), 9)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, hexdata in FOUND.items():
        write(name, bytes.fromhex(hexdata))
    write("gif-screen16000-two-corners.gif", gif_two_corners())
    write("bmp-rle8-16000.bmp", bmp_rle8())
    write("jpeg-progressive-16000-cut.jpg", sized_jpeg(True, 16000, 16000))
    write("jpeg-baseline-16000-cut.jpg", sized_jpeg(False, 16000, 16000))
    write("tiff-lzw-16000.tif", tiff_lzw())
    write("webp-animation-canvas16000.webp", webp_animation_canvas())
    target = os.path.join(OUT, "tar-bz2-bmp-96mb.cbt")
    if not os.path.exists(target):
        write("tar-bz2-bmp-96mb.cbt", tar_bz2_zeros())


if __name__ == "__main__":
    main()
