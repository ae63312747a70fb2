#!/usr/bin/env python3
"""Draws the application's named images (the self-grading page's icons) and writes them as a C++
source of byte arrays: PNG with an alpha channel, GIF with one transparent colour.

    draw_named_images.py OUT.cpp [--files FOLDER]

--files also writes each image as a file, to look at them.
"""
import math
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for smooth edges

# ---- shapes: each gives whether a point (in pixels, origin top left) lies inside ----


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner < (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def stroke(points, width):
    """A polyline of the given width with round joins and ends."""
    half = width / 2.0

    def near(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half:
                return True
        return False
    return near


def octagon(cx, cy, r):
    return polygon([(cx + r * math.cos(math.pi / 8 + k * math.pi / 4), cy + r * math.sin(math.pi / 8 + k * math.pi / 4))
                    for k in range(8)])


# ---- painting ----


def render(width, height, layers):
    """layers: (shape, (r, g, b)) painted in order. Returns rows of (r, g, b, a) with 0..255 values."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, c in layers:
                        if shape(x, y):
                            colour = c
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            if a:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, bits = bytearray(), 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    table = {(i,): i for i in range(clear)}
    emit(clear)
    current = ()
    for i in indices:
        grown = current + (i,)
        if grown in table:
            current = grown
            continue
        emit(table[current])
        if len(table) + 2 < 4096:
            table[grown] = len(table) + 2
            if len(table) + 1 >= 1 << size and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(k,): k for k in range(clear)}
            size = min_size + 1
        current = (i,)
    emit(table[current])
    # The reader adds one more entry on that code and may widen before the end code.
    if len(table) + 2 >= 1 << size and size < 12:
        size += 1
    emit(end)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif_bytes(rows):
    """Over white, with the barely covered pixels left transparent (index 0)."""
    height, width = len(rows), len(rows[0])
    palette, indices = [(255, 255, 255)], []
    for row in rows:
        for r, g, b, a in row:
            if a < 96:
                indices.append(0)
                continue
            c = tuple((v * a + 255 * (255 - a)) // 255 for v in (r, g, b))
            if c not in palette[1:]:
                palette.append(c)
            indices.append(palette.index(c, 1))
    if len(palette) > 256:
        raise SystemExit("too many colours for a GIF")
    depth = max(1, (len(palette) - 1).bit_length())
    palette += [(0, 0, 0)] * ((1 << depth) - len(palette))
    data = lzw(indices, max(2, depth))
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (depth - 1) << 4 | (depth - 1), 0, 0) +
            bytes(v for c in palette for v in c) +
            b"\x21\xf9\x04\x01\x00\x00\x00\x00" +  # graphic control: index 0 is transparent
            b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([max(2, depth)]) + blocks + b"\x00;")


# ---- the icons ----

RED, DARK_RED, WHITE = (214, 38, 38), (140, 16, 16), (255, 255, 255)
GREEN, DARK_GREEN = (40, 160, 60), (20, 105, 35)
GREY, DARK_GREY, INK = (190, 190, 190), (110, 110, 110), (30, 30, 30)
BLUE, PAPER = (50, 110, 200), (252, 252, 244)


def stop(w, h):
    c, r = w / 2.0, w / 2.0 - 0.5
    return [(octagon(c, c, r), DARK_RED), (octagon(c, c, r * 0.86), RED),
            (box(w * 0.22, h * 0.42, w * 0.78, h * 0.58), WHITE)]


def text(w, h):
    lines = [(box(9, y, 23 if y < 24 else 18, y + 1), DARK_GREY) for y in (10, 14, 18, 22)]
    return [(polygon([(5, 2), (21, 2), (27, 8), (27, 30), (5, 30)]), DARK_GREY),
            (polygon([(6, 3), (20.5, 3), (26, 8.5), (26, 29), (6, 29)]), PAPER),
            (polygon([(20.5, 3), (26, 8.5), (20.5, 8.5)]), GREY)] + lines


def response(w, h):
    return [(polygon([(0.5, 1), (11.5, 1), (11.5, 10), (6, 10), (2.5, 14.5), (3, 10), (0.5, 10)]), BLUE),
            (box(2.5, 3.5, 9.5, 4.5), WHITE), (box(2.5, 6.5, 7.5, 7.5), WHITE)]


def correct(w, h):
    return [(stroke([(6, 17), (13, 25), (27, 7)], 6.5), DARK_GREEN), (stroke([(6, 17), (13, 25), (27, 7)], 4), GREEN)]


def wrong(w, h):
    return [(stroke([(7, 7), (25, 25)], 6.5), DARK_RED), (stroke([(25, 7), (7, 25)], 6.5), DARK_RED),
            (stroke([(7, 7), (25, 25)], 4), RED), (stroke([(25, 7), (7, 25)], 4), RED)]


def radio(dot):
    def draw(w, h):
        d = min(w, h)
        c, r = d / 2.0, d / 2.0 - 0.5
        cy = h - c if h > w else c  # a taller picture keeps its button on the line's foot
        layers = [(circle(c, cy, r), DARK_GREY), (circle(c, cy, r - 1.2), WHITE)]
        if dot:
            layers.append((circle(c, cy, r * 0.45), dot))
        return layers
    return draw


ICONS = [  # name, width, height, drawing
    ("text.gif", 32, 32, text), ("response.gif", 12, 15, response),
    ("stop.png", 32, 32, stop), ("stop.gif", 30, 30, stop),
    ("correct.png", 32, 32, correct), ("correct.gif", 32, 32, correct),
    ("x.png", 32, 32, wrong), ("x.gif", 32, 32, wrong),
    ("radiocrt.png", 13, 15, radio(GREEN)), ("radiocrt.gif", 12, 12, radio(GREEN)),
    ("radioon.png", 14, 17, radio(INK)), ("radioon.gif", 12, 12, radio(INK)),
    ("radiooff.png", 14, 17, radio(None)), ("radiooff.gif", 12, 12, radio(None)),
]


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--files"):
        raise SystemExit(__doc__)
    images = []
    for name, w, h, draw in ICONS:
        rows = render(w, h, draw(w, h))
        data = png_bytes(rows) if name.endswith(".png") else gif_bytes(rows)
        images.append((name, data))
        if len(argv) == 4:
            with open(f"{argv[3]}/{name}", "wb") as f:
                f.write(data)
    out = ["// Made by draw_named_images.py at build time.", '#include "common/picture/NamedImageTable.h"', "",
           "namespace q_pict {", "", "namespace {"]
    for n, (name, data) in enumerate(images):
        out.append(f"const unsigned char kImage{n}[] = {{")
        for i in range(0, len(data), 20):
            out.append("    " + ", ".join(str(v) for v in data[i:i + 20]) + ",")
        out.append("};")
    out += ["}  // namespace", "", "const NamedImage kNamedImages[] = {"]
    out += [f'    {{"{name}", kImage{n}, sizeof kImage{n}}},' for n, (name, _) in enumerate(images)]
    out += ["};", f"const size_t kNamedImageCount = {len(images)};", "", "}  // namespace q_pict", ""]
    with open(argv[1], "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
