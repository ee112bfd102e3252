#!/bin/bash
# Draws the program's banner and icons into src/resources/.
# Needs ImageMagick 6 (convert) and the AR PL UMing font (fonts-arphic-uming).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../src/resources}
font=/usr/share/fonts/truetype/arphic/uming.ttc
title='ZOVT电视节目预告系统'

[[ -r $font ]] || { echo "missing font $font (apt-get install fonts-arphic-uming)" >&2; exit 1; }
command -v convert >/dev/null || { echo "missing ImageMagick's convert" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everything is drawn four or more times larger and scaled down, which gives smooth edges.
# Stripping metadata and PNG time chunks keeps the files identical between runs.
png_opts=(-strip -define 'png:exclude-chunks=date,time,tIME')

# s VALUE: a 1-pixel-grid coordinate scaled to the 4x banner canvas.
s() { echo $(($1 * 4)); }

make_banner() {
    local blue='#1F5FBF' frame='#DCE8FA' W=497 H=73
    local -a draw=()
    # The strip: a blue band with sprocket holes along both edges and three frames between them.
    local x0=8 x1=76 y0=9 y1=64
    draw+=(-fill "$blue" -draw "roundrectangle $(s $x0),$(s $y0) $(s $x1),$(s $y1) 14,14")
    local x
    for ((x = x0 + 4; x + 5 <= x1 - 2; x += 8)); do
        draw+=(-fill white
            -draw "roundrectangle $(s $x),$(s $((y0 + 4))) $(s $((x + 5))),$(s $((y0 + 9))) 4,4"
            -draw "roundrectangle $(s $x),$(s $((y1 - 9))) $(s $((x + 5))),$(s $((y1 - 4))) 4,4")
    done
    local fy0=$((y0 + 13)) fy1=$((y1 - 13)) fw=18 gap=3
    local fx=$((x0 + 4))
    for _ in 0 1 2; do
        draw+=(-fill "$frame" -draw "roundrectangle $(s $fx),$(s $fy0) $(s $((fx + fw))),$(s $fy1) 8,8")
        fx=$((fx + fw + gap))
    done
    # A play mark in the middle frame says "moving pictures" at a glance.
    local cx=$((x0 + 4 + fw + gap + fw / 2)) cy=$(((fy0 + fy1) / 2))
    draw+=(-fill "$blue" -draw "polygon $(s $((cx - 4))),$(s $((cy - 6))) $(s $((cx - 4))),$(s $((cy + 6))) $(s $((cx + 6))),$(s $cy)")

    convert -size $((W * 4))x$((H * 4)) xc:white "${draw[@]}" "$work/emblem4.png"

    convert -background none -fill black -stroke black -strokewidth 3 \
        -font "$font" -pointsize 160 label:"$title" -trim +repage "$work/title4.png"

    local tw th
    read -r tw th < <(convert "$work/title4.png" -format '%w %h\n' info:)
    local tx=$(((W * 4 - tw + (x1 + 6) * 4) / 2)) ty=$(((H * 4 - th) / 2))
    convert "$work/emblem4.png" "$work/title4.png" -geometry +$tx+$ty -composite \
        -filter Lanczos -resize ${W}x${H}! -strip -quality 95 -sampling-factor 1x1 "$out/banner.jpg"
}

# A white television with antennas and a stand, a smiling face on its screen, drawn at 512 pixels.
# $1 size in pixels (48 and up); lines get heavier as the picture shrinks.
make_tv_icon() {
    local size=$1 file=$2 ink='#263238' screen='#4FC3F7' knob='#FFB300' cheek='#F48FB1'
    local w=$((size <= 48 ? 18 : 12))
    local -a d=(-stroke "$ink" -strokewidth "$w")
    local tip=$((w / 2 + 14))
    d+=(-fill none -draw "stroke-linecap round line 256,140 $((150 + tip)),$((26 + tip))"
        -draw "stroke-linecap round line 256,140 $((362 - tip)),$((26 + tip))")
    d+=(-fill "$ink" -draw "circle $((150 + tip)),$((26 + tip)) $((150 + tip)),$((26 + 2 * tip - w / 2))"
        -draw "circle $((362 - tip)),$((26 + tip)) $((362 - tip)),$((26 + 2 * tip - w / 2))")
    d+=(-fill white -draw "ellipse 256,150 56,34 180,360")
    d+=(-fill white -draw "polygon 204,420 308,420 350,$((500 - w / 2)) 162,$((500 - w / 2))")
    local bx0=$((12 + w / 2)) bx1=$((500 - w / 2))
    d+=(-fill white -draw "roundrectangle $bx0,148 $bx1,440 60,60")
    local sx0=$((bx0 + w / 2 + 30)) sy0=$((148 + w / 2 + 30)) sx1=352 sy1=$((440 - w / 2 - 30))
    d+=(-fill "$screen" -strokewidth $((w * 3 / 4)) -draw "roundrectangle $sx0,$sy0 $sx1,$sy1 44,44")
    # Knobs and a speaker grille on the right-hand panel.
    local kx=$(((sx1 + bx1) / 2))
    d+=(-fill "$knob" -draw "circle $kx,226 $((kx + 24)),226" -draw "circle $kx,294 $((kx + 24)),294")
    d+=(-fill none -strokewidth $((w * 2 / 3))
        -draw "stroke-linecap round line $((kx - 26)),350 $((kx + 26)),350"
        -draw "stroke-linecap round line $((kx - 26)),378 $((kx + 26)),378")
    local fx=$(((sx0 + sx1) / 2)) fy=$(((sy0 + sy1) / 2))
    d+=(-stroke none -fill "$ink" -draw "ellipse $((fx - 52)),$((fy - 28)) 16,24 0,360"
        -draw "ellipse $((fx + 52)),$((fy - 28)) 16,24 0,360")
    d+=(-fill "$cheek" -draw "ellipse $((fx - 86)),$((fy + 22)) 20,13 0,360"
        -draw "ellipse $((fx + 86)),$((fy + 22)) 20,13 0,360")
    d+=(-stroke "$ink" -strokewidth $((w + 6)) -fill none
        -draw "stroke-linecap round ellipse $fx,$((fy + 12)) 62,46 25,155")
    convert -size 512x512 xc:none "${d[@]}" -filter Lanczos -resize "${size}x${size}" "${png_opts[@]}" "PNG32:$file"
}

# At 16 pixels a scaled drawing turns to mush, so that size is set pixel by pixel.
make_tv_icon_16() {
    cat >"$work/tv16.xpm" <<'XPM'
/* XPM */
static char *tv16[] = {
"16 16 6 1",
". c None",
"k c #263238",
"w c #FFFFFF",
"b c #4FC3F7",
"y c #FFB300",
"g c #90A4AE",
"...k........k...",
"....k......k....",
".....k....k.....",
"......kkkk......",
"..kkkkkkkkkkkk..",
".kwwwwwwwwwwwwk.",
".kwbbbbbbbbwwwk.",
".kwbbkbbkbbwywk.",
".kwbbkbbkbbwwwk.",
".kwbkbbbbkbwywk.",
".kwbbkkkkbbwwwk.",
".kwbbbbbbbbwgwk.",
".kwwwwwwwwwwwwk.",
"..kkkkkkkkkkkk..",
".....kwwwwk.....",
"....kkkkkkkk...."};
XPM
    convert "$work/tv16.xpm" "${png_opts[@]}" "PNG32:$1"
}

# At 32 pixels the lines are laid on whole pixels so they stay sharp after scaling (1 pixel = 16 units).
make_tv_icon_32() {
    local ink='#263238' screen='#4FC3F7' knob='#FFB300'
    convert -size 512x512 xc:none -stroke "$ink" -strokewidth 24 \
        -fill none -draw "stroke-linecap round line 256,144 144,40" -draw "stroke-linecap round line 256,144 368,40" \
        -fill "$ink" -stroke none -draw "circle 136,36 136,64" -draw "circle 376,36 376,64" \
        -stroke "$ink" -strokewidth 24 -fill white -draw "ellipse 256,152 64,40 180,360" \
        -draw "polygon 200,424 312,424 360,492 152,492" \
        -strokewidth 32 -draw "roundrectangle 32,144 480,432 64,64" \
        -strokewidth 16 -fill "$screen" -draw "roundrectangle 88,200 344,376 40,40" \
        -fill "$knob" -draw "circle 408,232 408,264" -fill none -strokewidth 24 \
        -draw "stroke-linecap round line 384,312 432,312" -draw "stroke-linecap round line 384,360 432,360" \
        -stroke none -fill "$ink" -draw "ellipse 168,244 20,28 0,360" -draw "ellipse 264,244 20,28 0,360" \
        -stroke "$ink" -strokewidth 24 -fill none -draw "stroke-linecap round ellipse 216,290 60,40 25,155" \
        -filter Box -resize 32x32 "${png_opts[@]}" "PNG32:$1"
}

# A computer display with a blue screen on a stand.
# Shapes are nested filled rectangles whose edges fall on whole pixels of the final size, drawn u times
# larger and averaged down, so small sizes stay sharp while corners and the screen's gradient stay smooth.
make_monitor_icon() {
    local S=$1 file=$2 ink='#263238' bezel='#455A64' metal='#B0BEC5' metal_dark='#78909C'
    local u=$((512 / S))
    # px VALUE: a length in eighths of a final pixel, on the drawing canvas.
    px() { echo $(($1 * u / 8)); }
    # Pixel lengths, in eighths, rounded to whole pixels for the small sizes.
    local o bz chin top bb nw bt bw bh r
    case $S in
        16) o=8 bz=8 chin=8 top=8 bb=88 nw=32 bt=104 bw=80 bh=24 r=12 ;;
        24) o=8 bz=8 chin=16 top=8 bb=136 nw=48 bt=160 bw=128 bh=24 r=16 ;;
        32) o=8 bz=16 chin=16 top=16 bb=192 nw=64 bt=216 bw=160 bh=32 r=24 ;;
        48) o=12 bz=16 chin=24 top=24 bb=288 nw=96 bt=336 bw=240 bh=40 r=40 ;;
        *) o=$((S / 6)) bz=$((S / 3)) chin=$((S / 2)) top=$((S / 2)) bb=$((S * 6)) nw=$((S * 2)) \
            bt=$((S * 56 / 8)) bw=$((S * 5)) bh=$((S * 5 / 8)) r=$((S * 3 / 4)) ;;
    esac
    local E=$((S * 8)) mid=$((S * 4))
    local bx0=$((mid - bw / 2)) bx1=$((mid + bw / 2)) by1=$((bt + bh))
    local sx0=$((o + bz)) sy0=$((top + o + bz)) sx1=$((E - o - bz)) sy1=$((bb - o - bz - chin))
    local sw sh; sw=$(px $((sx1 - sx0))); sh=$(px $((sy1 - sy0)))
    local sr=$((S >= 48 ? $(px 8) : 1))
    # The screen: blue, lighter at the top, with a pale diagonal sheen.
    convert -size "${sw}x${sh}" gradient:'#5BAEF7-#0D47A1' \
        \( -size "${sw}x${sh}" xc:none -fill '#FFFFFF38' \
        -draw "polygon $((sw * 58 / 100)),0 $((sw * 78 / 100)),0 $((sw * 52 / 100)),$sh $((sw * 32 / 100)),$sh" \) \
        -composite \( -size "${sw}x${sh}" xc:black -fill white -draw "roundrectangle 0,0 $((sw - 1)),$((sh - 1)) $sr,$sr" \) \
        -alpha off -compose copy_opacity -composite "$work/screen.png"
    local -a d=(-stroke none)
    d+=(-fill "$ink" -draw "rectangle $(px $((mid - nw / 2))),$(px $((bb - o))) $(px $((mid + nw / 2))),$(px $((bt + o)))")
    d+=(-fill "$metal_dark" -draw "rectangle $(px $((mid - nw / 2 + o))),$(px $((bb - o))) $(px $((mid + nw / 2 - o))),$(px $((bt + o)))")
    d+=(-fill "$ink" -draw "roundrectangle $(px $bx0),$(px $bt) $(($(px $bx1) - 1)),$(($(px $by1) - 1)) $(px $r),$(px $r)")
    d+=(-fill "$metal" -draw "roundrectangle $(px $((bx0 + o))),$(px $((bt + o))) $(($(px $((bx1 - o))) - 1)),$(($(px $((by1 - o))) - 1)) $(px $((r / 2))),$(px $((r / 2)))")
    d+=(-fill "$ink" -draw "roundrectangle 0,$(px $top) $(($(px $E) - 1)),$(($(px $bb) - 1)) $(px $r),$(px $r)")
    d+=(-fill "$bezel" -draw "roundrectangle $(px $o),$(px $((top + o))) $(($(px $((E - o))) - 1)),$(($(px $((bb - o))) - 1)) $(px $((r - o))),$(px $((r - o)))")
    if ((S >= 48)); then
        local ly=$(((sy1 + bb - o) / 2)) lx=$((sx1 - chin / 2))
        d+=(-fill '#7FD0FF' -draw "circle $(px $lx),$(px $ly) $(px $((lx + chin / 4))),$(px $ly)")
    fi
    convert -size $((S * u))x$((S * u)) xc:none "${d[@]}" "$work/screen.png" -geometry "+$(px $sx0)+$(px $sy0)" -composite \
        -filter Box -resize "${S}x${S}" "${png_opts[@]}" "PNG32:$file"
}

# The same display as a scalable SVG, with the proportions of the large sizes (units: eighths of a
# pixel at 128 pixels).
make_monitor_svg() {
    local S=128 ink='#263238' bezel='#455A64' metal='#B0BEC5' metal_dark='#78909C'
    local o=$((S / 6)) bz=$((S / 3)) chin=$((S / 2)) top=$((S / 2)) bb=$((S * 6)) nw=$((S * 2))
    local bt=$((S * 56 / 8)) bw=$((S * 5)) bh=$((S * 5 / 8)) r=$((S * 3 / 4))
    local E=$((S * 8)) mid=$((S * 4))
    local bx0=$((mid - bw / 2)) bx1=$((mid + bw / 2)) by1=$((bt + bh))
    local sx0=$((o + bz)) sy0=$((top + o + bz)) sx1=$((E - o - bz)) sy1=$((bb - o - bz - chin))
    local sw=$((sx1 - sx0)) sh=$((sy1 - sy0))
    local ly=$(((sy1 + bb - o) / 2)) lx=$((sx1 - chin / 2))
    cat >"$1" <<SVG
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="$S" height="$S" viewBox="0 0 $E $E">
  <defs>
    <linearGradient id="screen" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5BAEF7"/>
      <stop offset="1" stop-color="#0D47A1"/>
    </linearGradient>
    <clipPath id="screen-shape">
      <rect x="$sx0" y="$sy0" width="$sw" height="$sh" rx="8"/>
    </clipPath>
  </defs>
  <rect x="$((mid - nw / 2))" y="$((bb - o))" width="$nw" height="$((bt + o - bb + o))" fill="$ink"/>
  <rect x="$((mid - nw / 2 + o))" y="$((bb - o))" width="$((nw - 2 * o))" height="$((bt + o - bb + o))" fill="$metal_dark"/>
  <rect x="$bx0" y="$bt" width="$bw" height="$bh" rx="$r" fill="$ink"/>
  <rect x="$((bx0 + o))" y="$((bt + o))" width="$((bw - 2 * o))" height="$((bh - 2 * o))" rx="$((r / 2))" fill="$metal"/>
  <rect x="0" y="$top" width="$E" height="$((bb - top))" rx="$r" fill="$ink"/>
  <rect x="$o" y="$((top + o))" width="$((E - 2 * o))" height="$((bb - top - 2 * o))" rx="$((r - o))" fill="$bezel"/>
  <g clip-path="url(#screen-shape)">
    <rect x="$sx0" y="$sy0" width="$sw" height="$sh" fill="url(#screen)"/>
    <polygon points="$((sx0 + sw * 58 / 100)),$sy0 $((sx0 + sw * 78 / 100)),$sy0 $((sx0 + sw * 52 / 100)),$sy1 $((sx0 + sw * 32 / 100)),$sy1" fill="#FFFFFF" fill-opacity="0.22"/>
  </g>
  <circle cx="$lx" cy="$ly" r="$((chin / 4))" fill="#7FD0FF"/>
</svg>
SVG
}

make_banner
make_tv_icon_16 "$out/window-icon-16.png"
make_tv_icon_32 "$out/window-icon-32.png"
for size in 128 64 48; do
    make_tv_icon $size "$out/window-icon-$size.png"
done
for size in 256 128 48 32 24 16; do
    make_monitor_icon $size "$out/program-icon-$size.png"
done
make_monitor_svg "$out/program-icon.svg"
