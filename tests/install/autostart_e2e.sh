#!/usr/bin/env bash
# The local services come with the program, as a user meets it: the build installed into a fresh prefix,
# the installed program run by an unprivileged user (nobody, when the test runs as root) with a home of
# its own, a clean environment and no services running. The command line recognises a picture with the
# services it starts itself; the window says that it starts them, recognises a picture chosen in it,
# starts them again when they have been killed meanwhile and says so; and no copy of the services is
# left once either has ended.
#   autostart_e2e.sh BUILD_DIR SOURCE_DIR TESTS_BIN_DIR      (under scripts/with-xvfb.sh)
set -u
build=$1 src=$2 tbin=$3
port=17650
listening() { (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; }
if listening; then
  echo "autostart_e2e: something listens on 127.0.0.1:$port already; the program would use it, so its own start cannot be tested here"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-autostart.XXXXXX")
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "autostart_e2e: $*"; }
fail() {
  echo "autostart_e2e: FAILED: $*" >&2
  for f in "$work"/*.log "${data:-/nonexistent}/local-services.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
home=$work/home
mkdir -p "$home/Desktop" "$work/run" "$work/pictures"
cp "$src/tests/services/data/ocr_lines.png" "$work/pictures/lines.png"
chmod -R a+rX "$prefix" "$work/pictures"
if [ "$(id -u)" = 0 ]; then
  uid=65534 gid=65534
  as_user() { setpriv --reuid=$uid --regid=$gid --clear-groups -- "$@"; }
  # The installed folder is root's: the user's files go to the user's data folder.
  data=$home/.local/share/qinglan
else
  uid=$(id -u) gid=$(id -g)
  as_user() { "$@"; }
  data=$prefix/bin  # a run directory the user can write keeps the program's files
fi
chown -R "$uid:$gid" "$home" "$work/run"
chmod 700 "$home" "$work/run"
step "running the installed program as uid $uid"
# What a desktop session gives a program started from its menu: no service address, no key.
run() {
  as_user env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    LANG=C.UTF-8 "$@"
}
services() { pgrep -u "$uid" -f "^$prefix/bin/qinglan-local-services"; }
engine_used() { sed -n 's/^qinglan-local-services: store .*, OCR with \([a-z]*\).*$/\1/p' "$data/local-services.log"; }
ocr_requests() { grep -c "general_basic" "$data/local-services.log" 2>/dev/null || true; }

# "选择图片", then the picture's name typed into the open-file dialog, which opens in the window's working
# folder ($work/pictures) or where the last picture was. Typed as a whole path, each folder on the way is
# selected in the dialog's list, and when the keys arrive before the dialog counts itself active that
# selection stays: Return then opens a folder instead of the picture.
choose_picture() {
  xdotool mousemove --window "$main" 268 34 click 1
  await 300 xdotool search --onlyvisible --name '^打开$' || fail "the open-file dialog did not show"
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^打开$' | head -n 1)
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 5 lines.png
  xdotool key Return
}
# "保存结果", its message confirmed; prints the result box's text as saved on the desktop.
save_result() {
  xdotool mousemove --window "$main" 136 494 click 1
  await 300 xdotool search --onlyvisible --name '^提示$' || fail "no message after saving the result"
  local box
  box=$(xdotool search --onlyvisible --name '^提示$' | head -n 1)
  xdotool windowfocus --sync "$box" key Return
  cat "$home"/Desktop/*.txt 2>/dev/null
}

step "the command line, with no services running"
text=$(run "$prefix/bin/qinglan" --recognize "$work/pictures/lines.png" 2>"$work/cli.log") ||
  fail "qinglan --recognize failed: $(cat "$work/cli.log")"
grep -q "Hello World" <<<"$text" || fail "qinglan --recognize printed: $text"
[ -f "$data/local-services.log" ] || fail "the program started no services ($data/local-services.log is missing)"
[ "$(ocr_requests)" -ge 1 ] || fail "the recognition did not go to the services the program started"
engine=$(engine_used)
if [ -d "$prefix/share/qinglan/models" ]; then
  [ "$engine" = ppocr ] || fail "the started services read with ${engine:-nothing}, not the installed PP-OCR models"
fi
step "recognised with ${engine:-?} by the services it started: $(tr '\n' '|' <<<"$text")"
services >/dev/null && fail "qinglan-local-services is left running after the command line ended"
listening && fail "something still listens on 127.0.0.1:$port after the command line ended"

step "the window, with no services running"
rm -f "$data/local-services.log"
(cd "$work/pictures" && run "$prefix/bin/qinglan") >"$work/window.log" 2>&1 &
app=$!
await 900 xdotool search --onlyvisible --name '^青岚识文$' || fail "MainWindow did not show"
main=$(xdotool search --onlyvisible --name '^青岚识文$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$main")"
# The busy indicator's label, enlarged for the recognition below, while the services still load.
up_before=no
listening && up_before=yes
"$tbin/qinglan-screengrab" $((X + 69)) $((Y + 240)) 232 64 "$work/busy.png" 3 || fail "cannot grab the window"
await 2400 listening || fail "the services the window started do not listen on 127.0.0.1:$port"
svc=$(services | head -n 1)
[ -n "$svc" ] || fail "no qinglan-local-services of the user's runs, yet something listens on $port"
parent=$(ps -o ppid= -p "$svc" | tr -d ' ')
[ "$(readlink "/proc/$parent/exe")" = "$prefix/bin/qinglan" ] ||
  fail "the services that run were not started by the window (their parent: $(ps -o args= -p "$parent"))"
if [ $up_before = no ]; then
  chmod a+r "$work/busy.png"
  busy=$(run "$prefix/bin/qinglan" --recognize "$work/busy.png" 2>>"$work/cli.log") || busy=""
  grep -q "启动本地服务" <<<"$busy" || fail "the busy indicator did not say 正在启动本地服务……: it read \"$busy\""
  step "the busy indicator said: $busy"
else
  step "the services listened before the window could be grabbed: the busy text was not read"
fi
before=$(ocr_requests)
choose_picture
await 1200 sh -c "[ \$(grep -c general_basic '$data/local-services.log') -gt $before ]" ||
  fail "no recognition reached the services the window started"
sleep 1
saved=$(save_result)
grep -q "Hello World" <<<"$saved" || fail "the window recognised: $saved"
step "the window recognised: $(tr '\n' '|' <<<"$saved" | tr -d '\r')"

step "the services killed while the window runs, then a picture chosen again"
kill -9 "$svc"
# Ended: gone, or a zombie until the window reaps it.
await 100 sh -c "! ps -o stat= -p $svc | grep -qv Z" || fail "the services did not end on SIGKILL"
await 100 sh -c '! (exec 3<>/dev/tcp/127.0.0.1/'$port') 2>/dev/null' || fail "the killed services still listen"
rm -f "$home"/Desktop/*.txt
choose_picture
# The note comes with the result.
await 2400 grep -q "本地服务已停止，已重新启动" "$work/window.log" ||
  fail "the note did not say the services were started again: $(tail -n 5 "$work/window.log")"
# The log is the new copy's (replaced at each start).
grep -q general_basic "$data/local-services.log" || fail "the recognition did not reach the services started again"
again=$(services | head -n 1)
[ -n "$again" ] && [ "$again" != "$svc" ] || fail "no new copy of the services runs"
[ "$(ps -o ppid= -p "$again" | tr -d ' ')" = "$parent" ] || fail "the new copy was not started by the window"
sleep 1
saved=$(save_result)
grep -q "Hello World" <<<"$saved" || fail "after the restart the window recognised: $saved"
step "started again (pid $svc, then $again) and recognised: $(tr '\n' '|' <<<"$saved" | tr -d '\r')"

step "closing the window"
"$tbin/e2e_window_helper" close "$main" || fail "cannot ask the window to close"
await 300 sh -c "! kill -0 $parent" || fail "the program did not end when its window was closed"
wait "$app" 2>/dev/null
app=""
await 100 sh -c "! pgrep -u $uid -f '^$prefix/bin/qinglan-local-services'" ||
  fail "qinglan-local-services is left running after the program ended"
listening && fail "something still listens on 127.0.0.1:$port after the program ended"
step "ok: no qinglan-local-services left"
exit 0
