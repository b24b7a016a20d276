#!/usr/bin/env python3
"""Writes the placeholder images of the imports into this folder.

dummy.png: 100 x 100 pixels, 8-bit RGB, every pixel black; compiled into the import
plug-in (":/res/dummy.png"), the stand-in for a missing Maxwell texture.
dummy.jpg: 100 x 100 pixels, black, baseline grayscale JPEG; installed in the plug-in
folder, the stand-in for a missing Indigo texture.

Standard library only. The images are kept in the repository; run it again only to
change them.
"""
import os
import struct
import zlib

SIZE = 100
HERE = os.path.dirname(os.path.abspath(__file__))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def black_png():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    rows = b"".join(b"\x00" + b"\x00\x00\x00" * SIZE for _ in range(SIZE))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def black_jpeg():
    # Every block of a black image has the same DC coefficient and no AC energy: with
    # the quantiser 8 the DC value is -1024 / 8 = -128 (category 8), so the first block
    # codes that difference, every later one the difference 0, and each ends at once.
    quant = 8
    jfif = segment(0xE0, b"JFIF\x00" + bytes([1, 1, 0, 0, 1, 0, 1, 0, 0]))
    dqt = segment(0xDB, bytes([0x00]) + bytes([quant]) * 64)
    sof = segment(0xC0, bytes([8]) + struct.pack(">HH", SIZE, SIZE) + bytes([1, 1, 0x11, 0]))
    # DC table: "0" -> category 0, "10" -> category 8; AC table: "0" -> end of block.
    dc = bytes([0x00]) + bytes([1, 1] + [0] * 14) + bytes([0, 8])
    ac = bytes([0x10]) + bytes([1] + [0] * 15) + bytes([0])
    dht = segment(0xC4, dc + ac)
    sos = segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))

    blocks = ((SIZE + 7) // 8) ** 2
    value = -1024 // quant
    extra = value + (1 << 8) - 1  # negative values are coded as one's complement
    bits = "10" + format(extra, "08b") + "0"
    bits += "00" * (blocks - 1)
    bits += "1" * (-len(bits) % 8)
    data = bytearray()
    for i in range(0, len(bits), 8):
        byte = int(bits[i:i + 8], 2)
        data.append(byte)
        if byte == 0xFF:
            data.append(0x00)
    return b"\xff\xd8" + jfif + dqt + sof + dht + sos + bytes(data) + b"\xff\xd9"


def main():
    with open(os.path.join(HERE, "dummy.png"), "wb") as f:
        f.write(black_png())
    with open(os.path.join(HERE, "dummy.jpg"), "wb") as f:
        f.write(black_jpeg())


if __name__ == "__main__":
    main()
