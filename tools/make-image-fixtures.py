#!/usr/bin/python3
"""Writes the image fixtures of the imaging tests into the folder given as the only argument.

Animated PNGs and GIFs are written chunk by chunk here so that every delay, disposal and loop field is
exactly what the tests expect (Pillow would merge or re-time frames).
"""
import io
import os
import random
import struct
import sys
import zlib

from PIL import Image

OUT = sys.argv[1] if len(sys.argv) > 1 else "fixtures/images"

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


GIF_CANVAS = {
    "zero-screen-1.gif": "474946383961e90000000000002c00000101e93800396102024441003b",
    "zero-screen-offset.gif": "474946383961e90000000000002c00de000001008711000002024401003b",
    "huge-frame-tiny-data.gif": "47494638396108060000810000ffffffffffffff0b00000000"
                                "21ff0b4e45545343415045342e3003010000002c270000000"
                                "0ffff0b00000000ffff",
}


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def quadrants(width, height):
    """An image whose four quadrants differ, so every flip and turn is visible."""
    img = Image.new("RGB", (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            left, top = x < width // 2, y < height // 2
            px[x, y] = (RED if top and left else GREEN if top else BLUE if left else WHITE)[:3]
    return img


# PNG pieces ------------------------------------------------------------------------------------------

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def ihdr(width, height):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))


def rgba_rows(width, height, pixel):
    raw = b""
    for y in range(height):
        raw += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
    return zlib.compress(raw)


def fctl(seq, w, h, x, y, num, den, dispose, blend):
    return chunk(b"fcTL", struct.pack(">IIIIIHHBB", seq, w, h, x, y, num, den, dispose, blend))


SIG = b"\x89PNG\r\n\x1a\n"


def apng(frame_outside=False):
    """4x4 canvas, plays 3: red (20 ms), blue 2x2 at (1,1) with a clear corner over it (0 ms, dispose
    previous, blend over), green 1x1 at (0,0) (100 ms)."""
    out = SIG + ihdr(4, 4) + chunk(b"acTL", struct.pack(">II", 3, 3))
    out += fctl(0, 4, 4, 0, 0, 20, 1000, 0, 0)
    out += chunk(b"IDAT", rgba_rows(4, 4, lambda x, y: RED))
    x1 = 3 if frame_outside else 1
    out += fctl(1, 2, 2, x1, 1, 0, 100, 2, 1)
    out += chunk(b"fdAT", struct.pack(">I", 2) + rgba_rows(2, 2, lambda x, y: CLEAR if (x, y) == (1, 1) else BLUE))
    out += fctl(3, 1, 1, 0, 0, 1, 10, 0, 1)
    out += chunk(b"fdAT", struct.pack(">I", 4) + rgba_rows(1, 1, lambda x, y: GREEN))
    out += chunk(b"IEND", b"")
    return out


def huge_png():
    return SIG + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b"")


def huge_canvas_png():
    """5000x5000 declared (under the pixel cap) over 64 bytes of data: far more than they can fill."""
    return SIG + chunk(b"IHDR", struct.pack(">IIBBBBB", 5000, 5000, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b"")


def huge_canvas_webp():
    """An animation of one 1x1 frame on a declared 5000x5000 canvas."""
    still = pil_bytes(Image.new("RGBA", (1, 1), RED), "WEBP", lossless=True)
    vp8l = still[12:]  # the VP8L chunk, header and padding included

    def riff_chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    def u24(value):
        return struct.pack("<I", value)[:3]

    vp8x = bytes([0x02 | 0x10, 0, 0, 0]) + u24(5000 - 1) + u24(5000 - 1)
    anim = struct.pack("<IH", 0, 0)
    anmf = u24(0) + u24(0) + u24(0) + u24(0) + u24(100) + bytes([0]) + vp8l
    body = b"WEBP" + riff_chunk(b"VP8X", vp8x) + riff_chunk(b"ANIM", anim) + riff_chunk(b"ANMF", anmf)
    return b"RIFF" + struct.pack("<I", len(body)) + body


# GIF pieces ------------------------------------------------------------------------------------------

def lzw_literal(indices, min_code_size=2):
    """LZW data made of literal codes only, with a clear code before the code width would grow."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    limit = (1 << width) - (end + 1) - 1
    codes, run = [clear], 0
    for i in indices:
        if run == limit:
            codes.append(clear)
            run = 0
        codes.append(i)
        run += 1
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = b""
    for i in range(0, len(data), 255):
        part = bytes(data[i:i + 255])
        blocks += bytes([len(part)]) + part
    return bytes([min_code_size]) + blocks + b"\x00"


def gce(delay, dispose=0, transparent=None):
    flags = (dispose << 2) | (1 if transparent is not None else 0)
    return b"\x21\xf9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\x00"


def image(x, y, w, h, indices):
    return b"\x2c" + struct.pack("<HHHHB", x, y, w, h, 0) + lzw_literal(indices)


def gif(loop, width=4, height=4):
    """Palette black, red, green, blue. Frame 0: red (2 cs). Frame 1: green 2x2 at (1,1), cleared to the
    background afterwards (0 cs). Frame 2: blue 1x1 at (0,0), no Graphic Control Extension."""
    palette = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0) + palette
    if loop is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\x00"
    out += gce(2) + image(0, 0, 4, 4, [1] * 16)
    out += gce(0, dispose=2) + image(1, 1, 2, 2, [2] * 4)
    out += image(0, 0, 1, 1, [3])
    return out + b"\x3b"


def flat_gif(colours, delays, loop, width=4, height=4, truncate_last=False):
    """One full-canvas frame of a flat palette colour per entry; a delay of None writes no Graphic
    Control Extension. With truncate_last the file ends inside the last frame's data."""
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])  # red, green, blue, yellow
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0) + palette
    if loop is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\x00"
    for i, (colour, delay) in enumerate(zip(colours, delays)):
        frame = (gce(delay) if delay is not None else b"") + image(0, 0, width, height, [colour] * (width * height))
        if truncate_last and i == len(colours) - 1:
            return out + frame[: len(frame) // 2]
        out += frame
    return out + b"\x3b"


def flat_apng(colours, plays, delay_ms):
    """Full-canvas flat frames on a 4x4 canvas; the first frame is the default image."""
    out = SIG + ihdr(4, 4) + chunk(b"acTL", struct.pack(">II", len(colours), plays))
    seq = 0
    for i, colour in enumerate(colours):
        out += fctl(seq, 4, 4, 0, 0, delay_ms, 1000, 0, 0)
        seq += 1
        rows = rgba_rows(4, 4, lambda x, y: colour)
        if i == 0:
            out += chunk(b"IDAT", rows)
        else:
            out += chunk(b"fdAT", struct.pack(">I", seq) + rows)
            seq += 1
    return out + chunk(b"IEND", b"")


def anim_webp(colours, durations_ms, loop, break_last=False):
    """An animated WebP written chunk by chunk so that every frame duration (0 ms included) is kept.
    With break_last the last frame holds only the start of its bitstream."""
    def riff_chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    def u24(value):
        return struct.pack("<I", value)[:3]

    vp8x = bytes([0x02 | 0x10, 0, 0, 0]) + u24(6 - 1) + u24(4 - 1)
    body = b"WEBP" + riff_chunk(b"VP8X", vp8x) + riff_chunk(b"ANIM", struct.pack("<IH", 0, loop))
    for i, (colour, duration) in enumerate(zip(colours, durations_ms)):
        still = pil_bytes(Image.new("RGBA", (6, 4), colour), "WEBP", lossless=True)
        vp8l = still[12:]
        if break_last and i == len(colours) - 1:
            payload = vp8l[8:8 + 6]
            vp8l = b"VP8L" + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
        anmf = u24(0) + u24(0) + u24(6 - 1) + u24(4 - 1) + u24(duration) + bytes([0]) + vp8l
        body += riff_chunk(b"ANMF", anmf)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pil_bytes(img, fmt, **options):
    buf = io.BytesIO()
    img.save(buf, fmt, **options)
    return buf.getvalue()


def main():
    os.makedirs(OUT, exist_ok=True)
    # JPEGs with every EXIF orientation, 64x32 stored.
    page = quadrants(64, 32)
    for code in range(1, 9):
        exif = Image.Exif()
        exif[0x0112] = code
        write("orient-%d.jpg" % code, pil_bytes(page, "JPEG", quality=95, subsampling=0, exif=exif.tobytes()))
    plain_png = pil_bytes(quadrants(6, 4).convert("RGBA"), "PNG")
    write("plain.png", plain_png)
    write("png-with-jpeg-extension.jpg", plain_png)
    write("anim.png", apng())
    write("apng-frame-outside.png", apng(frame_outside=True))
    write("anim-loop0.gif", gif(0))
    write("anim-loop3.gif", gif(3))
    write("anim-noloop.gif", gif(None))
    # Animations of flat frames (palette red, green, blue, yellow) for playback.
    write("anim-delays.gif", flat_gif([0, 1, 2, 3], [0, 1, 2, None], 0))
    write("anim-flat4.gif", flat_gif([0, 1, 2, 3], [50, 50, 50, 50], 0, 64, 64))
    write("anim-once.gif", flat_gif([0, 1, 2], [10, 10, 10], 1))
    write("anim-long-delay.gif", flat_gif([0, 1], [65535, 65535], 0))
    write("anim-truncated.gif", flat_gif([0, 1, 2, 3], [10, 10, 10, 10], 0, 16, 16, truncate_last=True))
    write("anim-10000.gif", flat_gif([i % 4 for i in range(10000)], [1] * 10000, 0, 1, 1))
    outside = flat_gif([0, 1], [10, 10], 0)
    write("anim-frame-outside.gif", outside[:-1] + gce(10) + image(3, 3, 4, 4, [2] * 16) + b"\x3b")
    write("anim-once.png", flat_apng([RED, GREEN, BLUE], 1, 100))
    write("anim-flat4-once.png", flat_apng([RED, GREEN, BLUE, (255, 255, 0, 255)], 1, 500))
    write("anim-zero.webp", anim_webp([RED, GREEN, BLUE], [40, 0, 60], 0))
    write("anim-broken-last.webp", anim_webp([RED, GREEN, BLUE], [40, 40, 40], 0, break_last=True))
    write("still.webp", pil_bytes(quadrants(6, 4), "WEBP", lossless=True))
    frames = [Image.new("RGBA", (6, 4), c) for c in (RED, GREEN, BLUE)]
    write("anim.webp", pil_bytes(frames[0], "WEBP", save_all=True, append_images=frames[1:],
                                 duration=[50, 120, 70], loop=2, lossless=True))
    write("pages.tiff", pil_bytes(quadrants(6, 4), "TIFF", save_all=True,
                                  append_images=[quadrants(4, 2)]))
    write("plain.bmp", pil_bytes(quadrants(6, 4), "BMP"))
    write("plain.tga", pil_bytes(quadrants(6, 4), "TGA"))
    # Hostile files.
    rng = random.Random(10)
    noisy = Image.frombytes("RGB", (256, 256), bytes(rng.randrange(256) for _ in range(256 * 256 * 3)))
    whole = pil_bytes(noisy, "JPEG", quality=90)
    write("truncated.jpg", whole[: len(whole) * 6 // 10])
    write("random-bytes.jpg", bytes(rng.randrange(256) for _ in range(4096)))
    write("huge-header.png", huge_png())
    write("huge-canvas-tiny-data.png", huge_canvas_png())
    write("huge-canvas-tiny-frame.webp", huge_canvas_webp())
    write("huge-screen.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0, 0, 0) + image(0, 0, 1, 1, [0]) + b"\x3b")
    write("empty.jpg", b"")
    # Real large pages, more than any file's data are trusted with before they are measured: each must still
    # open at the size it is drawn.
    flat = Image.new("RGB", (7000, 5000), (30, 120, 200))
    write("large-flat.jpg", pil_bytes(flat, "JPEG", quality=80))
    write("large-flat-progressive.jpg", pil_bytes(flat, "JPEG", quality=80, progressive=True))
    write("large-flat.png", pil_bytes(flat, "PNG"))
    write("large-flat-lossy.webp", pil_bytes(flat, "WEBP", quality=60))
    write("large-flat.gif", pil_bytes(Image.new("P", (5000, 4000), 0), "GIF"))
    write("large-bilevel.tif", pil_bytes(Image.new("1", (64000, 4000), 1), "TIFF", compression="group4"))
    # Tiny GIFs whose headers describe canvases of hundreds of megapixels: a logical screen of no size
    # with a far-off or huge first frame, and a 65280x3071 frame of four bytes of data.
    for name, data in GIF_CANVAS.items():
        write(name, bytes.fromhex(data))


if __name__ == "__main__":
    main()
