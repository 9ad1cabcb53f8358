#!/usr/bin/python3
"""Fixtures of JPEG files with embedded images, for the tests of the
embedded-image finder and of packing with them.

Usage:
  embedded_tools.py picture WIDTH HEIGHT SEED OUT.ppm   a synthetic photograph-like picture
  embedded_tools.py mpo OUT QUALITY IN.ppm...           a multi-picture file (Pillow's MPO writer)
  embedded_tools.py jfxx IN THUMB OUT                   put THUMB (a JPEG file) in a JFIF extension APP0 after SOI
  embedded_tools.py photoshop IN THUMB OUT              put THUMB in an APP13 Photoshop thumbnail resource (0x040C)
"""
import random
import struct
import sys


def picture(width, height, seed, path):
    random.seed(seed)
    centres = [(random.random() * width, random.random() * height, random.random() * 255) for _ in range(6)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r = g = b = 0.0
            for cx, cy, v in centres:
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                r += v / (1 + d / 40)
                g += (255 - v) / (1 + d / 60)
                b += (v * 0.5) / (1 + d / 25)
            noise = random.randint(-6, 6)
            row += bytes(max(0, min(255, int(c) + noise)) for c in (r / 3, g / 3, b / 3))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(b"".join(rows))


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def after_soi(data, extra):
    assert data[:2] == b"\xff\xd8"
    return data[:2] + extra + data[2:]


def main(argv):
    command = argv[1]
    if command == "picture":
        picture(int(argv[2]), int(argv[3]), int(argv[4]), argv[5])
    elif command == "mpo":
        from PIL import Image
        images = [Image.open(p) for p in argv[4:]]
        images[0].save(argv[2], format="MPO", save_all=True, append_images=images[1:], quality=int(argv[3]))
    elif command in ("jfxx", "photoshop"):
        data = open(argv[2], "rb").read()
        thumb = open(argv[3], "rb").read()
        if command == "jfxx":
            extra = segment(0xE0, b"JFXX\0\x10" + thumb)
        else:
            header = struct.pack(">IIIIIIHH", 1, 160, 100, 480, 48000, len(thumb), 24, 1)
            resource = b"8BIM" + struct.pack(">H", 0x040C) + b"\0\0" + struct.pack(">I", len(header) + len(thumb))
            body = header + thumb
            if len(body) % 2:
                body += b"\0"
            extra = segment(0xED, b"Photoshop 3.0\0" + resource + body)
        open(argv[4], "wb").write(after_soi(data, extra))
    else:
        sys.exit("embedded_tools.py: unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
