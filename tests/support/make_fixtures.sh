#!/bin/bash
# Makes the JPEG files of the round-trip tests in the folder given as $1:
# files from cjpeg/jpegtran (libjpeg-turbo-progs), ImageMagick (imagemagick)
# and Pillow (python3-pil), plus byte-level edits of some of them. Everything
# is made from synthetic pictures; nothing is downloaded. Ends by writing the
# file "complete"; a missing tool fails the whole run.
set -euo pipefail

out=${1:?usage: make_fixtures.sh OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
magick=/usr/bin/convert
tools="$python $here/fixture_tools.py"

for tool in cjpeg jpegtran "$magick" "$python"; do
  command -v "$tool" >/dev/null || { echo "make_fixtures.sh: $tool is missing" >&2; exit 1; }
done
"$python" -c 'import PIL' || { echo "make_fixtures.sh: Pillow (python3-pil) is missing" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/work"
work=$out/work
cd "$work"

# Source pictures: sizes that are not multiples of any MCU, and tiny ones.
$tools image 227 149 src.ppm
$tools image 227 149 src.pgm
$tools image 1 1 tiny.ppm
$tools image 17 9 small.pgm
$tools image 16 16 square.ppm
$tools image 61 35 odd.ppm
$tools image 640 480 large.ppm
# One 8 x 8 tile of noise repeated: at quality 100 every block has 62 non-zero
# AC coefficients, none of them +-1 (this seed was picked for that).
$tools tiled-noise 256 64 2 tiled.pgm
# The same in colour (seed picked so that libjpeg's refinement scans end
# runs at its correction-bit limit).
$tools tiled-noise 96 64 3 tiled.ppm

# Scan scripts. Progressive, with successive approximation of DC (Al up to 2)
# and AC (Al up to 3).
cat > sa.scans <<'EOF'
0,1,2: 0-0, 0, 2;
0: 1-5, 0, 3;
2: 1-63, 0, 2;
1: 1-63, 0, 2;
0: 6-63, 0, 3;
0,1,2: 0-0, 2, 1;
0: 1-63, 3, 2;
0: 1-63, 2, 1;
1: 1-63, 2, 1;
2: 1-63, 2, 1;
0,1,2: 0-0, 1, 0;
2: 1-63, 1, 0;
1: 1-63, 1, 0;
0: 1-63, 1, 0;
EOF
# Progressive with DC scans of one component each and spectral selection.
cat > separate-dc.scans <<'EOF'
0: 0-0, 0, 3;
1: 0-0, 0, 1;
2: 0-0, 0, 0;
0: 1-2, 0, 0;
0: 0-0, 3, 2;
1: 1-63, 0, 0;
0: 3-63, 0, 0;
2: 1-63, 0, 0;
0: 0-0, 2, 1;
0: 0-0, 1, 0;
1: 0-0, 1, 0;
EOF
# Greyscale progressive.
cat > grey.scans <<'EOF'
0: 0-0, 0, 1;
0: 1-9, 0, 2;
0: 10-63, 0, 2;
0: 1-63, 2, 1;
0: 0-0, 1, 0;
0: 1-63, 1, 0;
EOF
# AC refined from Al 1 to 0 in one band.
cat > refine.scans <<'EOF'
0: 0-0, 0, 0;
0: 1-63, 0, 1;
0: 1-63, 1, 0;
EOF
# Sequential files with several scans.
cat > sequential3.scans <<'EOF'
0;
1;
2;
EOF
cat > sequential2.scans <<'EOF'
0 1;
2;
EOF

c() { name=$1; shift; cjpeg "$@" > "$out/$name.jpg"; }

# cjpeg: baseline and optimised tables, every sampling, restart intervals.
c cjpeg_baseline_420 -quality 75 src.ppm
c cjpeg_baseline_444_q95 -quality 95 -sample 1x1 src.ppm
c cjpeg_q100_444 -quality 100 -sample 1x1 src.ppm
c cjpeg_optimized_422 -optimize -sample 2x1 src.ppm
c cjpeg_optimized_440 -optimize -sample 1x2 src.ppm
c cjpeg_grey -grayscale src.ppm
c cjpeg_grey_pgm_optimized_restart -optimize -restart 3B src.pgm
c cjpeg_mix_12_21_11 -sample 1x2,2x1,1x1 src.ppm
c cjpeg_mix_11_22_12 -optimize -sample 1x1,2x2,1x2 src.ppm
c cjpeg_mix_41_11_11 -sample 4x1,1x1,1x1 src.ppm
c cjpeg_grey_22 -grayscale -sample 2x2 src.ppm
c cjpeg_restart_rows -restart 1 src.ppm
c cjpeg_restart_7mcu -restart 7B src.ppm
c cjpeg_restart_1mcu_optimized -optimize -restart 1B odd.ppm
c cjpeg_quality5_sof1 -quality 5 src.ppm
c cjpeg_rgb -rgb -sample 1x1 src.ppm
c cjpeg_tiny -quality 90 tiny.ppm
c cjpeg_small_grey -grayscale small.pgm
c cjpeg_square -sample 1x1 square.ppm
c cjpeg_odd_420 odd.ppm
# Progressive: default script, restart intervals, custom scripts.
c cjpeg_progressive -progressive src.ppm
c cjpeg_progressive_restart -progressive -restart 5B src.ppm
c cjpeg_progressive_grey -grayscale -progressive src.ppm
c cjpeg_progressive_grey_restart -grayscale -progressive -restart 2B src.ppm
c cjpeg_progressive_mix -progressive -sample 1x2,2x1,1x1 src.ppm
c cjpeg_progressive_q95 -progressive -quality 95 src.ppm
c cjpeg_progressive_q100 -progressive -quality 100 -sample 1x1 src.ppm
c cjpeg_progressive_large -progressive -quality 90 large.ppm
c cjpeg_progressive_tiny -progressive tiny.ppm
c cjpeg_scans_sa -scans sa.scans src.ppm
c cjpeg_scans_sa_restart -scans sa.scans -restart 3B src.ppm
c cjpeg_scans_sa_q98 -quality 98 -scans sa.scans -sample 1x1 src.ppm
c cjpeg_scans_separate_dc -scans separate-dc.scans src.ppm
c cjpeg_scans_grey -grayscale -scans grey.scans src.ppm
# The final refinement scan of the tiled picture is one end-of-band run of
# blocks with 62 correction bits each: libjpeg writes the run out early, every
# 16 blocks, once more than 937 correction bits are pending.
c cjpeg_refine_correction_bit_limit -quality 100 -scans refine.scans tiled.pgm
# The colour tiled picture with libjpeg's default progression.
c cjpeg_refine_correction_bit_limit_colour -progressive -quality 100 tiled.ppm
# Sequential files with several scans (tables defined between scans).
c cjpeg_sequential_3scans -scans sequential3.scans src.ppm
c cjpeg_sequential_2scans_optimized_restart -optimize -restart 4B -scans sequential2.scans src.ppm
# Arithmetic coding: no Huffman tables to rebuild from; kept whole.
c cjpeg_arithmetic -arithmetic src.ppm
c cjpeg_arithmetic_progressive -arithmetic -progressive -sample 1x1 src.ppm

# jpegtran: lossless rewrites of the files above.
t() { name=$1; shift; jpegtran "$@" > "$out/$name.jpg"; }
t jpegtran_optimize -optimize "$out/cjpeg_baseline_420.jpg"
t jpegtran_progressive -progressive "$out/cjpeg_baseline_444_q95.jpg"
t jpegtran_progressive_restart -progressive -restart 1 "$out/cjpeg_mix_12_21_11.jpg"
t jpegtran_scans_sa -scans sa.scans "$out/cjpeg_optimized_422.jpg"
t jpegtran_scans_grey -scans grey.scans "$out/cjpeg_grey.jpg"
t jpegtran_restart_blocks -restart 2B "$out/cjpeg_grey_22.jpg"
t jpegtran_crop -crop 101x57+3+5 "$out/cjpeg_baseline_444_q95.jpg"
t jpegtran_copy_all -copy all -optimize "$out/cjpeg_quality5_sof1.jpg"
t jpegtran_arithmetic_restart -arithmetic -restart 2 "$out/cjpeg_baseline_420.jpg"
cjpeg -quality 100 tiled.ppm | jpegtran -progressive > "$out/jpegtran_refine_correction_bit_limit.jpg"

# ImageMagick.
m() { name=$1; shift; "$magick" src.ppm "$@" "$out/$name.jpg"; }
m magick_420 -quality 85
m magick_422 -quality 80 -sampling-factor 2x1
m magick_444_optimized -quality 92 -sampling-factor 1x1 -define jpeg:optimize-coding=true
m magick_progressive -quality 85 -interlace Plane
m magick_grey -colorspace Gray -quality 90
m magick_440_float_dct -quality 88 -sampling-factor 1x2 -define jpeg:dct-method=float
m magick_cmyk -colorspace CMYK -quality 85
m magick_cmyk_progressive -colorspace CMYK -quality 85 -interlace Plane
# The tiled picture, progressive at quality 100 (see cjpeg_refine_correction_bit_limit).
"$magick" tiled.pgm -quality 100 -interlace Plane "$out/magick_refine_correction_bit_limit.jpg"

# Pillow.
"$python" - "$out" <<'EOF'
import sys
from PIL import Image
out = sys.argv[1]
src = Image.open("src.ppm")
src.save(out + "/pil_q80.jpg", quality=80)
src.save(out + "/pil_444_optimized.jpg", quality=90, subsampling=0, optimize=True)
src.save(out + "/pil_422_progressive.jpg", quality=85, subsampling=1, progressive=True)
src.convert("L").save(out + "/pil_grey_progressive.jpg", quality=88, progressive=True)
cmyk = src.convert("CMYK")
cmyk.save(out + "/pil_cmyk.jpg", quality=85)
cmyk.save(out + "/pil_cmyk_progressive.jpg", quality=85, progressive=True)
src.save(out + "/pil_icc_exif.jpg", quality=75, icc_profile=b"\x00" * 300 + b"profile",
         exif=b"Exif\x00\x00II*\x00\x08\x00\x00\x00\x00\x00")
Image.open("tiled.pgm").save(out + "/pil_refine_correction_bit_limit.jpg", quality=100, progressive=True)
EOF

# Byte-level edits that keep the files valid.
e() { $tools "$@"; }
e trailing "$out/cjpeg_baseline_420.jpg" "$out/edit_trailing_bytes.jpg" 0000ffd9546865656e64ffd8ff
# Separator and escape patterns inside a file: in a comment and after EOI.
e comment "$out/cjpeg_grey.jpg" comment.jpg 9919d3ff9919d3fe9919d3
e trailing comment.jpg "$out/edit_separator_patterns.jpg" 9919d3fe9919d3ff9919d3
e extra-rst "$out/cjpeg_restart_7mcu.jpg" "$out/edit_extra_rst.jpg" 1
e extra-rst "$out/cjpeg_progressive_restart.jpg" "$out/edit_extra_rst_progressive.jpg" 1 3 3 10
e extra-rst "$out/cjpeg_baseline_420.jpg" "$out/edit_extra_rst_no_interval.jpg" 1
e repeat-dht "$out/cjpeg_sequential_3scans.jpg" "$out/edit_repeated_dht.jpg" 3
e comment-after-scans "$out/cjpeg_sequential_3scans.jpg" "$out/edit_comment_after_scans.jpg"
# Restart intervals that change between scans: the same coefficients and scan
# script with different intervals, spliced together.
jpegtran -progressive -restart 3B "$out/cjpeg_baseline_420.jpg" > p_r3.jpg
jpegtran -progressive "$out/cjpeg_baseline_420.jpg" > p_r0.jpg
jpegtran -progressive -restart 1 "$out/cjpeg_baseline_420.jpg" > p_r1.jpg
e splice "$out/edit_dri_between_progressive_scans.jpg" p_r3.jpg 1 p_r0.jpg 4 p_r1.jpg 7
cjpeg -scans sequential3.scans -restart 2B src.ppm > s_r2.jpg
cjpeg -scans sequential3.scans src.ppm > s_r0.jpg
cjpeg -scans sequential3.scans -restart 1 src.ppm > s_r1.jpg
e splice "$out/edit_dri_between_sequential_scans.jpg" s_r0.jpg 1 s_r2.jpg 2 s_r1.jpg 3

# Every fixture so far must be readable by libjpeg (the arithmetic ones
# included).
for f in "$out"/*.jpg; do
  djpeg "$f" > /dev/null || { echo "make_fixtures.sh: $f is not readable" >&2; exit 1; }
done

# The odd files people have, which libjpeg reads with warnings or not at all
# (named odd_*): files cut short, bytes between segments, a hierarchical file
# of one frame, other sample precisions and processes, damaged scan data.
cut() { size=$(stat -c %s "$out/$2.jpg"); head -c $((size * $3 / $4)) "$out/$2.jpg" > "$out/odd_cut_$1.jpg"; }
cut baseline cjpeg_baseline_420 2 3
cut restart cjpeg_restart_7mcu 1 2
cut progressive cjpeg_progressive 3 4
cut refinement cjpeg_refine_correction_bit_limit 9 10
cut mixed_sampling cjpeg_progressive_mix 1 3
size=$(stat -c %s "$out/cjpeg_grey.jpg")
head -c $((size - 2)) "$out/cjpeg_grey.jpg" > "$out/odd_cut_before_eoi.jpg"
head -c 700 "$out/cjpeg_sequential_3scans.jpg" > "$out/odd_cut_in_a_header_segment.jpg"
e insert "$out/cjpeg_baseline_420.jpg" "$out/odd_bytes_before_frame.jpg" C0 00112233
e insert "$out/cjpeg_progressive.jpg" "$out/odd_fill_bytes_before_scans.jpg" DA ffffff 4
e insert "$out/cjpeg_progressive_restart.jpg" "$out/odd_fill_bytes_before_eoi.jpg" D9 ffff
e insert "$out/cjpeg_baseline_420.jpg" "$out/odd_bytes_after_scan_data.jpg" D9 5a5aff00ffff
e insert "$out/cjpeg_grey.jpg" "$out/odd_restart_marker_between_segments.jpg" C4 ffd0
e insert "$out/cjpeg_sequential_3scans.jpg" "$out/odd_bytes_between_scans.jpg" DA 0d0a 2
e dhp "$out/cjpeg_baseline_420.jpg" "$out/odd_hierarchical_baseline.jpg"
e dhp "$out/cjpeg_progressive.jpg" "$out/odd_hierarchical_progressive.jpg"
e frame "$out/cjpeg_grey.jpg" "$out/odd_12_bit.jpg" C1 12
e frame "$out/cjpeg_grey.jpg" "$out/odd_lossless.jpg" C3 8
e frame "$out/cjpeg_baseline_420.jpg" "$out/odd_differential.jpg" C5 8
e damage "$out/cjpeg_baseline_420.jpg" "$out/odd_damaged_baseline.jpg" 1 300 ff00ff00ff00ff00
e damage "$out/cjpeg_progressive.jpg" "$out/odd_damaged_refinement.jpg" 9 40 ff00ff00ff00ff00ff00
e damage "$out/cjpeg_restart_rows.jpg" "$out/odd_damaged_restart.jpg" 1 900 ff00ff00ff00ff00

cd "$out"
rm -rf "$work"
ls *.jpg | wc -l > complete
