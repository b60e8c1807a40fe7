#!/usr/bin/env bash
# Ten captures in a row while the program runs, as a user makes them, end to end on a real X server (run
# under scripts/with-xvfb.sh, 1920x1080) with real pointer and key events (XTest, xdotool): F7, a drag,
# a confirmation; each export must be the region dragged in this capture, in size and in pixels (a
# pattern without repeats is the root window's background, grabbed before each capture), whatever the
# earlier captures left: the same drag again (from the kept selection's corner), a drag starting inside
# the kept selection or on its side, a selection moved and one resized before confirming, a capture
# cancelled in between, a drag in one movement, a drag from bottom right to top left; confirmed by
# Enter, a double click or the toolbar's tick. The services point at a closed port: the upload fails at
# once and the capture file is all there is to look at.
#   e2e_captures.sh BIN_DIR TOOLS_DIR
set -u
BIN=$1
TOOLS=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/captures-e2e-XXXXXX")
# A run directory of this test's own: captures land in imgtemp beside the executable.
mkdir -p "$work/bin/imgtemp" && cp "$BIN/qinglan" "$BIN/VELTO.dll" "$work/bin/" ||
  { echo "e2e_captures: cannot copy the program" >&2; exit 1; }
BIN=$work/bin
pids=()
cleanup() {
  exec 3>&- 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -n "${QINGLAN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e_captures: $*" >&2
  sed 's/^/  qinglan: /' "$work/qinglan.out" >&2 2>/dev/null
  exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
overlay_shows() { xdotool search --onlyvisible --name '^CaptureWindow$'; }
overlay_gone() { ! xdotool search --onlyvisible --name '^CaptureWindow$'; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
for v in $(env | grep -o '^QINGLAN_[A-Z_]*'); do unset "$v"; done
export QINGLAN_OCR_BASE=http://127.0.0.1:9 QINGLAN_IMAGE_HOST_BASE=http://127.0.0.1:9 QINGLAN_TRANSLATE_BASE=http://127.0.0.1:9

# The pattern, held until the end: fd 3 keeps the tool's input open.
mkfifo "$work/hold"
"$TOOLS/capture_e2e_x11" pattern <"$work/hold" >"$work/pattern.out" 2>&1 &
pids+=($!)
exec 3>"$work/hold"
await 300 grep -q "pattern set" "$work/pattern.out" || fail "the root pattern was not set"

# F7 ticked in the saved settings: the program takes it at start.
"$TOOLS/qinglan-settings-probe" save hotkey=1 >/dev/null || fail "cannot save the settings"
"$BIN/qinglan" >"$work/qinglan.out" 2>&1 &
pids+=($!)
await 300 xdotool search --onlyvisible --name '^青岚识文$' || fail "MainWindow did not show"
main=$(xdotool search --onlyvisible --name '^青岚识文$' | head -1)
# Out of the way of every region dragged below (x < 1500).
xdotool windowmove --sync "$main" 1560 560

# The screen as it is under every region dragged: the overlay shows a snapshot of it.
"$TOOLS/capture_e2e_x11" grab 0 0 1920 1080 "$work/screen.ppm" || fail "no screenshot"

captures=0
before() { ls "$BIN/imgtemp" | sort >"$work/before"; }
new_capture() { ls "$BIN/imgtemp" | grep -E '^[0-9]+\.png$' | sort | comm -13 "$work/before" - | head -1; }

# open: F7, until the overlay shows.
open() {
  before
  xdotool key F7
  await 100 overlay_shows || fail "capture $((captures + 1)): F7 did not open the overlay"
}
# drag X0 Y0 X1 Y1 [STEPS]: the left button pressed at X0,Y0, moved there in STEPS movements, released.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 steps=${5:-12} i
  xdotool mousemove "$x0" "$y0" mousedown 1
  for i in $(seq 1 "$steps"); do
    xdotool mousemove $((x0 + (x1 - x0) * i / steps)) $((y0 + (y1 - y0) * i / steps))
  done
  xdotool mouseup 1
}
# move X Y DX DY: the selection grabbed at X,Y and moved by DX,DY.
move() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6; do xdotool mousemove $((x + dx * i / 6)) $((y + dy * i / 6)); done
  xdotool mouseup 1
}
# expect X0 Y0 X1 Y1 HOW: confirms (enter, double, tick) and checks that the export is that region.
expect() {
  local l=$1 t=$2 r=$3 b=$4 how=$5
  local w=$((r - l)) h=$((b - t)) f=""
  captures=$((captures + 1))
  case $how in
    enter) xdotool key Return ;;
    double) xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click --repeat 2 --delay 80 1 ;;
    tick) xdotool mousemove $((r - 44)) $((b + 19)) click 1 ;;  # the toolbar below the selection
  esac
  await 100 overlay_gone || fail "capture $captures: confirmed with $how, the overlay stayed"
  for _ in $(seq 1 100); do f=$(new_capture); [ -n "$f" ] && break; sleep 0.1; done
  [ -n "$f" ] || fail "capture $captures: no capture file appeared under imgtemp"
  local want=$((54 + w * h * 4)) size
  await 50 sh -c "[ \$(stat -c %s '$BIN/imgtemp/$f') -ge $want ]"
  size=$(stat -c %s "$BIN/imgtemp/$f")
  [ "$size" = "$want" ] || fail "capture $captures: the file holds $size bytes, not $want (${w} x ${h} dragged)"
  "$TOOLS/capture_e2e_compare" "$BIN/imgtemp/$f" "$work/screen.ppm" 0 0 "$l" "$t" "$w" "$h" >"$work/cmp" ||
    fail "capture $captures: the export is not the region ${l},${t} ${w} x ${h}: $(cat "$work/cmp")"
  echo "capture $captures: ${w} x ${h} at ${l},${t}, confirmed with $how: $size bytes, the screen's pixels"
}

# 1.-3. The same drag three times: from the second on it starts on the kept selection's corner.
open; drag 200 150 1000 600; expect 200 150 1000 600 enter
open; drag 200 150 1000 600; expect 200 150 1000 600 enter
open; drag 200 150 1000 600 30; expect 200 150 1000 600 double
# 4. Starting inside the kept selection, ending outside it.
open; drag 500 400 1300 900; expect 500 400 1300 900 enter
# 5. Drawn, then moved by 100, -50 before confirming.
open; drag 100 100 400 300; move 250 200 100 -50; expect 200 50 500 250 enter
# 6. Starting on the kept selection's left side; then resized by its bottom-right corner.
open; drag 200 150 700 500; drag 700 500 900 640 8; expect 200 150 900 640 tick
# 7. A capture cancelled in between (drawn, then Esc), then a drag over where it was.
open; drag 300 300 600 600; xdotool key Escape
await 100 overlay_gone || fail "Esc did not close the overlay"
open; drag 300 300 600 600; expect 300 300 600 600 enter
# 8. A drag in one movement.
open; drag 50 700 1450 1050 1; expect 50 700 1450 1050 enter
# 9. From bottom right to top left.
open; drag 1200 800 600 200; expect 600 200 1200 800 double
# 10. From the kept selection's bottom-right corner outwards.
open; drag 1200 800 1400 1000; expect 1200 800 1400 1000 enter
[ $captures = 10 ] || fail "$captures captures checked, not 10"
exit 0
