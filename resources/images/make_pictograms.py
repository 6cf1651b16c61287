#!/usr/bin/env python3
"""Draws the default pictograms of a workspace (images/Fonctionnelles) as small RGBA PNGs.

    python3 resources/images/make_pictograms.py

Only the standard library: shapes are filled with 4x4 supersampling and written with zlib.
"""
import os
import struct
import zlib

SIZE = 64
SS = 4  # samples per pixel along each axis


def inside_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(shapes):
    """shapes: list of (test(x, y) -> bool, (r, g, b)), painted in order."""
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type None
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = None
                    for test, rgb in shapes:
                        if test(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SS * SS
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(255 * acc[3] / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def sticker():
    outer = [(38, 2), (12, 37), (29, 37), (22, 62), (53, 24), (35, 24), (45, 2)]
    inner = [(38.5, 6), (17, 34.5), (32.5, 34.5), (27.5, 54), (48, 27), (31, 27), (40.5, 6)]
    return render([
        (lambda x, y: inside_polygon(x, y, outer), (138, 109, 0)),
        (lambda x, y: inside_polygon(x, y, inner), (245, 197, 24)),
    ])


def calculator():
    shapes = [
        (lambda x, y: inside_round_rect(x, y, 12, 3, 52, 61, 6), (55, 71, 79)),
        (lambda x, y: 17 <= x <= 47 and 8 <= y <= 21, (200, 230, 201)),
    ]
    for row, y0 in enumerate((27, 37, 47)):
        for col, x0 in enumerate((17, 28, 39)):
            rgb = (255, 152, 0) if (row, col) == (2, 2) else (236, 239, 241)
            shapes.append((lambda x, y, x0=x0, y0=y0: x0 <= x <= x0 + 8 and y0 <= y <= y0 + 7, rgb))
    return render(shapes)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Fonctionnelles")
    os.makedirs(here, exist_ok=True)
    for name, draw in (("sticker_eclair.png", sticker), ("je_calcule.png", calculator)):
        with open(os.path.join(here, name), "wb") as f:
            f.write(png(draw()))


if __name__ == "__main__":
    main()
