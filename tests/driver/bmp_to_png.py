#!/usr/bin/env python3
"""Turns the 24-bit BMP pictures that qz_screenshot writes into PNG files.

    tests/driver/bmp_to_png.py IN.bmp OUT.png

Only what qz_screenshot writes is read: uncompressed 24-bit rows, bottom-up
(a positive height) or top-down (a negative one). Python's zlib does the
compression, so no image library is needed.
"""
import struct
import sys
import zlib


def ReadBmp(path):
    with open(path, "rb") as bmp:
        data = bmp.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    pixel_offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError(f"{path}: only uncompressed 24-bit pictures are read")
    bottom_up = height > 0
    height = abs(height)
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        stored = height - 1 - y if bottom_up else y
        start = pixel_offset + stored * row_bytes
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3] = bgr[2::3]
        rgb[1::3] = bgr[1::3]
        rgb[2::3] = bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def Chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def WritePng(path, width, height, rows):
    # Filter type 0 (none) on every row; colour type 2 (RGB), 8 bits.
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(Chunk(b"IHDR", header))
        png.write(Chunk(b"IDAT", zlib.compress(raw, 9)))
        png.write(Chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        print("usage: bmp_to_png.py IN.bmp OUT.png", file=sys.stderr)
        return 64
    width, height, rows = ReadBmp(argv[1])
    WritePng(argv[2], width, height, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
