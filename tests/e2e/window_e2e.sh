#!/usr/bin/env bash
# The window as a user drives it, on an X server with xdotool, against the real local services: it never
# loses the user's work and says what went wrong. One part per run:
#   cancel     Esc and a right click in the overlay with text, then with a picture on the clipboard: both
#              kept, no file, no upload, the result box as it was; a click that drew nothing and a double
#              click confirm nothing; the open-file dialog's Cancel: no request, no history line
#   save       saving twice after a chosen picture, then after a capture: files beside each other, named
#              by the upload id and by the capture id, UTF-8
#   failure    services down: the failure's line, as the command line words it, in the window; a picture
#              without text and a file that is not a picture said as such; the note is never saved
#   hotkey     a focused window of the test's own counts the F7 presses it gets: none while
#              "启用快捷键截图" is ticked (the overlay opens), one after unticking
#   keys       a drag from corner to corner exports the whole screen; the remembered selection resized
#              with Shift+arrows, moved with an arrow, copied with Ctrl+C (no upload) and confirmed with
#              Enter
#   translate  "2.4 秒" and "v3.1.4" through translation both ways, and "显示原文" bringing the
#              recognised text back
#   codes      a picture of a QR code alone: its content is the result (not "未识别到文字"), nothing is
#              opened until "打开链接" on it in the result box's menu opens it in the browser
#   options    an unknown option: the usage and status 2, no window
# Screenshots and logs are left in OUT_DIR on failure.
#   window_e2e.sh BIN_DIR TESTS_BIN_DIR SOURCE_DIR OUT_DIR PART      (under scripts/with-xvfb.sh)
set -uo pipefail
bin=$1 tbin=$2 src=$3 out=$4 part=$5
rm -rf "$out" && mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-window-e2e.XXXXXX")
pids=()
app=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
helper=$tbin/e2e_window_helper
shot=0
screenshot() { shot=$((shot + 1)); "$tbin/qinglan-screengrab" 0 0 1920 1080 "$out/$(printf %02d "$shot")-$1.png" 2>/dev/null; }
fail() {
  echo "window_e2e $part: FAILED: $*" >&2
  screenshot failure
  cp "$work"/*.log "$out/" 2>/dev/null
  echo "window_e2e $part: screenshots and logs in $out" >&2
  exit 1
}
step() { echo "window_e2e $part: $*" >&2; }
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# A run directory of its own (history log, imgtemp) and a home with an empty desktop.
mkdir -p "$work/run/imgtemp" "$work/home/Desktop" "$work/config" "$work/pictures"
cp "$bin/qinglan" "$bin/VELTO.dll" "$work/run/"
cp "$src/tests/services/data/ocr_lines.png" "$work/pictures/lines.png"
# The services read the OCR models from the user's cache, which the HOME below would hide.
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/home/.local/share QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/xdg-run && mkdir -m 700 "$XDG_RUNTIME_DIR"
desktop=$HOME/Desktop

# A loopback port nobody listens on (for "services down"): bound and held, never listening, for the whole
# run (a connection to it is refused), so that no test running beside this one can take it meanwhile. A
# port found free and let go could be anyone's a moment later. The services get a port of their own.
hold_port() {
  coproc PORT_HOLD {
    exec python3 -c 'import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1], flush=True); sys.stdin.read()'
  }
  pids+=("$PORT_HOLD_PID")
  read -r -t 30 down <&"${PORT_HOLD[0]}" && [ -n "$down" ] || fail "no port to hold"
}
start_services() {  # [PORT]
  "$bin/qinglan-local-services" --port "${1:-0}" >"$work/services.out" 2>"$work/services.log" &
  pids+=($!)
  await 600 grep -q listening "$work/services.out" || fail "the local services did not start"
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/services.out")
}
use_services_at() {
  base=http://127.0.0.1:$1
  export QINGLAN_OCR_BASE=$base QINGLAN_IMAGE_HOST_BASE=$base QINGLAN_TRANSLATE_BASE=$base
}
requests() { grep -c " $1 " "$work/services.log" 2>/dev/null || true; }
# Waits (bounded) until the services have answered COUNT requests to PATH, then lets the display settle.
wait_requests() {
  for _ in $(seq 1 1200); do [ "$(requests "$1")" -ge "$2" ] && { sleep 1; return 0; }; sleep 0.1; done
  fail "no request to $1 reached the services"
}
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
wait_window() {
  local w=""
  for _ in $(seq 1 300); do w=$(visible "$1"); [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.1; done
  return 1
}
gone() { [ -z "$(visible "$1")" ]; }
# Answers the message box of that title with Enter (its default button) and waits until that box is gone
# (another of the same title may follow it).
dismiss() {
  local box
  box=$(wait_window "$1") || fail "no message box \"$1\""
  xdotool windowfocus --sync "$box"
  xdotool key Return
  await 100 sh -c "! xdotool search --onlyvisible --name '$1' | grep -qx '$box'" ||
    fail "the message box \"$1\" did not close"
}
# The picture is chosen by its name in the folder the dialog opens in (the program's working folder),
# not by its whole path: typed as a path, each folder on the way is selected in the dialog's list, and
# when the keys arrive before the dialog counts itself active that selection stays, so Return opens a
# folder instead of the picture (5 runs in 20 on a loaded machine).
start_app() {
  (cd "$work/pictures" && exec "$work/run/qinglan") >"$work/app.log" 2>&1 &
  app=$!
  pids+=($app)
  main=$(wait_window "^青岚识文\$") || fail "MainWindow did not appear"
  xdotool windowmove --sync "$main" 1300 300
  sleep 0.5
}
# Control positions inside MainWindow (its client area is the X window; there is no window manager).
click() { xdotool mousemove --window "$main" "$1" "$2" click "${3:-1}"; }
select_image() { click 268 34; }
save_result() { click 136 494; }
tick_hotkey() { click 12 494; }
menu_item() {  # 1 汉-->英, 2 英-->汉, 3 复制全文, 4 显示原文, from the result box's popup menu
  click 155 259 3
  sleep 0.5
  local keys=()
  for _ in $(seq 1 "$1"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}
choose_picture() {  # NAME in $work/pictures: through the open-file dialog, typing the name
  select_image
  local dialog
  dialog=$(wait_window "^打开\$") || fail "the open-file dialog did not appear"
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 5 "$1"
  xdotool key Return
  await 100 gone "^打开\$" || fail "the open-file dialog did not close"
}
# Saves the result and answers the message; prints the new desktop file's name.
save() {
  local before after
  before=$(ls "$desktop")
  save_result
  dismiss "^提示\$"
  after=$(ls "$desktop")
  comm -13 <(printf '%s\n' "$before" | sort) <(printf '%s\n' "$after" | sort) | head -n 1
}
utf8() { iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; }
capture_files() { ls "$work/run/imgtemp" | grep -cE '^[0-9]+\.png$' || true; }
history_lines() { [ -f "$work/run/ImgCode.log" ] && wc -l <"$work/run/ImgCode.log" || echo 0; }
clipboard_targets() { xclip -o -selection clipboard -t TARGETS 2>/dev/null; }
open_overlay() {
  xdotool key F7
  await 100 xdotool search --onlyvisible --name '^CaptureWindow$' || fail "F7 did not open CaptureWindow"
  sleep 0.5
}
overlay_closed() { await 100 sh -c "! xdotool search --onlyvisible --name '^CaptureWindow\$'"; }
enable_hotkey() {
  tick_hotkey
  dismiss "^提示\$"
}
# A BMP's width and height (its rows may be stored either way up).
bmp_size() {
  local w h
  read -r w h < <(od -An -t d4 -j 18 -N 8 "$1")
  echo "$w ${h#-}"
}

case $part in
cancel)
  start_services && use_services_at "$port"
  start_app
  step "a recognised result, saved"
  choose_picture lines.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 1
  first=$(save)
  [ -n "$first" ] || fail "nothing was saved"
  recognised=$(cat "$desktop/$first")
  [ -n "$recognised" ] || fail "the recognised result is empty"
  uploads=$(requests "/uploadheadimg.php")
  logged=$(history_lines)
  enable_hotkey

  step "Esc with text on the clipboard"
  printf 'words on the clipboard' | xclip -selection clipboard
  open_overlay
  xdotool key Escape
  overlay_closed || fail "Esc did not close the overlay"
  [ "$(xclip -o -selection clipboard)" = "words on the clipboard" ] || fail "the clipboard's text was replaced"

  step "Esc and a right click with a picture on the clipboard"
  xclip -selection clipboard -t image/png -i "$work/pictures/lines.png"
  open_overlay
  xdotool key Escape
  overlay_closed || fail "Esc did not close the overlay"
  open_overlay
  xdotool mousemove 900 500 click 3
  overlay_closed || fail "a right click in drawing mode did not close the overlay"
  clipboard_targets | grep -qx 'image/png' || fail "the clipboard's picture was replaced: $(clipboard_targets | tr '\n' ' ')"

  step "a click that draws nothing, then a double click"
  open_overlay
  xdotool mousemove 700 400 click 1
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1
  sleep 1
  [ -n "$(visible '^CaptureWindow$')" ] || fail "a double click without a selection closed the overlay"
  xdotool key Escape
  overlay_closed || fail "Esc did not close the overlay"
  sleep 1
  [ "$(requests "/uploadheadimg.php")" = "$uploads" ] || fail "leaving the overlay uploaded something"
  [ "$(capture_files)" = 0 ] || fail "leaving the overlay wrote a capture file: $(ls "$work/run/imgtemp")"
  clipboard_targets | grep -qx 'image/png' || fail "the clipboard's picture was replaced"

  step "the open-file dialog's Cancel"
  select_image
  dialog=$(wait_window "^打开\$") || fail "the open-file dialog did not appear"
  xdotool windowfocus --sync "$dialog"
  xdotool key Escape
  await 100 gone "^打开\$" || fail "the open-file dialog did not close"
  sleep 1
  [ "$(requests "/uploadheadimg.php")" = "$uploads" ] || fail "the dialog's Cancel uploaded something"
  [ "$(history_lines)" = "$logged" ] || fail "the dialog's Cancel wrote a history line"

  step "the result box as it was"
  again=$(save)
  [ "$(cat "$desktop/$again")" = "$recognised" ] || fail "the result box changed: $(cat "$desktop/$again")"
  ;;

save)
  start_services && use_services_at "$port"
  start_app
  step "saving twice after a chosen picture"
  choose_picture lines.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 1
  id=$(iconv -f GBK -t UTF-8 "$work/run/ImgCode.log" | head -n 1 | tr -d '\r' | sed 's/.*-->//')
  first=$(save)
  second=$(save)
  [ "$first" = "$id.txt" ] || fail "the first save is \"$first\", not $id.txt"
  [ "$second" = "$id (2).txt" ] || fail "the second save is \"$second\", not \"$id (2).txt\""
  expected=$'今天天气很好。\n    我们去公园Hello World'
  for f in "$first" "$second"; do
    utf8 "$desktop/$f" || fail "$f is not UTF-8"
    [ "$(cat "$desktop/$f")" = "$expected" ] || fail "$f holds: $(cat "$desktop/$f")"
  done

  step "saving after a capture"
  "$tbin/capture_e2e_text_window" 60 60 &
  pids+=($!)
  await 300 xdotool search --name '^capture-e2e-text$' || fail "the text window did not show"
  enable_hotkey
  open_overlay
  xdotool mousemove 75 75 && sleep 0.2 && xdotool mousedown 1 && sleep 0.2
  for p in "200 120" "500 220" "745 268"; do xdotool mousemove $p; sleep 0.05; done
  xdotool mouseup 1 && sleep 0.3
  xdotool mousemove 400 170 && sleep 0.2
  xdotool click --repeat 2 --delay 80 1
  overlay_closed || fail "the double click did not close the overlay"
  await 100 sh -c "ls '$work/run/imgtemp' | grep -qE '^[0-9]+\.png\$'" || fail "no capture file"
  capture=$(ls "$work/run/imgtemp" | grep -E '^[0-9]+\.png$' | head -n 1)
  wait_requests "/rest/2.0/ocr/v1/general_basic" 2
  third=$(save)
  [ "$third" = "${capture%.png}.txt" ] || fail "the capture's result went to \"$third\", not ${capture%.png}.txt"
  utf8 "$desktop/$third" || fail "$third is not UTF-8"
  grep -q '你好世界' "$desktop/$third" || fail "$third holds: $(cat "$desktop/$third")"
  [ "$(cat "$desktop/$first")" = "$expected" ] || fail "the earlier file changed"
  ;;

failure)
  hold_port
  use_services_at "$down"
  start_app
  step "services down"
  choose_picture lines.png
  want="image host at http://127.0.0.1:$down/uploadheadimg.php: the upload failed: cannot reach it ("
  await 300 grep -qF "识别失败：$want" "$work/app.log" || fail "the window did not say why: $(cat "$work/app.log")"
  sleep 1
  # The note shows at the top of the result box (its own background), and it is not the result.
  read -r mx my < <(xdotool getwindowgeometry "$main" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  "$tbin/qinglan-screengrab" 0 0 1920 1080 "$work/screen.png"
  [ "$("$helper" pixel "$work/screen.png" $((mx + 100)) $((my + 52)))" = "#fdf0ed" ] ||
    fail "no note at the top of the result box"
  save_result
  dismiss "☆"  # the empty result's message: the note was not taken for a result
  [ -z "$(ls "$desktop")" ] || fail "the note was saved: $(ls "$desktop")"
  # The command line words the same failure the same way.
  printf 'hello' | "$bin/qinglan" --translate en-zh 2>"$work/cli.log" && fail "the command line did not fail"
  grep -qF "translation service at http://127.0.0.1:$down/api/trans/vip/translate: cannot reach it (" "$work/cli.log" ||
    fail "the command line said: $(cat "$work/cli.log")"
  kill "$app" && wait "$app" 2>/dev/null

  step "a picture without text, a file that is not a picture"
  start_services && use_services_at "$port"
  start_app
  "$helper" render "$work/pictures/blank.png" " " || fail "cannot render a picture"
  choose_picture blank.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 1
  await 100 grep -qx "qinglan: 未识别到文字" "$work/app.log" || fail "the window did not say that no text was found"
  cp "$src/README.md" "$work/pictures/notes.png"
  choose_picture notes.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 2
  await 100 grep -qF "识别失败：OCR service at http://127.0.0.1:$port/rest/2.0/ocr/v1/general_basic: refused it: " \
    "$work/app.log" || fail "the window did not say why: $(cat "$work/app.log")"
  ;;

hotkey)
  start_services && use_services_at "$port"
  start_app
  "$helper" counter "$work/f7.txt" 100 100 &
  pids+=($!)
  counter=$(wait_window "^key-counter\$") || fail "the key counter did not show"
  presses() { grep -c F7 "$work/f7.txt" 2>/dev/null || true; }
  step "the counter gets F7 while the hotkey is off"
  xdotool windowfocus --sync "$counter"
  xdotool key F7
  await 100 sh -c "[ \$(grep -c F7 '$work/f7.txt') -ge 1 ]" || fail "the counter does not get F7 at all"
  dismiss "^提示！\$"  # "您只有在勾选‘启用快捷键截图’时……"
  step "ticked: F7 is the program's alone"
  enable_hotkey
  xdotool windowfocus --sync "$counter"
  xdotool key F7
  await 100 xdotool search --onlyvisible --name '^CaptureWindow$' || fail "F7 did not open CaptureWindow"
  sleep 0.5
  [ "$(presses)" = 1 ] || fail "the focused program got F7 too ($(presses) presses)"
  xdotool key Escape
  overlay_closed || fail "Esc did not close the overlay"
  step "unticked: F7 reaches the focused program again"
  tick_hotkey
  dismiss "^提示\$"  # the question, answered Yes
  dismiss "^提示\$"  # "截图识别功能已关闭！"
  xdotool windowfocus --sync "$counter"
  xdotool key F7
  await 100 sh -c "[ \$(grep -c F7 '$work/f7.txt') -ge 2 ]" || fail "after unticking F7 did not reach the counter"
  [ "$(presses)" = 2 ] || fail "the counter got $(presses) presses"
  dismiss "^提示！\$"
  ;;

keys)
  start_services && use_services_at "$port"
  start_app
  enable_hotkey
  step "a drag from corner to corner"
  open_overlay
  xdotool mousemove 0 0 && sleep 0.2 && xdotool mousedown 1 && sleep 0.2
  for p in "500 300" "1500 900" "1919 1079"; do xdotool mousemove $p; sleep 0.05; done
  xdotool mouseup 1 && sleep 0.3
  xdotool mousemove 960 540 && sleep 0.2
  xdotool click --repeat 2 --delay 80 1
  overlay_closed || fail "the double click did not close the overlay"
  await 100 sh -c "ls '$work/run/imgtemp' | grep -qE '^[0-9]+\.png\$'" || fail "no capture file"
  file=$work/run/imgtemp/$(ls "$work/run/imgtemp" | grep -E '^[0-9]+\.png$' | head -n 1)
  [ "$(bmp_size "$file")" = "1920 1080" ] || fail "the whole screen exported as $(bmp_size "$file")"
  rm -f "$file"
  wait_requests "/uploadheadimg.php" 1
  uploads=$(requests "/uploadheadimg.php")

  step "Shift+arrows, an arrow, Ctrl+C"
  open_overlay
  xdotool mousemove 960 540 && sleep 0.3  # the remembered selection shows
  xdotool key --delay 30 shift+Left shift+Left shift+Left shift+Up shift+Up Right
  xdotool key ctrl+c
  overlay_closed || fail "Ctrl+C did not close the overlay"
  xclip -o -selection clipboard -t image/png >"$work/copied.png" 2>/dev/null
  [ "$("$helper" size "$work/copied.png")" = "1917 1078" ] ||
    fail "Ctrl+C copied $("$helper" size "$work/copied.png"), not 1917 x 1078"
  sleep 1
  [ "$(requests "/uploadheadimg.php")" = "$uploads" ] || fail "Ctrl+C uploaded the region"
  [ "$(capture_files)" = 0 ] || fail "Ctrl+C wrote a capture file"

  step "Enter"
  open_overlay
  xdotool mousemove 960 540 && sleep 0.3
  xdotool key Return
  overlay_closed || fail "Enter did not close the overlay"
  await 100 sh -c "ls '$work/run/imgtemp' | grep -qE '^[0-9]+\.png\$'" || fail "Enter wrote no capture file"
  file=$work/run/imgtemp/$(ls "$work/run/imgtemp" | grep -E '^[0-9]+\.png$' | head -n 1)
  [ "$(bmp_size "$file")" = "1917 1078" ] || fail "Enter exported $(bmp_size "$file")"
  wait_requests "/uploadheadimg.php" $((uploads + 1))
  ;;

translate)
  start_services && use_services_at "$port"
  start_app
  "$helper" render "$work/pictures/numbers.png" "耗时 2.4 秒。版本 v3.1.4。" || fail "cannot render a picture"
  choose_picture numbers.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 1
  recognised_file=$(save)
  recognised=$(sed 's/\r$//' "$desktop/$recognised_file")
  case $recognised in *2.4*v3.1.4*) ;; *) fail "the picture was read as \"$recognised\"" ;; esac
  step "Chinese to English"
  menu_item 1
  wait_requests "/api/trans/vip/translate" 1
  english=$(sed 's/\r$//' "$desktop/$(save)")
  want=$(printf '%s' "$recognised" | "$bin/qinglan" --translate zh-en) || fail "qinglan --translate zh-en failed"
  [ "$english" = "$want" ] || fail "zh->en gave \"$english\", the command line \"$want\""
  case $english in *2.4*v3.1.4*) ;; *) fail "numbers broken by the translation: \"$english\"" ;; esac
  printf '%s\n' "$english" | grep -qx '.*v3\.1\.4\..*' || fail "v3.1.4 was cut: \"$english\""
  step "the recognised text shown again"
  menu_item 4
  sleep 0.5
  [ "$(sed 's/\r$//' "$desktop/$(save)")" = "$recognised" ] || fail "显示原文 did not bring the recognised text back"
  step "English to Chinese"
  menu_item 1
  wait_requests "/api/trans/vip/translate" 3  # the command line above made one request too
  menu_item 2
  wait_requests "/api/trans/vip/translate" 4
  chinese=$(sed 's/\r$//' "$desktop/$(save)")
  want=$(printf '%s' "$english" | "$bin/qinglan" --translate en-zh) || fail "qinglan --translate en-zh failed"
  [ "$chinese" = "$want" ] || fail "en->zh gave \"$chinese\", the command line \"$want\""
  case $chinese in *2.4*v3.1.4*) ;; *) fail "numbers broken by the translation: \"$chinese\"" ;; esac
  menu_item 4
  sleep 0.5
  [ "$(sed 's/\r$//' "$desktop/$(save)")" = "$recognised" ] || fail "显示原文 after two translations"
  ;;

codes)
  # What the program asks the desktop to open goes to a file instead of a browser.
  mkdir -p "$work/fakebin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$work/opened" >"$work/fakebin/xdg-open"
  chmod +x "$work/fakebin/xdg-open"
  export PATH=$work/fakebin:$PATH
  start_services && use_services_at "$port"
  start_app
  step "a picture of a QR code alone"
  address='https://example.org/pay?id=42'
  zint -b QRCODE -d "$address" --scale=6 --output="$work/pictures/qr.png" >/dev/null 2>&1 ||
    fail "zint could not make a QR code"
  choose_picture qr.png
  wait_requests "/rest/2.0/ocr/v1/general_basic" 1
  [ "$(sed 's/\r$//' "$desktop/$(save)")" = "$address" ] || fail "the result is not the code's content"
  grep -q "未识别到文字" "$work/app.log" && fail "the window said it found no text"
  [ -e "$work/opened" ] && fail "something was opened by itself: $(cat "$work/opened")"
  step "打开链接 on the address"
  click 40 64 3  # the result box's first line
  sleep 0.5
  xdotool key Down Return
  await 100 test -s "$work/opened" || fail "打开链接 opened nothing: $(cat "$work/app.log")"
  [ "$(cat "$work/opened")" = "$address" ] || fail "打开链接 opened $(cat "$work/opened")"
  ;;

options)
  for args in "--recognise x.png" "-v" "picture.png"; do
    step "qinglan $args"
    # shellcheck disable=SC2086
    timeout 30 "$work/run/qinglan" $args >"$work/options.out" 2>"$work/options.log"
    rc=$?
    [ "$rc" = 2 ] || fail "qinglan $args exited with $rc"
    grep -q '^usage: qinglan' "$work/options.log" || fail "qinglan $args printed: $(cat "$work/options.log")"
    [ -z "$(xdotool search --name '^青岚识文$' 2>/dev/null)" ] || fail "qinglan $args opened a window"
  done
  ;;

*) fail "unknown part $part" ;;
esac
rm -rf "$out"
echo "window_e2e $part: ok"
