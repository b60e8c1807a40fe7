#!/usr/bin/env bash
# End to end on a real headless Wayland desktop made of Debian's packages: sway (headless backend),
# PipeWire, xdg-desktop-portal with the wlr backend (Screenshot) and the tests' own GlobalShortcuts
# backend (shortcuts_backend.py: no backend of this machine delivers global keys headless), all on a
# private D-Bus session bus.
#   1. A window with known text; `qinglan --capture` starts the program and opens the overlay; the
#      pointer drags a region and double-clicks (swaymsg seat cursor); the exported picture equals that
#      region of a grim screenshot, and the recognised text reaches ResultEdit (read back through the
#      desktop file of "保存结果").
#   2. HotkeyCheck ticked: the shortcut is bound through the portal with F7 as its preferred trigger; an
#      activation opens the overlay; Esc closes it; unticking releases the shortcut.
# sway refuses to run as root: run as root, the test runs the desktop and the program as an unprivileged
# user of its own. Skipped (exit 77) only where the machine cannot run sway.
# The headless desktop has no input device: the pointer is a virtual one of the test's own
# (test_pointer, wlroots' virtual pointer protocol), keys come from wtype.
#   wayland_e2e.sh BIN_DIR TEXT_WINDOW_PROGRAM TEST_POINTER_PROGRAM
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
SKIP=77
skip() { echo "wayland_e2e: SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "wayland_e2e: $*" >&2
  [ -n "${QINGLAN_E2E_KEEP:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ] && grim "${WORK:-/tmp}/failed.png" 2>/dev/null
  exit 1
}
await() {  # tenths of a second, command...
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

if [ "${1:-}" != "--inside" ]; then
  BIN=$(cd "$1" && pwd); TEXT_WINDOW=$2; POINTER=${3:-}
  [ -x "$POINTER" ] || skip "the test pointer was not built (libwayland-dev missing)"
  for tool in sway swaymsg grim pipewire dbus-run-session gdbus python3 wtype; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed"
  [ -x /usr/libexec/xdg-desktop-portal-wlr ] || skip "xdg-desktop-portal-wlr is not installed"
  [ -f /usr/share/xdg-desktop-portal/portals/gtk.portal ] || skip "xdg-desktop-portal-gtk is not installed"
  /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || skip "python3-gi is not installed"
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 || skip "Qt's Wayland plugin is not installed"

  work=$(mktemp -d /tmp/wayland-e2e-XXXXXX)
  chmod 755 "$work"
  pids=()
  cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    # What the session left (sway, the portals the bus started, the program) goes with it: the processes
    # of its own session id, and only those (another run of this test, from another build tree, may have
    # a session of the same user at the same time).
    if [ -n "${user:-}" ] && [ "$user" != "$(id -un)" ] && [ -s "$work/session-id" ]; then
      pkill -u "$user" -s "$(cat "$work/session-id")" 2>/dev/null
    fi
    [ -n "${QINGLAN_E2E_KEEP:-}" ] || rm -rf "$work"
  }
  trap cleanup EXIT

  user=$(id -un)
  if [ "$(id -u)" = 0 ]; then
    user=qinglan-wayland-test
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user" ||
      skip "no unprivileged user to run sway as"
  fi

  # The desktop and the program run as the unprivileged user, and so do the local services, which serve
  # only the user who runs them; they read a copy of this user's models (without it, with Tesseract).
  services=("$BIN/qinglan-local-services" --port 0)
  if [ "$user" != "$(id -un)" ]; then
    models=${XDG_CACHE_HOME:-$HOME/.cache}/qinglan/models
    mkdir -p "$work/models"
    cp "$models/det.onnx" "$models/rec.onnx" "$models/keys.txt" "$work/models/" 2>/dev/null
    services=(runuser -u "$user" -- "${services[@]}" --models "$work/models")
  fi
  "${services[@]}" >"$work/svc.out" 2>"$work/svc.err" &
  pids+=($!)
  await 600 grep -q "listening on 127.0.0.1:" "$work/svc.out" || fail "the local services did not start: $(cat "$work/svc.err")"
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/svc.out" | head -1)
  # The program's run directory must be writable by that user: a copy of its files.
  mkdir -p "$work/bin" "$work/home/Desktop" "$work/runtime"
  cp "$BIN/qinglan" "$BIN/VELTO.dll" "$TEXT_WINDOW" "$work/bin/"
  cp "$POINTER" "$work/bin/test_pointer"
  cp "$HERE/shortcuts_backend.py" "$HERE/compare_region.py" "$0" "$work/"
  chown -R "$user" "$work"
  chmod 700 "$work/runtime"
  env_args=(QINGLAN_E2E_KEEP="${QINGLAN_E2E_KEEP:-}" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" WORK="$work" PORT="$port"
            PATH="$PATH" LANG=C.UTF-8)
  # A session of its own (setsid): everything in it, also what D-Bus starts, carries its id.
  if [ "$user" = "$(id -un)" ]; then
    env -i "${env_args[@]}" timeout 300 setsid -w dbus-run-session -- bash "$work/$(basename "$0")" --inside
  else
    timeout 300 runuser -u "$user" -- setsid -w env -i "${env_args[@]}" dbus-run-session -- \
      bash "$work/$(basename "$0")" --inside
  fi
  rc=$?
  if [ $rc = $SKIP ]; then exit $SKIP; fi
  grep -q "uploadheadimg" "$work/svc.err" || { [ $rc != 0 ] || rc=1; echo "wayland_e2e: no upload reached the local services" >&2; }
  exit $rc
fi

# ---- Inside the private session bus, as the unprivileged user ----
cd "$WORK" || exit 1
ps -o sid= -p $$ | tr -d ' ' >session-id
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
base="http://127.0.0.1:$PORT"
export QINGLAN_OCR_BASE=$base QINGLAN_IMAGE_HOST_BASE=$base QINGLAN_TRANSLATE_BASE=$base
cat >sway.conf <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border none
default_floating_border none
focus_follows_mouse no
for_window [title="^青岚识文$"] floating enable, move position 800 60
for_window [title="^提示"] floating enable
CONF
sway -c sway.conf >sway.log 2>&1 &
pids+=($!)
await 100 sh -c 'ls "$XDG_RUNTIME_DIR"/wayland-? && ls "$XDG_RUNTIME_DIR"/sway-ipc.*' ||
  { cat sway.log; echo "wayland_e2e: SKIPPED: sway does not start here"; exit 77; }
export WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -1)")
export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
pipewire >pipewire.log 2>&1 &
pids+=($!)
# Only the portals of this test: wlr's screenshot, gtk's permission dialog, our shortcuts.
mkdir -p portals
cp /usr/share/xdg-desktop-portal/portals/wlr.portal /usr/share/xdg-desktop-portal/portals/gtk.portal portals/
printf '[portal]\nDBusName=org.freedesktop.impl.portal.desktop.qinglantest\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=sway\n' >portals/qinglantest.portal
export XDG_DESKTOP_PORTAL_DIR=$WORK/portals
dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP SWAYSOCK XDG_DESKTOP_PORTAL_DIR
/usr/bin/python3 shortcuts_backend.py --bus-name org.freedesktop.impl.portal.desktop.qinglantest --log shortcuts.log --trigger trigger &
pids+=($!)
await 100 grep -q ready shortcuts.log || fail "the shortcuts backend did not start"
# A program that is not sandboxed may take screenshots without asking each time.
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
  --object-path /org/freedesktop/impl/portal/PermissionStore \
  --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "['yes']" >/dev/null ||
  fail "the permission store did not answer"
# The portal starts at its first call (D-Bus activation) and finds its backends then: slow the first time on
# a fresh machine. The program asks it with a limit of its own; here it is ready before the program starts.
portal_answers() {
  gdbus call --session --timeout 10 --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Screenshot version
}
start=$SECONDS
until portal_answers >/dev/null 2>&1; do
  [ $((SECONDS - start)) -lt 60 ] || fail "the desktop portal did not answer within 60 s"
  sleep 0.2
done

export QT_QPA_PLATFORM=wayland
window_rect() {  # title regex -> "x y w h" of the first such window
  swaymsg -t get_tree | python3 -c '
import json, re, sys
def walk(n):
    if re.search(sys.argv[1], n.get("name") or ""):
        r = n["rect"]; print(r["x"], r["y"], r["width"], r["height"]); sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin)); sys.exit(1)' "$1"
}
coproc POINTER_PROC { exec bin/test_pointer --size 1280 800 2>&1; }
pids+=($POINTER_PROC_PID)
read -r -t 10 line <&"${POINTER_PROC[0]}" && [ "$line" = ready ] || fail "the test pointer did not start: $line"
pointer() {  # one command to the pointer, answered once the compositor has it
  echo "$*" >&"${POINTER_PROC[1]}"
  read -r -t 10 _ <&"${POINTER_PROC[0]}" || fail "the test pointer did not answer"
}
answer_box() {  # title regex [button from the right, 1 = the last]: waits for such a box and clicks
  # that button of its bottom row (keys are not reliable while a box shows inside a nested loop)
  local title=$1 nth=${2:-1} rect now
  await 100 window_rect "$title" || return 1
  sleep 0.3
  rect=$(window_rect "$title") || return 0
  for _ in 1 2 3 4 5; do
    read -r x y w h <<<"$rect"
    click $((x + w - 46 - (nth - 1) * 84)) $((y + h - 22))
    sleep 0.5
    # Gone, or another box in its place (the next message of the same title): answered.
    now=$(window_rect "$title") || return 0
    [ "$now" = "$rect" ] || return 0
  done
  return 1
}
cursor() {  # set X Y | press | release
  case $1 in set) pointer move "$2" "$3" ;; press) pointer press ;; release) pointer release ;; esac
}
click() { pointer move "$1" "$2"; pointer click; }

bin/capture_e2e_text_window &
pids+=($!)
await 100 window_rect '^capture-e2e-text$' || fail "the text window did not show"
sleep 0.5

# The compositor draws the pointer into its pictures: keep it outside the region when they are taken.
pointer move 1270 790
# 1. qinglan --capture with no program running: it starts one, which opens the overlay.
bin/qinglan --capture >qinglan.out 2>&1 &
pids+=($!)
await 300 window_rect '^青岚识文$' || { cat qinglan.out; fail "MainWindow did not show"; }
await 300 window_rect '^CaptureWindow$' || { cat qinglan.out; fail "qinglan --capture did not open the overlay"; }
read -r ox oy ow oh < <(window_rect '^CaptureWindow$')
[ "$ow x $oh" = "1280 x 800" ] || fail "the overlay covers $ow x $oh at $ox,$oy, not the 1280 x 800 output"
sleep 1
# The reference: what the screen shows now (the overlay shows the frozen picture of the same pixels
# under its shade, so the text window's pixels are taken from a screenshot made before it opened).
ls bin/imgtemp 2>/dev/null >before
x0=20; y0=300; x1=520; y1=500
cursor set $x0 $y0; sleep 0.2
cursor press button1
for p in "100 340" "300 420" "$x1 $y1"; do cursor set $p; sleep 0.05; done
cursor release button1
sleep 0.3
[ -n "${QINGLAN_E2E_KEEP:-}" ] && grim after-drag.png
cursor set 200 400; sleep 0.2
click 200 400; click 200 400
# Only a finished capture: the file is written under a temporary name and renamed into place.
newfile() { ls bin/imgtemp 2>/dev/null | grep -E '^[0-9]+\.png$' | sort | comm -13 <(sort before) - | head -1; }
for _ in $(seq 1 200); do f=$(newfile); [ -n "$f" ] && break; sleep 0.1; done
[ -n "${f:-}" ] || { cat qinglan.out; fail "no capture file appeared under imgtemp"; }
await 100 sh -c "! swaymsg -t get_tree | grep -q '\"name\": \"CaptureWindow\"'" || fail "the overlay did not close"
pointer move 1270 790
sleep 0.5
grim screen.png || fail "grim could not take a screenshot"
python3 compare_region.py "bin/imgtemp/$f" screen.png $x0 $y0 || fail "the exported picture is not that region of the screen"

read -r mx my mw mh < <(window_rect '^青岚识文$')
ok=0
for _ in $(seq 1 40); do
  sleep 1
  click $((mx + 136)) $((my + 494))
  answer_box '^提示$|☆' 
  for t in "$HOME"/Desktop/*.txt; do
    [ -f "$t" ] || continue
    text=$(iconv -f UTF-8 -t UTF-8 "$t" 2>/dev/null | tr -d ' \r')
    if printf '%s' "$text" | grep -q '你好世界' && printf '%s' "$text" | grep -qi 'HelloWorld'; then ok=1; fi
  done
  [ $ok = 1 ] && break
done
[ $ok = 1 ] || { cat qinglan.out; fail "the recognised text did not arrive in ResultEdit"; }
echo "wayland_e2e: capture $(python3 compare_region.py "bin/imgtemp/$f" screen.png $x0 $y0), recognised: $(printf '%s' "$text" | tr '\n' '|')"

# 2. The global shortcut through the portal.
click $((mx + 12)) $((my + 494))
sleep 1; [ -n "${QINGLAN_E2E_KEEP:-}" ] && grim after-tick.png
await 100 grep -q "trigger=F7" shortcuts.log || { cat shortcuts.log qinglan.out; fail "ticking HotkeyCheck bound no shortcut with F7"; }
answer_box '^提示$' 
touch trigger
await 100 window_rect '^CaptureWindow$' || { cat shortcuts.log; fail "the shortcut's activation did not open the overlay"; }
sleep 0.5
# Right clicks outside the remembered selection: the first drops it, the next leaves.
for _ in 1 2 3; do
  swaymsg -t get_tree | grep -q '"name": "CaptureWindow"' || break
  pointer move 1200 700; pointer rclick; sleep 0.5
done
await 100 sh -c "! swaymsg -t get_tree | grep -q '\"name\": \"CaptureWindow\"'" || fail "right clicks did not close the overlay"
click $((mx + 12)) $((my + 494))
[ -n "${QINGLAN_E2E_KEEP:-}" ] && sleep 1 && grim question.png
answer_box '^提示$' 2 || fail "no question after unticking HotkeyCheck"
[ -n "${QINGLAN_E2E_KEEP:-}" ] && grim after-question.png
answer_box '^提示$'
await 100 grep -q "^close " shortcuts.log || { cat shortcuts.log; fail "unticking HotkeyCheck did not release the shortcut"; }
echo "wayland_e2e: the portal's shortcut (bound with F7) opened the overlay; unticking released it"
exit 0
