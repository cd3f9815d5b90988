"""What the toolbar-picture scripts share: 16 x 16 pictures on magenta (the colour the toolbars
treat as transparent), filled and framed rectangles, and writing a row of pictures as one PNG
strip. Only the standard library is used."""

import struct
import zlib

W = H = 16
MAGENTA = (255, 0, 255)
INK = (40, 40, 48)
PAPER = (250, 250, 245)
GREEN = (40, 160, 60)


def canvas():
    return [[MAGENTA] * W for _ in range(H)]


def rect(img, x0, y0, x1, y1, colour):
    """Fills the inclusive rectangle, clipped to the picture."""
    for y in range(max(0, y0), min(H, y1 + 1)):
        for x in range(max(0, x0), min(W, x1 + 1)):
            img[y][x] = colour


def frame(img, x0, y0, x1, y1, colour):
    rect(img, x0, y0, x1, y0, colour)
    rect(img, x0, y1, x1, y1, colour)
    rect(img, x0, y0, x0, y1, colour)
    rect(img, x1, y0, x1, y1, colour)


def write_strip(path, pictures):
    """The pictures side by side, as an 8-bit RGB PNG."""
    raw = b"".join(b"\x00" + bytes(c for picture in pictures for px in picture[y] for c in px)
                   for y in range(H))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", W * len(pictures), H, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
