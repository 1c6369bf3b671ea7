#!/usr/bin/env python3
"""Draws the setup's picture (bitmap resource 1, and the same at 150 and 200 %)
and icon group 1.

The motif is the product's own: a beam of white light entering a glass prism
from the left and leaving it as a fan of colours, over a night-blue ground.
Everything is computed here, so the repository holds the drawing, not pixels.

    artwork.py OUTPUT_DIR   writes OUTPUT_DIR/picture.bmp, picture-150.bmp,
                            picture-200.bmp and setup.ico

picture.bmp: 205 x 154 pixels, 4 bits per pixel (16 colours), run-length coded;
picture-150.bmp and picture-200.bmp the same drawing at 308 x 231 and 410 x 308
pixels, for screens at 144 and 192 pixels per inch: the dialog grows with the
screen's scale, and a picture drawn at that scale stays sharp where a
stretched one would blur.
setup.ico: 16 x 16 and 32 x 32, each with 16 and with 256 colours.
"""
import math
import os
import struct
import sys

# The 16 colours every display has had since VGA, in Windows' order, so that
# the 16-colour images look the same on any screen.
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# The fan of colours leaving the prism, from the least bent to the most.
SPECTRUM = [(255, 0, 0), (255, 160, 0), (255, 255, 0), (0, 255, 0), (0, 255, 255),
            (0, 0, 255), (128, 0, 128)]


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_negative = d1 < 0 or d2 < 0 or d3 < 0
    has_positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_negative and has_positive)


def distance_to_segment(x, y, p, q):
    dx, dy = q[0] - p[0], q[1] - p[1]
    t = max(0.0, min(1.0, ((x - p[0]) * dx + (y - p[1]) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(x - (p[0] + t * dx), y - (p[1] + t * dy))


def scene(width, height):
    """The drawing as a function from a pixel centre to an RGB colour, in a
    frame scaled to the image so every size shows the same motif."""
    s = min(width / 205.0, height / 154.0)
    ox, oy = (width - 205 * s) / 2, (height - 154 * s) / 2

    def at(px, py):
        return (ox + px * s, oy + py * s)

    apex, left, right = at(100, 22), at(50, 124), at(150, 124)
    entry, exit_point = at(75, 73), at(122, 70)
    source = at(0, 96)
    beam_width = max(1.2, 3.0 * s)

    def colour(x, y):
        if inside_triangle(x, y, apex, left, right):
            edge = min(distance_to_segment(x, y, apex, left), distance_to_segment(x, y, left, right),
                       distance_to_segment(x, y, right, apex))
            if edge < max(1.0, 1.5 * s):
                return (255, 255, 255)
            if distance_to_segment(x, y, entry, exit_point) < beam_width * 0.8:
                return (192, 192, 192)
            return (0, 128, 128) if (x - apex[0]) < 0.35 * (y - apex[1]) else (0, 96, 128)
        if distance_to_segment(x, y, source, entry) < beam_width:
            return (255, 255, 255)
        if x > exit_point[0]:
            angle = math.atan2(y - exit_point[1], x - exit_point[0])
            band = (angle + 0.05) / 0.09
            if 0 <= band < len(SPECTRUM):
                return SPECTRUM[int(band)]
        # Night-blue ground, lighter towards the bottom, with a few stars.
        if (int(x * 7.3 + y * 13.1) % 97 == 0) and y < height * 0.6 and width > 40:
            return (255, 255, 0)
        shade = y / float(height)
        return (0, 0, int(64 + 96 * shade))
    return colour


_nearest_cache = {}


def nearest(palette, rgb):
    key = (len(palette), rgb)
    if key not in _nearest_cache:
        _nearest_cache[key] = _nearest(palette, rgb)
    return _nearest_cache[key]


def _nearest(palette, rgb):
    return min(range(len(palette)), key=lambda i: sum((palette[i][k] - rgb[k]) ** 2 for k in range(3)))


def palette_256():
    """VGA's 16 colours, then a 6 x 6 x 6 colour cube and a grey ramp."""
    colours = list(VGA_PALETTE)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    while len(colours) < 256:
        level = (len(colours) - 232) * 10 + 8
        colours.append((level, level, level))
    return colours[:256]


def render(width, height, palette):
    colour = scene(width, height)
    # Four samples per pixel smooth the edges where the palette allows it.
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            samples = [colour(x + dx, y + dy) for dx in (0.25, 0.75) for dy in (0.25, 0.75)]
            if len(palette) == 16:
                rgb = max(set(samples), key=samples.count)
            else:
                rgb = tuple(sum(c[k] for c in samples) // 4 for k in range(3))
            row.append(nearest(palette, rgb))
        rows.append(row)
    return rows


def pack_rows(rows, bits):
    """Bottom-up DIB rows, each padded to a multiple of four bytes."""
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 8:
            line.extend(row)
        elif bits == 4:
            for i in range(0, len(row), 2):
                high = row[i]
                low = row[i + 1] if i + 1 < len(row) else 0
                line.append((high << 4) | low)
        elif bits == 1:
            for i in range(0, len(row), 8):
                byte = 0
                for j in range(8):
                    if i + j < len(row) and row[i + j]:
                        byte |= 0x80 >> j
                line.append(byte)
        while len(line) % 4:
            line.append(0)
        data.extend(line)
    return bytes(data)


def pack_rows_rle4(rows):
    """Bottom-up rows as 4-bit run lengths (BI_RLE4): each run is a count and a
    byte holding the colour twice; every row ends with 0 0, the image with 0 1.
    The picture is mostly flat areas: its three scales take 9 KB of the stub."""
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            data.extend((run, (row[x] << 4) | row[x]))
            x += run
        data.extend((0, 0))
    data[-1] = 1  # the last row's end of line becomes the end of the image
    return bytes(data)


BI_RGB, BI_RLE4 = 0, 2

# The picture's files and the scales they are drawn at (setup.rc binds them,
# setup/win32/setup_dialog.cpp chooses among them).
PICTURE_SCALES = [("picture.bmp", 1.0), ("picture-150.bmp", 1.5), ("picture-200.bmp", 2.0)]


def info_header(width, height, bits, colours, image_size, compression=BI_RGB):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, image_size, 2835, 2835,
                       colours, 0)


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def write_bitmap(path, width, height):
    pixels = pack_rows_rle4(render(width, height, VGA_PALETTE))
    header = info_header(width, height, 4, 16, len(pixels), BI_RLE4) + palette_bytes(VGA_PALETTE)
    offset = 14 + len(header)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
        out.write(header + pixels)


def icon_image(size, bits):
    palette = VGA_PALETTE if bits == 4 else palette_256()
    pixels = pack_rows(render(size, size, palette), bits)
    mask = pack_rows([[0] * size for _ in range(size)], 1)  # fully opaque
    header = info_header(size, size * 2, bits, len(palette), len(pixels) + len(mask))
    return header + palette_bytes(palette) + pixels + mask


def write_icon(path):
    images = [(size, bits, icon_image(size, bits)) for size in (16, 32) for bits in (4, 8)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, bodies = b"", b""
    for size, bits, body in images:
        colour_count = 16 if bits == 4 else 0  # 0 stands for 256 and more
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(body), offset)
        bodies += body
        offset += len(body)
    with open(path, "wb") as out:
        out.write(directory + entries + bodies)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: artwork.py OUTPUT_DIR")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, scale in PICTURE_SCALES:
        write_bitmap(os.path.join(out_dir, name), round(205 * scale), round(154 * scale))
    write_icon(os.path.join(out_dir, "setup.ico"))


if __name__ == "__main__":
    main()
