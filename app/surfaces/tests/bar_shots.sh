# What the bar desktop tests read off the screen, sourced after testlib.sh: screenshots in $tmp,
# colour runs along a row or a column, the dock compared between two shots, and the dock's place
# once its tiles (red, green, blue blocks) and the shortcut icons of the colours in `icons` are drawn.
# The bar's window is $bar.
shot() { import -window root "$tmp/$1.png" 2>/dev/null; }
read -r screen_w screen_h <<<"$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
# For each colour, its first place and how many pixels of it a line holds: "at n" ("0 0" if
# none). The line is the row y, or with "col" the column x.
runs() {  # shot [col] y-or-x colour...
  local shot=$1 crop
  shift
  if [[ $1 == col ]]; then crop="1x${screen_h}+$2+0"; shift; else crop="${screen_w}x1+0+$1"; fi
  shift
  convert "$tmp/$shot.png" -crop "$crop" +repage -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
line = sys.stdin.buffer.read()
out = []
for c in sys.argv[1:]:
    want = bytes.fromhex(c)
    at = [i // 3 for i in range(0, len(line) - 2, 3) if line[i:i + 3] == want]
    out += [str(at[0]) if at else "0", str(len(at))]
print(" ".join(out))' "$@"
}
# The dock without its rounded ends: their edge pixels are partly transparent, and where no
# compositing manager blends the window each repaint draws them over the last one.
dock_crop() { convert "$tmp/$1.png" -crop "$((dw - 32))x${dh}+$((dx + 16))+${dy}" +repage "$tmp/$1-dock.png" 2>/dev/null; }
# Whether the dock looks as in an earlier shot, and for a failure's message how many of its pixels
# differ, where and in what colour. A pixel differs when a channel is more than 5 of 255 off: the
# same picture drawn once through a layer of its own and once without (items that moved in a drag)
# can be a level apart on anti-aliased corners, which nobody sees; a marker, a highlight or an
# item out of place is far more.
dock_diff() {  # shot [earlier shot, "base" by default]
  dock_crop "$1" && dock_crop "${2:-base}" || { echo "no dock to compare"; return; }
  python3 - "$tmp/${2:-base}-dock.png" "$tmp/$1-dock.png" <<'PY'
import re, subprocess, sys
def rgb(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True).stdout
    head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", ppm)
    return int(head[1]), int(head[2]), ppm[head.end():]
w, h, a = rgb(sys.argv[1])
w2, h2, b = rgb(sys.argv[2])
if (w, h) != (w2, h2):
    sys.exit(print("the dock is %dx%d, was %dx%d" % (w2, h2, w, h)))
if a == b:
    sys.exit(print("0 pixels differ"))
at = [i // 3 for i in range(0, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 5]
xs, ys = [i % w for i in at], [i // w for i in at]
print("%d pixels differ" % len(at) + (" within %dx%d+%d+%d of the dock, first #%s, was #%s" % (
    max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, min(xs), min(ys), b[at[0] * 3:at[0] * 3 + 3].hex(), a[at[0] * 3:at[0] * 3 + 3].hex()) if at else ""))
PY
}
same_dock() { [[ "$(dock_diff "$@")" == "0 pixels differ" ]]; }
shape() { xwininfo -shape -id "$bar" | sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-*[0-9]*\)+\(-*[0-9]*\).*/\1 \2 \3 \4/p'; }
# The dock's place ("dx dy dw dh" on the screen, its middle row mid) once every icon and tile is
# drawn on that row, and the window has stopped changing.
drawn() {  # shot
  local s x y
  read -r sw sh sx sy <<<"$(shape)"
  read -r x y _ _ <<<"$(frame "$bar")"
  [[ -n "${sw:-}" ]] || return 1
  dx=$((x + sx)) dy=$((y + sy)) dw=$sw dh=$sh mid=$((y + sy + sh / 2))
  shot "$1" || return 1
  s=$(runs "$1" "$mid" ff0000 00ff00 0000ff "${icons[@]}")
  [[ " $s " != *" 0 0 "* ]]
}
settled() { local a; a=$(frame "$bar") && sleep 0.5 && drawn "$1" && [[ "$(frame "$bar")" == "$a" ]]; }
