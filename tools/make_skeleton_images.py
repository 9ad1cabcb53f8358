#!/usr/bin/python3
# Makes the JPEG files the skeleton dictionary is trained on (see
# make_skeleton_dictionary.sh): synthetic pictures saved by Pillow at many
# qualities, subsamplings and modes, with the metadata real files carry
# (EXIF of cameras and editors, the free ICC profiles of Debian's
# icc-profiles-free, comments), and then XMP, IPTC and thumbnails written by
# exiftool. Nothing of the files qex is measured on. Deterministic (seeded).
#   make_skeleton_images.py OUTDIR
import os, random, subprocess, sys
from PIL import Image, ImageDraw

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(26)
icc_dir = '/usr/share/color/icc'
profiles = [open(os.path.join(icc_dir, n), 'rb').read()
            for n in ('sRGB.icc', 'compatibleWithAdobeRGB1998.icc', 'Gray.icc', 'LStar-RGB.icc')
            if os.path.exists(os.path.join(icc_dir, n))]
cameras = [('Canon', 'Canon EOS 5D Mark III'), ('NIKON CORPORATION', 'NIKON D750'), ('SONY', 'ILCE-7M3'),
           ('FUJIFILM', 'X-T3'), ('OLYMPUS IMAGING CORP.', 'E-M10'), ('Apple', 'iPhone 12'),
           ('samsung', 'SM-G991B'), ('Google', 'Pixel 6'), ('Panasonic', 'DMC-GX7'), ('PENTAX', 'PENTAX K-5')]
software = ['Adobe Photoshop CC 2019 (Windows)', 'GIMP 2.10.30', 'Adobe Lightroom 6.0 (Macintosh)',
            'Ver.1.00', 'darktable 3.8.1', 'Picasa', 'Microsoft Windows Photo Viewer 6.1.7600.16385']


def picture(w, h, gray):
    im = Image.new('L' if gray else 'RGB', (w, h))
    d = ImageDraw.Draw(im)
    for i in range(12):
        box = sorted([rng.randrange(w), rng.randrange(w)]), sorted([rng.randrange(h), rng.randrange(h)])
        fill = rng.randrange(256) if gray else (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        d.ellipse([box[0][0], box[1][0], box[0][1], box[1][1]], fill=fill)
    return im


def exif_of(i):
    e = Image.Exif()
    make, model = cameras[i % len(cameras)]
    date = '20%02d:%02d:%02d %02d:%02d:%02d' % (rng.randrange(5, 24), rng.randrange(1, 13), rng.randrange(1, 29),
                                              rng.randrange(24), rng.randrange(60), rng.randrange(60))
    e[0x010F] = make
    e[0x0110] = model
    e[0x0112] = rng.choice([1, 1, 1, 6, 8])
    e[0x011A] = 72.0 if rng.random() < 0.5 else 300.0
    e[0x011B] = e[0x011A]
    e[0x0128] = 2
    e[0x0131] = rng.choice(software)
    e[0x0132] = date
    e[0x0213] = 1
    ifd = e.get_ifd(0x8769)
    ifd[0x829A] = rng.choice([1 / 60, 1 / 125, 1 / 250, 1 / 1000, 0.5])
    ifd[0x829D] = rng.choice([1.8, 2.8, 4.0, 5.6, 8.0, 11.0])
    ifd[0x8822] = 2
    ifd[0x8827] = rng.choice([100, 200, 400, 800, 1600, 3200])
    ifd[0x9000] = b'0231' if i % 2 else b'0230'
    ifd[0x9003] = date
    ifd[0x9004] = date
    ifd[0x9101] = b'\x01\x02\x03\x00'
    ifd[0x9204] = 0.0
    ifd[0x9207] = 5
    ifd[0x9209] = 16
    ifd[0x920A] = rng.choice([24.0, 35.0, 50.0, 85.0, 4.2])
    ifd[0xA000] = b'0100'
    ifd[0xA001] = 1
    ifd[0xA002] = 640
    ifd[0xA003] = 480
    ifd[0xA402] = 0
    ifd[0xA403] = 0
    ifd[0xA406] = 0
    return e


for i in range(400):
    gray = i % 11 == 0
    w, h = rng.choice([(64, 48), (160, 120), (320, 240), (96, 96), (200, 130)])
    im = picture(w, h, gray)
    q = rng.choice([50, 60, 70, 75, 75, 80, 85, 90, 92, 95, 98, 100])
    args = dict(quality=q, optimize=rng.random() < 0.4, progressive=rng.random() < 0.3)
    if not gray:
        args['subsampling'] = rng.choice([0, 1, 2, 2])
    if i % 3 != 2:
        args['exif'] = exif_of(i).tobytes()
    if profiles and i % 4 == 1:
        args['icc_profile'] = profiles[i // 4 % len(profiles)]
    if i % 7 == 3:
        args['comment'] = rng.choice(['Created with GIMP', 'CREATOR: gd-jpeg v1.0 (using IJG JPEG v80), quality = 90',
                                      'LEAD Technologies Inc. V1.01'])
    if i % 9 == 4:
        args['dpi'] = (300, 300)
    path = os.path.join(out, 'train%03d.jpg' % i)
    im.save(path, 'JPEG', **args)
    # XMP, IPTC and Photoshop records, and a thumbnail, as editors write them.
    tags = []
    if i % 3 == 0:
        tags += ['-XMP-dc:Creator=Photographer %d' % (i % 13), '-XMP-dc:Rights=All rights reserved',
                 '-XMP-xmp:CreatorTool=' + rng.choice(software), '-XMP-xmp:Rating=%d' % rng.randrange(6),
                 '-XMP-photoshop:ColorMode#=3', '-XMP-xmpMM:DocumentID=xmp.did:%08x' % rng.getrandbits(32),
                 '-XMP-xmpMM:InstanceID=xmp.iid:%08x' % rng.getrandbits(32)]
    if i % 5 == 0:
        tags += ['-IPTC:Keywords=landscape', '-IPTC:Keywords=nature', '-IPTC:By-line=Photographer',
                 '-IPTC:City=Berlin', '-IPTC:CopyrightNotice=(c) 2020']
    if i % 8 == 0 and 'exif' in args:
        thumb = os.path.join(out, 'thumb.jpg')
        im.resize((max(1, w // 4), max(1, h // 4))).save(thumb, 'JPEG', quality=75)
        tags += ['-ThumbnailImage<=' + thumb]
    if tags:
        subprocess.run(['exiftool', '-q', '-overwrite_original'] + tags + [path], check=True)
if os.path.exists(os.path.join(out, 'thumb.jpg')):
    os.remove(os.path.join(out, 'thumb.jpg'))
