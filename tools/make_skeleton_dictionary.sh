#!/bin/bash
# Makes lib/compact/skeleton_dictionary.cpp, the built-in dictionary of
# typical skeleton bytes (JPEG header segments in the container's framing)
# that skeleton codings 1 and 2 start from. Trained on JPEG files that have
# nothing to do with the files qex is measured on: those that
# make_skeleton_images.py makes (Pillow and exiftool, with the ICC profiles
# of Debian's icc-profiles-free, zlib licence) and the few JPEG files shipped
# in Debian's nodejs and sysstat documentation. Each is packed with qex, its
# skeleton taken out of its compact file, and zstd --train picks the
# dictionary from the skeletons.
#   tools/make_skeleton_dictionary.sh BUILD_DIR WORK_DIR
# Needs: python3-pil, libimage-exiftool-perl, icc-profiles-free, zstd.
# The dictionary is a format promise: once compact files use it, it never
# changes (a new dictionary would be a new skeleton coding).
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/images" "$work/packed" "$work/skeletons"
/usr/bin/python3 "$here/make_skeleton_images.py" "$work/images"
for f in /usr/share/doc/nodejs/*.jpg /usr/share/doc/sysstat/images/*.jpg; do
    [ -f "$f" ] && cp "$f" "$work/images/debian-$(basename "$(dirname "$f")")-$(basename "$f")"
done
"$build/qex" pack -q -f -1 -o "$work/packed" "$work/images"/*.jpg
/usr/bin/python3 - "$work/packed" "$work/skeletons" "$here/../lib/compact/skeleton_dictionary.cpp" <<'PY'
# The skeleton of a compact file of version 2 is one zstd frame (coding 0,
# or 1 with the dictionary qex was built with) after the fixed header and
# the component entries.
import os, re, struct, subprocess, sys
src, dst, built_in = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(built_in).read()
dictionary = os.path.join(dst, '..', 'built-in-dictionary')
open(dictionary, 'wb').write(bytes(int(v) for v in re.findall(r'\b\d+\b', text[text.index('{'):text.index('}')])))
for name in sorted(os.listdir(src)):
    d = open(os.path.join(src, name), 'rb').read()
    assert d[4] == 2 and d[42] in (0, 1), name
    header, = struct.unpack('<H', d[6:8])
    size, packed = struct.unpack('<II', d[28:36])
    at = header + 8 * d[5]
    options = ['-D', dictionary] if d[42] == 1 else []
    skeleton = subprocess.run(['zstd', '-dc'] + options, input=d[at:at + packed], capture_output=True,
                              check=True).stdout
    assert len(skeleton) == size, name
    open(os.path.join(dst, name), 'wb').write(skeleton)
PY
zstd -q -f --train --maxdict=32768 --dictID=26 -o "$work/dictionary" "$work/skeletons"/*
/usr/bin/python3 - "$work/dictionary" "$here/../lib/compact/skeleton_dictionary.cpp" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
lines = ['// Made by tools/make_skeleton_dictionary.sh (see there how); do not edit.',
         '// A format promise: compact files of skeleton codings 1 and 2 use these bytes.',
         '#include "compact/skeleton_dictionary.h"', '',
         'const uint8_t skeleton_dictionary[] = {']
for i in range(0, len(data), 20):
    lines.append('    ' + ', '.join(str(b) for b in data[i:i + 20]) + ',')
lines.append('};')
lines.append('const size_t skeleton_dictionary_size = sizeof skeleton_dictionary;')
open(sys.argv[2], 'w').write('\n'.join(lines) + '\n')
print('dictionary of', len(data), 'bytes')
PY
