#!/usr/bin/env bash
# End to end on a real X server (run under scripts/with-xvfb.sh): the program against the local
# services; a window with known text; the overlay opened, a region dragged around the text and
# double-clicked; the capture file of the dragged size appears under imgtemp and the recognised text reaches ResultEdit,
# read back through SaveResult's desktop file. How the overlay opens:
#   f7             HotkeyCheck ticked (its message answered), then F7 (the default)
#   command        `qinglan --capture` against the running program, HotkeyCheck left unticked
#   command-start  `qinglan --capture` with no program running: it starts the program, which opens it
#   last           as command, then `qinglan --capture --last` takes the same region again without the
#                  overlay: the same pixels are exported and recognised (before any capture it refuses)
#   translate      as command, confirmed with the key T: the translation comes under the recognised text
#   picture        as command, confirmed with Shift+T: the picture view opens with the translated picture,
#                  Space shows the original, Ctrl+S writes the translated picture as a PNG beside the
#                  saved results
#   e2e_capture.sh BIN_DIR TEXT_WINDOW_PROGRAM [f7|command|command-start|last|translate|picture]
set -u
BIN=$1
TEXT_WINDOW=$2
MODE=${3:-f7}
work=$(mktemp -d /tmp/capture-e2e-XXXXXX)
# A run directory of this test's own: captures land in imgtemp beside the executable, and other tests
# running at the same time must not see each other's files there.
mkdir -p "$work/bin" && cp "$BIN/qinglan" "$BIN/VELTO.dll" "$work/bin/" || { echo "e2e_capture: cannot copy the program" >&2; exit 1; }
SERVICES=$BIN/qinglan-local-services
BIN=$work/bin
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e_capture: $*" >&2
  sed 's/^/  qinglan: /' "$work/qinglan.out" >&2 2>/dev/null
  exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
# Windows by title that are shown (viewable). A window is named before it is mapped, and focusing one
# not yet mapped is an X error (BadMatch on SetInputFocus) that ends xdotool before its key is sent.
visible() { xdotool search --onlyvisible --name "$1"; }

"$SERVICES" --port 0 >"$work/svc.out" 2>"$work/svc.err" &
pids+=($!)
await 200 grep -q "listening on 127.0.0.1:" "$work/svc.out" || fail "the local services did not start"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/svc.out" | head -1)
base="http://127.0.0.1:$port"
export QINGLAN_OCR_BASE=$base QINGLAN_IMAGE_HOST_BASE=$base QINGLAN_TRANSLATE_BASE=$base
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
desktop=$HOME/Desktop

# The text window; where MainWindow shows at its start (top left), it is placed beside it.
tx=60; ty=60
[ "$MODE" = command-start ] && { tx=600; ty=500; }
dx=$((tx - 60)); dy=$((ty - 60))
"$TEXT_WINDOW" "$tx" "$ty" &
pids+=($!)
# A program of its own starting: as long as MainWindow may take below, on a loaded machine.
await 300 xdotool search --name '^capture-e2e-text$' || fail "the text window did not show"

mkdir -p "$BIN/imgtemp"
ls "$BIN/imgtemp" >"$work/before" 2>/dev/null
if [ "$MODE" = last ]; then
  # No region kept yet: the command says so and starts nothing.
  timeout 60 "$BIN/qinglan" --capture --last >"$work/last.out" 2>&1
  rc=$?
  [ $rc = 1 ] && grep -q "no region has been captured yet" "$work/last.out" ||
    { cat "$work/last.out" >&2; fail "qinglan --capture --last before any capture ended with $rc"; }
  xdotool search --name '^青岚识文$' >/dev/null 2>&1 && fail "qinglan --capture --last without a region started the program"
fi
if [ "$MODE" = command-start ]; then
  # No program runs: the command starts one, which opens the overlay once MainWindow has shown.
  "$BIN/qinglan" --capture >"$work/qinglan.out" 2>&1 &
  pids+=($!)
  await 300 xdotool search --name '^CaptureWindow$' || fail "qinglan --capture did not start the program and open CaptureWindow"
  xdotool search --name '^青岚识文$' >/dev/null || fail "the overlay opened without MainWindow"
else
  "$BIN/qinglan" >"$work/qinglan.out" 2>&1 &
  pids+=($!)
fi
await 300 visible '^青岚识文$' || fail "MainWindow did not show"
main=$(visible '^青岚识文$' | head -1)

if [ "$MODE" = f7 ]; then
  xdotool windowmove --sync "$main" 1300 300
  sleep 0.5
  # Tick HotkeyCheck and answer its message.
  xdotool mousemove --window "$main" 12 494 click 1
  await 100 visible '^提示$' || fail "no message after ticking HotkeyCheck"
  box=$(visible '^提示$' | head -1)
  xdotool windowfocus --sync "$box" key Return
  await 100 sh -c "! xdotool search --onlyvisible --name '^提示$'" || fail "the message did not close"
  # F7 opens the overlay.
  xdotool key F7
  await 100 xdotool search --name '^CaptureWindow$' || fail "F7 did not open CaptureWindow"
elif [ "$MODE" = command ] || [ "$MODE" = last ] || [ "$MODE" = translate ] || [ "$MODE" = picture ]; then
  xdotool windowmove --sync "$main" 1300 300
  sleep 0.5
  # HotkeyCheck stays unticked: the command is explicit.
  "$BIN/qinglan" --capture || fail "qinglan --capture failed against the running program"
  await 100 xdotool search --name '^CaptureWindow$' || fail "qinglan --capture did not open CaptureWindow"
fi
sleep 0.5
# Drag a region around the text, then double-click inside it.
xdotool mousemove $((75 + dx)) $((75 + dy))
sleep 0.2
xdotool mousedown 1
sleep 0.2  # the press handled before the pointer moves on (the overlay asks the server where it is)
for p in "$((200 + dx)) $((120 + dy))" "$((400 + dx)) $((200 + dy))" "$((600 + dx)) $((250 + dy))" "$((745 + dx)) $((268 + dy))"; do
  xdotool mousemove $p
  sleep 0.05
done
xdotool mouseup 1
sleep 0.3
xdotool mousemove $((400 + dx)) $((170 + dy))
sleep 0.2
if [ "$MODE" = translate ]; then
  xdotool key t
elif [ "$MODE" = picture ]; then
  xdotool key shift+t
else
  xdotool click --repeat 2 --delay 80 1
fi
# The overlay gone, MainWindow where the result-saving clicks below reach it.
await 100 sh -c "! xdotool search --name '^CaptureWindow$'" || fail "CaptureWindow did not close"
[ "$MODE" = f7 ] || { xdotool windowmove --sync "$main" 1300 300; sleep 0.5; }

# The capture file under imgtemp.
# Only a finished capture: the file is written under a temporary name and renamed into place.
newfile() { ls "$BIN/imgtemp" | grep -E '^[0-9]+\.png$' | sort | comm -13 <(sort "$work/before") - | head -1; }
for _ in $(seq 1 200); do f=$(newfile); [ -n "$f" ] && break; sleep 0.1; done
[ -n "${f:-}" ] || fail "no capture file appeared under imgtemp"
capture="$BIN/imgtemp/$f"
[ "$(head -c 2 "$capture")" = "BM" ] || fail "the capture file $f is not a BMP"
echo "capture file: $f ($(stat -c %s "$capture") bytes)"
# The region dragged: from 75,75 to 745,268. A smaller one means the drag was not taken from where the
# button went down (or the movements were not where they happened).
read -r width height < <(od -An -t d4 -j 18 -N 8 "$capture")
height=${height#-}
[ "$width" = 670 ] && [ "$height" = 193 ] ||
  fail "the exported region is $width x $height, not 670 x 193 (dragged from 75,75 to 745,268)"


if [ "$MODE" = picture ]; then
  # The view of the translated picture opens once the translation has come: it shows the translation.
  view_title() { xdotool getwindowname "$view" 2>/dev/null; }
  await 600 xdotool search --name '^青岚识文 · 译图' || fail "Shift+T did not open the picture view"
  view=$(xdotool search --name '^青岚识文 · 译图' | head -1)
  echo "picture view: $(view_title)"
  view_title | grep -q '^青岚识文 · 译图 — 译文' || fail "the picture view does not show the translation: $(view_title)"
  # Space shows the original, and again the translation.
  xdotool windowfocus --sync "$view" key space
  await 100 sh -c "xdotool getwindowname $view | grep -q '^青岚识文 · 译图 — 原图'" ||
    fail "Space did not show the original: $(view_title)"
  xdotool windowfocus --sync "$view" key space
  await 100 sh -c "xdotool getwindowname $view | grep -q '^青岚识文 · 译图 — 译文'" ||
    fail "Space did not show the translation again: $(view_title)"
  # Ctrl+S: the translated picture as a PNG beside the saved results, named by the capture's id.
  xdotool windowfocus --sync "$view" key ctrl+s
  png="$desktop/${f%.png}.png"
  await 100 test -s "$png" || fail "Ctrl+S wrote no $png ($(view_title))"
  view_title | grep -q "已保存到 $png" || fail "the view's title does not say where the picture went: $(view_title)"
  [ "$(head -c 8 "$png" | od -An -t x1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r pw ph < <(od -An -t u1 -j 16 -N 8 "$png" | awk '{print $3*256+$4, $7*256+$8}')
  [ "$pw" = 670 ] && [ "$ph" = 193 ] || fail "the saved picture is $pw x $ph, not the capture's 670 x 193"
  # A second Ctrl+S never writes over the first.
  xdotool windowfocus --sync "$view" key ctrl+s
  await 100 test -s "$desktop/${f%.png} (2).png" || fail "a second Ctrl+S did not write beside the first"
  echo "saved: $(ls "$desktop" | tr '\n' ' ')"
  # Esc closes the view; the window's result is there as with any capture (below).
  xdotool windowfocus --sync "$view" key Escape
  await 100 sh -c "! xdotool search --name '^青岚识文 · 译图'" || fail "Esc did not close the picture view"
fi

# Wait for the recognised text: save the result to the desktop until it holds the text.
ok=0
for _ in $(seq 1 40); do
  sleep 1
  xdotool mousemove --window "$main" 136 494 click 1
  # "文件已经保存到桌面——…" under "提示", or the empty-result box whose title ends in "☆)".
  if await 50 visible '^提示$|☆'; then
    b=$(visible '^提示$|☆' | head -1)
    xdotool windowfocus --sync "$b" key Return
    await 50 sh -c "! xdotool search --onlyvisible --name '^提示\$|☆'"
  fi
  for t in "$desktop"/*.txt; do
    [ -f "$t" ] || continue
    text=$(iconv -f UTF-8 -t UTF-8 "$t" 2>/dev/null | tr -d ' \r')
    if printf '%s' "$text" | grep -q '你好世界' && printf '%s' "$text" | grep -qi 'HelloWorld'; then ok=1; fi
    # Mostly Chinese, so to English: an empty line, then the translation ("Hello world") under the text.
    if [ "$MODE" = translate ] && ! { grep -qE $'^\r?$' "$t" && printf '%s' "$text" | grep -q 'Helloworld'; }; then ok=0; fi
  done
  [ $ok = 1 ] && break
done
cp "$capture" "$work/first.bmp"
rm -f "$capture"
grep -q "uploadheadimg" "$work/svc.err" || fail "no upload reached the local services"
grep -q "general_basic" "$work/svc.err" || fail "no OCR request reached the local services"
[ $ok = 1 ] || { echo "ResultEdit held:"; for t in "$desktop"/*.txt; do cat "$t"; done; fail "the recognised text did not arrive"; }
echo "recognised: $(printf '%s' "$text" | tr '\n' '|')"

if [ "$MODE" = last ]; then
  # The region was kept for the user alone.
  kept=$XDG_CONFIG_HOME/qinglan/last-region
  [ "$(stat -c %a "$kept" 2>/dev/null)" = 600 ] || fail "the last region is not kept in $kept with mode 600"
  ls "$BIN/imgtemp" >"$work/before"
  ocr_before=$(grep -c general_basic "$work/svc.err")
  timeout 90 "$BIN/qinglan" --capture --last >"$work/last.out" 2>&1 ||
    { cat "$work/last.out" >&2; fail "qinglan --capture --last failed against the running program"; }
  f=""
  for _ in $(seq 1 300); do f=$(newfile); [ -n "$f" ] && break; sleep 0.1; done
  [ -n "$f" ] || fail "no capture file appeared for the repeated region"
  xdotool search --name '^CaptureWindow$' >/dev/null 2>&1 && fail "the repeat opened the overlay"
  cmp "$work/first.bmp" "$BIN/imgtemp/$f" || fail "the repeated region's pixels are not the first capture's"
  echo "repeated: $f holds the same $(stat -c %s "$BIN/imgtemp/$f") bytes as the first capture"
  await 1200 sh -c "[ \$(grep -c general_basic '$work/svc.err') -gt $ocr_before ]" ||
    fail "the repeated region was not recognised"
fi
exit 0
