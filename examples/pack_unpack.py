#!/usr/bin/env python3
"""Packs a JPEG file with libqex's Python module, unpacks it and checks that
the bytes came back: pack_unpack.py photo.jpg photo.qex"""
import sys

import qex

jpeg = open(sys.argv[1], "rb").read()
try:
    packed = qex.pack(jpeg)
except qex.Error as error:
    sys.exit("%s: %s" % (sys.argv[1], error))
open(sys.argv[2], "wb").write(packed)
facts = qex.info(packed)
print("%s: %d -> %d bytes, %s, %d x %d, unpacks %s" % (
    sys.argv[1], len(jpeg), len(packed), facts["frame"]["name"], facts["frame"]["width"],
    facts["frame"]["height"], "exactly" if qex.unpack(packed) == jpeg else "DIFFERENTLY"))
