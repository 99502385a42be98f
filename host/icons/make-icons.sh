#!/usr/bin/env bash
# Draws the Orvantide brand mark with ImageMagick and writes every image derived from it:
#   host/icons/{32x32,128x128,256x256}.png, icon.png (512x512, tray), icon.ico (32, 48, 256; 32 first)
#   client/assets/logo.png (light mark for the dark theme), client/assets/logo-dark.png (for the light theme)
# The outputs are committed; run this only when the mark changes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../../client/assets"
im=/usr/bin/convert
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
S=1024

# Rounded tile with a diagonal teal-to-indigo gradient.
"$im" -size ${S}x${S} -define gradient:angle=135 gradient:'#2DD4BF-#1E3A8A' "$tmp/grad.png"
"$im" -size ${S}x${S} xc:none -fill white -draw "roundrectangle 24,24 999,999 210,210" "$tmp/mask.png"
"$im" "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/tile.png"

# The mark: an open ring (the "O") with a rising tide line breaking out of it to the upper right.
"$im" -size ${S}x${S} xc:none \
  -fill none -stroke white -strokewidth 84 -draw "stroke-linecap round path 'M 812,512 A 300,300 0 1,1 615,230'" \
  -stroke white -strokewidth 80 -draw "stroke-linecap round stroke-linejoin round polyline 330,620 450,480 560,570 742,370" \
  -stroke none -fill white -draw "polygon 660,300 820,292 812,452" \
  "$tmp/glyph.png"
"$im" "$tmp/tile.png" "$tmp/glyph.png" -compose Over -composite "$tmp/mark.png"

for s in 32 128 256; do
  "$im" "$tmp/mark.png" -filter Lanczos -resize ${s}x${s} -strip PNG32:"$here/${s}x${s}.png"
done
"$im" "$tmp/mark.png" -filter Lanczos -resize 512x512 -strip PNG32:"$here/icon.png"
"$im" "$tmp/mark.png" -filter Lanczos -resize 48x48 -strip PNG32:"$tmp/48.png"
# First image 32x32 (uncompressed 32-bit entry), then 48 and 256.
"$im" "$here/32x32.png" "$tmp/48.png" "$here/256x256.png" "$here/icon.ico"

# Client logos: the mark and the word "Orvantide", 128 px high.
logo() { # $1 text colour, $2 output
  "$im" "$tmp/mark.png" -filter Lanczos -resize 112x112 "$tmp/m112.png"
  "$im" -background none -fill "$1" -font DejaVu-Sans-Bold -pointsize 78 label:Orvantide -trim +repage "$tmp/word.png"
  "$im" -size 760x128 xc:none "$tmp/m112.png" -geometry +8+8 -composite \
    "$tmp/word.png" -gravity West -geometry +140+0 -composite -trim +repage \
    -bordercolor none -border 4 -strip PNG32:"$2"
}
mkdir -p "$assets"
logo '#F1F5F9' "$assets/logo.png"
logo '#0F172A' "$assets/logo-dark.png"
echo "icons written"
