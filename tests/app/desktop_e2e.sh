#!/usr/bin/env bash
# The saved behaviours in the real program, as a user meets them, on an X server with a desktop's
# services (desktop_session.sh --sni: dunst and a StatusNotifierItem host on a private bus), against the
# real local services: the saved shortcut tick is back (F7 opens the overlay), a recognised text is on the
# clipboard and in a notification as it arrives, closing MainWindow keeps the program running behind its
# tray icon, and the tray menu's 退出 ends it.
#   desktop_e2e.sh BIN_DIR TESTS_BIN_DIR SOURCE_DIR OUT_DIR
set -uo pipefail
bin=$1 tbin=$2 src=$3 out=$4
rm -rf "$out" && mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-desktop-e2e.XXXXXX")
app="" svc=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$svc" ] && kill "$svc" 2>/dev/null && wait "$svc" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "desktop_e2e: FAILED: $*" >&2
  "$tbin/qinglan-screengrab" 0 0 1920 1080 "$out/failure.png" 2>/dev/null
  cp "$work/services.log" "$work/app.log" "$out/" 2>/dev/null
  # Also said here: a CI run keeps only what the test prints.
  for f in "$work/app.log" "$work/services.log"; do
    [ -s "$f" ] && { echo "--- $(basename "$f"), its end:" >&2; tail -n 15 "$f" >&2; }
  done
  exit 1
}
step() { echo "desktop_e2e: $*" >&2; }
# Bounded waits (60 s) for a condition.
await() { for _ in $(seq 1 600); do "$@" && return 0; sleep 0.1; done; return 1; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
shows() { [ -n "$(visible "$1")" ]; }

mkdir -p "$work/run" "$work/home/Desktop" "$work/config" "$work/pictures"
cp "$bin/qinglan" "$bin/VELTO.dll" "$work/run/"
cp "$src/tests/services/data/ocr_lines.png" "$work/pictures/lines.png"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb

"$bin/qinglan-local-services" --port 0 >"$work/services.out" 2>"$work/services.log" &
svc=$!
await grep -q listening "$work/services.out" || fail "the local services did not start"
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/services.out")
base=http://127.0.0.1:$port
export QINGLAN_OCR_BASE=$base QINGLAN_IMAGE_HOST_BASE=$base QINGLAN_TRANSLATE_BASE=$base
expected=$("$bin/qinglan" --recognize "$work/pictures/lines.png") || fail "the command line did not recognise the picture"

"$tbin/qinglan-settings-probe" save hotkey=1 trayIcon=1 autoCopy=1 notify=1 >/dev/null || fail "cannot save the settings"

step "starting qinglan with the saved settings"
# The picture is chosen by its name in the folder the dialog opens in (the program's working folder),
# not by its whole path: typed as a path, each folder on the way is selected in the dialog's list, and
# when the keys arrive before the dialog counts itself active that selection stays, so Return opens a
# folder instead of the picture (5 runs in 20 on a loaded machine).
(cd "$work/pictures" && exec "$work/run/qinglan") >"$work/app.log" 2>&1 &
app=$!
await shows "^青岚识文\$" || fail "MainWindow did not appear"
main=$(visible "^青岚识文\$")

step "F7 opens the overlay: the saved tick is back"
item_registered() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    2>/dev/null | grep -q "\['"
}
await item_registered || fail "the tray icon was not registered with the StatusNotifierWatcher"
xdotool key F7
await shows '^CaptureWindow$' || fail "F7 did not open the overlay"
xdotool key Escape
await sh -c "! xdotool search --onlyvisible --name '^CaptureWindow\$' >/dev/null" || fail "Esc did not close the overlay"

step "a recognition: the text on the clipboard and in a notification"
xdotool mousemove --window "$main" 268 34 click 1
await shows '^打开$' || fail "the open-file dialog did not appear"
xdotool windowfocus --sync "$(visible '^打开$')"
xdotool type --delay 5 lines.png
xdotool key Return
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null | sed 's/\r$//')" = "$expected" ]; }
await clipboard_is || fail "the clipboard holds \"$(xclip -o -selection clipboard 2>/dev/null)\", not the text"
first_line=$(head -n 1 <<<"$expected" | sed 's/^ *//; s/ *$//')
notified() {
  dunstctl close-all >/dev/null 2>&1
  dunstctl history 2>/dev/null | grep -qF "$first_line"
}
await notified || fail "dunst did not show \"$first_line\""
shows '^成功！$' && fail "a message box popped up"

step "closing MainWindow keeps the program behind its tray icon"
"$tbin/qinglan-close-window" "$main" || fail "cannot ask MainWindow to close"
await sh -c "! xdotool search --onlyvisible --name '^青岚识文\$' >/dev/null" || fail "MainWindow did not close"
# The program still answers: the capture command reaches it and its overlay opens.
# Bounded: with the program gone, the command would start a new one and not return.
timeout 30 "$work/run/qinglan" --capture || fail "the program is gone after its window closed"
await shows '^CaptureWindow$' || fail "the running program did not open the overlay"
xdotool key Escape
kill -0 "$app" 2>/dev/null || fail "the program ended"

step "退出 in the tray menu ends it"
service=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
  cut -d"'" -f2)
menu=$(gdbus call --session --dest "$service" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | cut -d"'" -f2)
layout=$(gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout \
  -- 0 -1 "['label']")
quit_id=$(grep -o "([0-9]*, {[^}]*'label': <'退出'>" <<<"$layout" | sed 's/^(\([0-9]*\),.*/\1/')
[ -n "$quit_id" ] || fail "no 退出 in the tray menu: $layout"
gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.Event \
  -- "$quit_id" clicked "<int32 0>" 0 >/dev/null
gone() { ! kill -0 "$app" 2>/dev/null; }
await gone || fail "退出 did not end the program"
wait "$app"
rc=$?
app=""
[ "$rc" = 0 ] || fail "the program ended with status $rc"
step "qinglan --settings opens the settings window alone"
"$work/run/qinglan" --settings >"$work/settings.log" 2>&1 &
settings_pid=$!
await shows '^设置 - 青岚识文$' || fail "qinglan --settings showed no window"
xdotool windowfocus --sync "$(visible '^设置 - 青岚识文$')"
xdotool key Escape
await sh -c "! kill -0 $settings_pid 2>/dev/null" || fail "the settings window did not close on Esc"
wait "$settings_pid" || fail "qinglan --settings ended with status $?"
rm -rf "$out"
echo "desktop_e2e: ok"
