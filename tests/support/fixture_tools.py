#!/usr/bin/python3
"""Test fixture helpers for the round-trip tests: a synthetic source image,
byte-level edits of JPEG files that keep them valid (trailing bytes after
EOI, extra restart markers after a scan's last interval, segments repeated or
moved between scans, restart intervals that change between scans), and edits
that make the odd files people have (bytes between segments, a hierarchical
frame, other sample precisions and processes, damaged scan data).

Usage:
  fixture_tools.py image WIDTH HEIGHT OUT.ppm|OUT.pgm
  fixture_tools.py tiled-noise WIDTH HEIGHT SEED OUT.pgm|OUT.ppm
  fixture_tools.py trailing IN OUT HEX          append bytes after EOI
  fixture_tools.py extra-rst IN OUT SCAN...     add a restart marker after these scans (1-based)
  fixture_tools.py repeat-dht IN OUT SCAN       copy the file's first DHT segment before this scan's header
  fixture_tools.py comment-after-scans IN OUT   put a COM segment between the last scan and EOI
  fixture_tools.py comment IN OUT HEX           put a COM segment with these bytes right after SOI
  fixture_tools.py insert IN OUT MARKER HEX [NTH]  put bytes before the NTH (from 1) piece that starts with
                                                 marker MARKER (hex; D9 for EOI, DA for a scan header)
  fixture_tools.py dhp IN OUT                   put a DHP segment (the frame header's layout) before the frame
  fixture_tools.py frame IN OUT MARKER PRECISION  change the frame header's marker and sample precision
  fixture_tools.py damage IN OUT SCAN OFFSET HEX  overwrite bytes of a scan's entropy-coded data
  fixture_tools.py splice OUT FILE FIRST_SCAN [FILE FIRST_SCAN ...]
      Files with the same frame, scan script and coefficients but different
      restart intervals: take the header and scans from the first file, from
      scan FIRST_SCAN on those of the next file, and so on, with a DRI segment
      stating the next file's interval in front of the scans taken from it.
"""
import struct
import sys


def segments(data):
    """Yields (start, end, marker, restart_markers) for every piece of a JPEG
    file: marker segments, each scan's entropy-coded data (marker None), and
    EOI with the bytes after it (marker 0xD9)."""
    assert data[0:2] == b"\xff\xd8", "not a JPEG file"
    pos = 2
    while pos < len(data):
        assert data[pos] == 0xFF, "bytes between segments at %d" % pos
        marker = data[pos + 1]
        if marker == 0xD9:
            yield pos, len(data), marker, 0
            return
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        yield pos, pos + 2 + length, marker, 0
        pos += 2 + length
        if marker == 0xDA:
            q = pos
            restarts = 0
            while True:
                if data[q] == 0xFF and data[q + 1] != 0x00:
                    if 0xD0 <= data[q + 1] <= 0xD7:
                        restarts += 1
                        q += 2
                        continue
                    break
                q += 2 if data[q] == 0xFF else 1
            yield pos, q, None, restarts
            pos = q
    raise AssertionError("no EOI")


def pieces(data):
    return list(segments(data))


def scan_data_pieces(data):
    return [p for p in pieces(data) if p[2] is None]


def sos_pieces(data):
    return [p for p in pieces(data) if p[2] == 0xDA]


def make_tiled_noise(width, height, seed, path):
    """A picture made of one 8 x 8 tile of full-range noise (per channel), so
    that every block has the same, mostly large, coefficients."""
    channels = 3 if path.endswith(".ppm") else 1
    tile = []
    for i in range(64 * channels):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        tile.append((seed >> 16) & 255)
    out = bytearray(tile[((y % 8) * 8 + x % 8) * channels + c]
                    for y in range(height) for x in range(width) for c in range(channels))
    kind = b"P6" if channels == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(kind + b"\n%d %d\n255\n" % (width, height) + bytes(out))


def make_image(width, height, path):
    """A deterministic picture with gradients, edges and noise."""
    grey = path.endswith(".pgm")
    seed = 12345
    out = bytearray()
    for y in range(height):
        for x in range(width):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (seed >> 16) % 23 - 11
            r = (x * 255) // max(1, width - 1)
            g = (y * 255) // max(1, height - 1)
            b = 255 if ((x // 13) + (y // 11)) % 2 else 40
            if (x - width // 2) ** 2 + (y - height // 2) ** 2 < (min(width, height) // 3) ** 2:
                r, b = 255 - r, (b + 128) % 256
            pixel = [min(255, max(0, v + noise)) for v in (r, g, b)]
            if grey:
                out.append((pixel[0] * 3 + pixel[1] * 5 + pixel[2] * 2) // 10)
            else:
                out.extend(pixel)
    header = ("P5" if grey else "P6") + "\n%d %d\n255\n" % (width, height)
    with open(path, "wb") as f:
        f.write(header.encode() + bytes(out))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def insert_at(data, offset, extra):
    return data[:offset] + extra + data[offset:]


def com_segment(payload):
    return b"\xff\xfe" + struct.pack(">H", len(payload) + 2) + payload


def extra_rst(data, scan_numbers):
    """Adds one restart marker after the given scans' last interval for every
    time the scan is named, numbered on from the scan's own markers."""
    scans = scan_data_pieces(data)
    # Insert from the back so that earlier offsets stay valid.
    for number in sorted(set(scan_numbers), reverse=True):
        start, end, _, restarts = scans[number - 1]
        count = scan_numbers.count(number)
        markers = bytes(b for i in range(count) for b in (0xFF, 0xD0 + (restarts + i) % 8))
        data = insert_at(data, end, markers)
    return data


def repeat_dht(data, scan_number):
    dht = next(p for p in pieces(data) if p[2] == 0xC4)
    sos = sos_pieces(data)[scan_number - 1]
    return insert_at(data, sos[0], data[dht[0]:dht[1]])


def comment_after_scans(data):
    eoi = pieces(data)[-1]
    return insert_at(data, eoi[0], com_segment(b"segment after the last scan"))


def insert_before_marker(data, marker, extra, nth):
    starts = [p[0] for p in pieces(data) if p[2] == marker]
    return insert_at(data, starts[nth - 1], extra)


def frame_piece(data):
    return next(p for p in pieces(data) if p[2] is not None and 0xC0 <= p[2] <= 0xCF and p[2] not in (0xC4, 0xC8, 0xCC))


def dhp(data):
    """DHP has the layout of a frame header with every quantisation table 0."""
    start, end, _, _ = frame_piece(data)
    segment = bytearray(data[start:end])
    segment[1] = 0xDE
    for c in range(segment[9]):
        segment[12 + 3 * c] = 0
    return insert_at(data, start, bytes(segment))


def frame(data, marker, precision):
    start = frame_piece(data)[0]
    out = bytearray(data)
    out[start + 1] = marker
    out[start + 4] = precision
    return bytes(out)


def damage(data, scan_number, offset, replacement):
    start = scan_data_pieces(data)[scan_number - 1][0] + offset
    return data[:start] + replacement + data[start + len(replacement):]


def splice(parts):
    """parts: [(data, first_scan)], first_scan of the first part is 1."""
    out = b""
    for index, (data, first_scan) in enumerate(parts):
        last_scan = parts[index + 1][1] - 1 if index + 1 < len(parts) else None
        all_pieces = pieces(data)
        scan_ends = [p[1] for p in all_pieces if p[2] is None]
        begin = 0 if index == 0 else scan_ends[first_scan - 2]
        end = scan_ends[last_scan - 1] if last_scan is not None else len(data)
        chunk = data[begin:end]
        if index > 0:
            # A DRI stating the interval in force where the chunk starts; the
            # file's own DRI segments inside the chunk stay where they are.
            interval = 0
            for p in all_pieces:
                if p[2] == 0xDD and p[0] < begin:
                    interval = struct.unpack(">H", data[p[0] + 4:p[0] + 6])[0]
            chunk = b"\xff\xdd\x00\x04" + struct.pack(">H", interval) + chunk
        out += chunk
    return out


def main(argv):
    command = argv[1]
    if command == "image":
        make_image(int(argv[2]), int(argv[3]), argv[4])
    elif command == "tiled-noise":
        make_tiled_noise(int(argv[2]), int(argv[3]), int(argv[4]), argv[5])
    elif command == "trailing":
        write(argv[3], read(argv[2]) + bytes.fromhex(argv[4]))
    elif command == "extra-rst":
        write(argv[3], extra_rst(read(argv[2]), [int(s) for s in argv[4:]]))
    elif command == "repeat-dht":
        write(argv[3], repeat_dht(read(argv[2]), int(argv[4])))
    elif command == "comment-after-scans":
        write(argv[3], comment_after_scans(read(argv[2])))
    elif command == "comment":
        write(argv[3], insert_at(read(argv[2]), 2, com_segment(bytes.fromhex(argv[4]))))
    elif command == "insert":
        nth = int(argv[6]) if len(argv) > 6 else 1
        write(argv[3], insert_before_marker(read(argv[2]), int(argv[4], 16), bytes.fromhex(argv[5]), nth))
    elif command == "dhp":
        write(argv[3], dhp(read(argv[2])))
    elif command == "frame":
        write(argv[3], frame(read(argv[2]), int(argv[4], 16), int(argv[5])))
    elif command == "damage":
        write(argv[3], damage(read(argv[2]), int(argv[4]), int(argv[5]), bytes.fromhex(argv[6])))
    elif command == "splice":
        parts = [(read(argv[i]), int(argv[i + 1])) for i in range(3, len(argv), 2)]
        write(argv[2], splice(parts))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
