#!/usr/bin/python3
"""A deterministic stream of photographs and text interleaved, to the
standard output, for measuring the qex stream on long inputs:
    make_mixed_stream.py TOTAL_BYTES PHOTO_FOLDER
about a third of the bytes the folder's photographs, the rest pieces of
100 KiB to 4 MiB of the plain-text files of /usr/share/doc. Run it twice to
compare what qex -d gives back:
    make_mixed_stream.py 4000000000 photos | qex -c > big.qex
    qex -dc big.qex | cmp - <(make_mixed_stream.py 4000000000 photos)"""
import os, random, sys
total = int(sys.argv[1])
folder = sys.argv[2]
photos = [open(os.path.join(folder, n), 'rb').read() for n in sorted(os.listdir(folder))]
text = bytearray()
for root, _, files in sorted(os.walk('/usr/share/doc')):
    for n in sorted(files):
        p = os.path.join(root, n)
        if n.endswith('.gz') or os.path.islink(p):
            continue
        try:
            data = open(p, 'rb').read()
        except OSError:
            continue
        if b'\0' not in data[:4096]:
            text += data
        if len(text) > (48 << 20):
            break
    if len(text) > (48 << 20):
        break
text = bytes(text)
rng = random.Random(25)
out = sys.stdout.buffer
written = 0
while written < total:
    if rng.random() < 0.35:
        piece = photos[rng.randrange(len(photos))]
    else:
        start = rng.randrange(len(text) - (4 << 20))
        piece = text[start:start + rng.randrange(100 << 10, 4 << 20)]
    piece = piece[:total - written]
    out.write(piece)
    written += len(piece)
