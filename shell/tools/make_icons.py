#!/usr/bin/env python3
"""Draws the application icon (the brand mark: a rounded #0B0D13 square carrying a four-pointed
#4C7DFF star, the same figure as the entry document's inline icon) into shell/icons/:
32x32.png, 128x128.png, 128x128@2x.png and icon.ico (six images: 16, 24, 32, 48, 64, 256).
Standard library only; run it again after changing the figure."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'icons')

# The figure on a 32-unit grid, as in the entry document's SVG.
RADIUS = 8.0
BACKGROUND = (0x0B, 0x0D, 0x13)
STAR_COLOUR = (0x4C, 0x7D, 0xFF)
STAR = [(16, 5), (18.6, 13.4), (27, 16), (18.6, 18.6), (16, 27), (13.4, 18.6), (5, 16), (13.4, 13.4)]
SAMPLES = 4  # per axis and pixel


def in_square(x, y):
    cx = min(max(x, RADIUS), 32 - RADIUS)
    cy = min(max(y, RADIUS), 32 - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2 and 0 <= x <= 32 and 0 <= y <= 32


def in_star(x, y):
    inside = False
    for i in range(len(STAR)):
        (x1, y1), (x2, y2) = STAR[i], STAR[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            inside = not inside
    return inside


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            square = star = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * 32 / size
                    y = (py + (sy + 0.5) / SAMPLES) * 32 / size
                    if in_square(x, y):
                        square += 1
                        star += in_star(x, y)
            n = SAMPLES * SAMPLES
            if square == 0:
                row += bytes(4)
                continue
            t = star / square
            colour = [round(b + (s - b) * t) for b, s in zip(BACKGROUND, STAR_COLOUR)]
            row += bytes(colour + [round(255 * square / n)])
        rows.append(bytes(row))
    return png(size, b''.join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b'', b''
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return head + entries + blobs


def main():
    os.makedirs(OUT, exist_ok=True)
    drawn = {size: render(size) for size in (16, 24, 32, 48, 64, 128, 256)}
    for name, size in (('32x32.png', 32), ('128x128.png', 128), ('128x128@2x.png', 256)):
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(drawn[size])
    with open(os.path.join(OUT, 'icon.ico'), 'wb') as f:
        f.write(ico([(s, drawn[s]) for s in (16, 24, 32, 48, 64, 256)]))


if __name__ == '__main__':
    main()
