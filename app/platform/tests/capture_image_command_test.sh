#!/usr/bin/env bash
# plivor-dev capture-image over pictures ImageMagick makes: a palette PNG with transparency and
# a 16-bit RGBA PNG come back as 8-bit RGBA, (10,0,3,2) at 1.5 is 5x3, and magnify 3 turns every
# pixel into a 3x3 block. Run as: bash capture_image_command_test.sh <plivor-dev>
set -u
dev=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
cd "$tmp"
convert -size 40x10 gradient:red-blue -alpha set -channel A -fx 'i<12?0:1' +channel PNG8:palette.png
convert -size 40x10 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 16 PNG64:deep.png
kind() { identify -format '%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' "$1"; }
expect_eq palette-input "$(kind palette.png)" "3 8"
check palette-transparency "identify -verbose palette.png | grep -q tRNS"
expect_eq deep-input "$(kind deep.png)" "6 16"
for input in palette deep; do
  "$dev" capture-image $input.png 10,0,3,2 1.5 1 $input-crop.png >/dev/null
  expect_eq $input-rgba "$(kind $input-crop.png)" "6 8"
  expect_eq $input-size "$(identify -format '%wx%h' $input-crop.png)" "5x3"
  "$dev" capture-image $input.png 10,0,3,2 1.5 3 $input-big.png >/dev/null
  expect_eq $input-big-size "$(identify -format '%wx%h' $input-big.png)" "15x9"
  convert $input-crop.png -sample 300% $input-sampled.png
  expect_eq $input-blocks "$(compare -metric AE $input-sampled.png $input-big.png null: 2>&1)" "0"
done
expect_run outside 1 "the subject sits outside the rendered viewport — it is probably not visible" \
  "$dev" capture-image deep.png 100,0,3,2 1 1 none.png
check no-file "[[ ! -e none.png ]]"
finish
