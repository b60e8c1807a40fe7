#!/usr/bin/env bash
# Captures in screen pixels and on several monitors, end to end on a real X server (run under
# scripts/with-xvfb.sh, 1920x1080). A pattern without repeats is the root window's background. For each
# of Qt's scale factors (QT_SCALE_FACTOR 1, 1.5, 2; QT_SCREEN_SCALE_FACTORS 1.5) the program is started,
# `qinglan --capture` opens the overlay, a drag from (100,100) to (500,300) in screen pixels and a double
# click export a 400 x 200 picture that must equal that region of an X screenshot of the root window; the
# overlay must show the screen's own pixels inside the selection (not scaled, not blurred), and its size
# label must have the same pixels at every factor (the label drawn in screen pixels, "400 × 200").
# Then the screen is split into two monitors (xrandr --setmonitor), the primary one on the left and then
# on the right (there with per-monitor factors): a capture on each monitor must cover exactly that
# monitor and export its pixels at the place dragged.
#   e2e_displays.sh BIN_DIR TOOLS_DIR
set -u
BIN=$1
TOOLS=$2
work=$(mktemp -d /tmp/displays-e2e-XXXXXX)
# A run directory of this test's own: captures land in imgtemp beside the executable, and other tests
# running at the same time must not see each other's files there.
mkdir -p "$work/bin/imgtemp" && cp "$BIN/qinglan" "$BIN/VELTO.dll" "$work/bin/" || { echo "e2e_displays: cannot copy the program" >&2; exit 1; }
SERVICES=$BIN/qinglan-local-services
BIN=$work/bin
pids=()
qpid=""
cleanup() {
  exec 3>&- 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  xrandr --delmonitor left >/dev/null 2>&1
  xrandr --delmonitor right >/dev/null 2>&1
  [ -n "${QINGLAN_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "e2e_displays: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
command -v xrandr >/dev/null || fail "xrandr is missing (x11-xserver-utils)"

"$SERVICES" --port 0 >"$work/svc.out" 2>"$work/svc.err" &
pids+=($!)
await 200 grep -q "listening on 127.0.0.1:" "$work/svc.out" || fail "the local services did not start"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/svc.out" | head -1)
base="http://127.0.0.1:$port"
export QINGLAN_OCR_BASE=$base QINGLAN_IMAGE_HOST_BASE=$base QINGLAN_TRANSLATE_BASE=$base
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# The pattern, held (with the server's monitors) until the end: fd 3 keeps the tool's input open.
mkfifo "$work/hold"
"$TOOLS/capture_e2e_x11" pattern <"$work/hold" >"$work/pattern.out" 2>&1 &
pids+=($!)
exec 3>"$work/hold"
await 300 grep -q "pattern set" "$work/pattern.out" || fail "the root pattern was not set"

start_program() {
  env "$@" "$BIN/qinglan" >"$work/qinglan.out" 2>&1 &
  qpid=$!
  pids+=($qpid)
  await 300 xdotool search --name '^青岚识文$' || fail "MainWindow did not show ($*)"
  local main
  main=$(xdotool search --name '^青岚识文$' | head -1)
  # Out of the way of every region dragged below.
  xdotool windowmove --sync "$main" 1560 560
  sleep 0.5
}
stop_program() {
  kill "$qpid" 2>/dev/null
  wait "$qpid" 2>/dev/null
  qpid=""
}

# capture NAME X0 Y0 X1 Y1 OVERLAY_GEOMETRY: a drag from X0,Y0 to X1,Y1 (screen pixels) on the monitor
# holding them, whose place on the screen is OVERLAY_GEOMETRY ("WxH+X+Y").
capture() {
  local name=$1 x0=$2 y0=$3 x1=$4 y1=$5 geometry=$6
  local w=$((x1 - x0)) h=$((y1 - y0))
  ls "$BIN/imgtemp" >"$work/before" 2>/dev/null
  "$TOOLS/capture_e2e_x11" grab "$x0" "$y0" "$w" "$h" "$work/$name-screen.ppm" || fail "$name: no screenshot"
  xdotool mousemove $((x0 + 20)) $((y0 + 20))
  "$BIN/qinglan" --capture || fail "$name: qinglan --capture failed"
  await 100 xdotool search --name '^CaptureWindow$' || fail "$name: the overlay did not open"
  local cw pos size place
  cw=$(xdotool search --name '^CaptureWindow$' | head -1)
  pos=$(xdotool getwindowgeometry "$cw" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/+\1+\2/p')
  size=$(xdotool getwindowgeometry "$cw" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p')
  place=$size$pos
  [ "$place" = "$geometry" ] || fail "$name: the overlay covers $place, not the monitor $geometry"
  sleep 0.3
  xdotool mousemove "$x0" "$y0"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2  # the press handled before the pointer moves on (the overlay asks the server where it is)
  for p in "$((x0 + 50)) $((y0 + 20))" "$((x0 + w / 2)) $((y0 + h / 2))" "$((x1 - 5)) $((y1 - 3))" "$x1 $y1"; do
    xdotool mousemove $p
    sleep 0.05
  done
  xdotool mouseup 1
  # The overlay as shown: inside the frame, the screen's own pixels, one for one (once it has painted
  # the selection: up to 10 s on a busy machine).
  local shown=1
  for _ in $(seq 1 100); do
    sleep 0.1
    "$TOOLS/capture_e2e_x11" grab "$x0" "$y0" "$w" "$h" "$work/$name-overlay.ppm" || fail "$name: no screenshot"
    "$TOOLS/capture_e2e_compare" "$work/$name-overlay.ppm" "$work/$name-screen.ppm" 3 3 3 3 $((w - 6)) $((h - 6)) \
      >"$work/cmp" && { shown=0; break; }
  done
  [ $shown = 0 ] || fail "$name: the overlay does not show the screen's pixels: $(cat "$work/cmp")"
  sleep 0.2
  # The size label above the selection.
  "$TOOLS/capture_e2e_x11" grab "$x0" $((y0 - 23)) 72 20 "$work/$name-label.ppm" || fail "$name: no screenshot"
  xdotool mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2))
  sleep 0.2
  xdotool click --repeat 2 --delay 80 1
  local f=""
  for _ in $(seq 1 100); do
    # Only a finished capture: the file is written under a temporary name and renamed into place.
    f=$(ls "$BIN/imgtemp" | grep -E '^[0-9]+\.png$' | sort | comm -13 <(sort "$work/before") - | head -1)
    [ -n "$f" ] && break
    sleep 0.1
  done
  [ -n "$f" ] || fail "$name: no capture file appeared under imgtemp"
  await 50 test -s "$BIN/imgtemp/$f"
  "$TOOLS/capture_e2e_compare" "$BIN/imgtemp/$f" "$work/$name-screen.ppm" >"$work/cmp"
  local rc=$?
  rm -f "$BIN/imgtemp/$f"
  [ $rc = 0 ] || fail "$name: the exported picture is not the region: $(cat "$work/cmp")"
  echo "$name: exported $(cat "$work/cmp"), overlay at $place"
}

# Qt's scale factors: the same capture, the same pixels.
for scale in "QT_SCALE_FACTOR=1" "QT_SCALE_FACTOR=1.5" "QT_SCALE_FACTOR=2" "QT_SCREEN_SCALE_FACTORS=1.5"; do
  name=${scale//[=.]/_}
  start_program "$scale"
  capture "$name" 100 100 500 300 "1920x1080+0+0"
  stop_program
  cmp -s "$work/QT_SCALE_FACTOR_1-label.ppm" "$work/$name-label.ppm" ||
    fail "$name: the size label differs from the one drawn without scaling"
done
# The label is really there: the same place without a selection looks different.
"$TOOLS/capture_e2e_x11" grab 100 77 72 20 "$work/plain-label.ppm"
cmp -s "$work/plain-label.ppm" "$work/QT_SCALE_FACTOR_1-label.ppm" && fail "no size label above the selection"

# Two monitors side by side, the primary one on the left.
xrandr --setmonitor '*left' 960/254x1080/286+0+0 screen >/dev/null || fail "xrandr --setmonitor failed"
xrandr --setmonitor right 960/254x1080/286+960+0 none >/dev/null || fail "xrandr --setmonitor failed"
start_program
capture primary-left-on-left 100 100 500 300 "960x1080+0+0"
stop_program
start_program
capture primary-left-on-right 1060 120 1460 320 "960x1080+960+0"
stop_program
xrandr --delmonitor left >/dev/null && xrandr --delmonitor right >/dev/null || fail "xrandr --delmonitor failed"

# The primary one on the right, with its own scale factors.
xrandr --setmonitor '*right' 960/254x1080/286+960+0 screen >/dev/null || fail "xrandr --setmonitor failed"
xrandr --setmonitor left 960/254x1080/286+0+0 none >/dev/null || fail "xrandr --setmonitor failed"
start_program "QT_SCREEN_SCALE_FACTORS=left=1.5;right=2"
capture primary-right-on-left 100 100 500 300 "960x1080+0+0"
stop_program
start_program "QT_SCREEN_SCALE_FACTORS=left=1.5;right=2"
capture primary-right-on-right 1060 120 1460 320 "960x1080+960+0"
stop_program
exit 0
