#!/bin/sh
# Draws the toolbar and menu artwork that has no other source: each picture is
# drawn on a 256-point canvas and scaled down to 32x32 (<name>.png) and 64x64
# (<name>@2x.png) into resources/images. Needs ImageMagick's convert.
#   sh resources/draw-artwork.sh
set -eu
cd "$(dirname "$0")/images"
CONVERT=${CONVERT:-/usr/bin/convert}

# draw NAME MVG: the picture of NAME from ImageMagick draw primitives.
draw() {
    name=$1
    shift
    big=$(mktemp --suffix=.png)
    "$CONVERT" -size 256x256 xc:none -draw "$*" "$big"
    for size in 32 64; do
        out="$name.png"
        [ "$size" = 64 ] && out="$name@2x.png"
        "$CONVERT" "$big" -filter Lanczos -resize ${size}x${size} -define png:color-type=6 -strip "$out"
    done
    rm -f "$big"
}

DARK='#3c4650'
BLUE='#2f7fd8'
LIGHTBLUE='#cfe6fb'

# A magnifying glass.
draw search "
  fill '$LIGHTBLUE' stroke '$DARK' stroke-width 22 circle 104,104 104,40
  fill none stroke white stroke-width 10 stroke-linecap round path 'M 72,92 A 36,36 0 0,1 100,68'
  fill none stroke '$DARK' stroke-width 36 stroke-linecap round line 156,156 216,216"

# An arrow down into a tray.
draw download "
  fill none stroke '$DARK' stroke-width 20 stroke-linejoin round stroke-linecap round
    polyline 40,156 40,220 216,220 216,156
  stroke none fill '$BLUE' rectangle 104,24 152,116
  fill '$BLUE' polygon 56,108 200,108 128,190"

# An arrow down into a folder.
draw downloadTo "
  stroke none fill '#4f86c6' roundrectangle 20,68 132,112 14,14
  fill '#79a8e0' roundrectangle 20,88 236,224 16,16
  fill '#5b93d3' rectangle 20,88 236,100
  stroke white stroke-width 8 stroke-linejoin round fill '$BLUE'
    polygon 108,20 148,20 148,110 186,110 128,176 70,110 108,110"

# A screen showing a landscape, on its stand.
draw desktopPicture "
  stroke none fill '$DARK' roundrectangle 16,28 240,184 14,14
  fill '#7ec0ee' rectangle 32,44 224,168
  fill '#ffd54a' circle 180,80 180,62
  fill '#4caf50' polygon 32,168 32,132 84,96 138,150 170,124 224,160 224,168
  fill '#388e3c' polygon 96,168 160,128 224,168
  fill '$DARK' polygon 110,184 146,184 154,216 102,216
  roundrectangle 72,210 184,228 8,8"

# A circular arrow.
draw NSRefreshTemplate "
  fill none stroke '$DARK' stroke-width 28 stroke-linecap round
    path 'M 205,122 A 78,78 0 1,1 124,58'
  stroke none fill '$DARK' polygon 116,14 176,58 116,102"

# A stop mark.
draw NSStopProgressTemplate "
  stroke none fill '#8a939c' circle 128,128 128,24
  fill none stroke white stroke-width 26 stroke-linecap round line 90,90 166,166 line 166,90 90,166"

# A colour wheel.
draw ToolbarItemColors "
  stroke none
  fill '#e53935' path 'M 128,128 L 128,24 A 104,104 0 0,1 218,76 Z'
  fill '#fdd835' path 'M 128,128 L 218,76 A 104,104 0 0,1 218,180 Z'
  fill '#43a047' path 'M 128,128 L 218,180 A 104,104 0 0,1 128,232 Z'
  fill '#00acc1' path 'M 128,128 L 128,232 A 104,104 0 0,1 38,180 Z'
  fill '#1e88e5' path 'M 128,128 L 38,180 A 104,104 0 0,1 38,76 Z'
  fill '#8e24aa' path 'M 128,128 L 38,76 A 104,104 0 0,1 128,24 Z'
  fill none stroke white stroke-width 6 circle 128,128 128,24"

# A capital letter A.
draw ToolbarItemFonts "
  stroke none fill '$DARK'
  path 'M 106,28 L 150,28 L 232,228 L 190,228 L 170,176 L 86,176 L 66,228 L 24,228 Z M 100,140 L 156,140 L 128,66 Z'"
