#!/usr/bin/env bash
# `qinglan --capture` reaches the running program although a folder planted at the socket's fallback
# place (no XDG_RUNTIME_DIR) is not the user's alone: as root one of another user's (nobody), otherwise
# one opened to everyone. The program and the command both pass it by for a private folder beside it;
# the command opens the overlay in the running program and starts no second one.
# Run under scripts/with-xvfb.sh:  capture_planted_e2e.sh BIN_DIR
set -u
BIN=$1
work=$(mktemp -d /tmp/capture-planted-XXXXXX)
# A run directory of the test's own, as the other end-to-end tests have.
mkdir -p "$work/bin" && cp "$BIN/qinglan" "$BIN/VELTO.dll" "$work/bin/" || { echo "capture_planted_e2e: cannot copy the program" >&2; exit 1; }
BIN=$work/bin
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "capture_planted_e2e: $*" >&2; [ -f "$work/qinglan.out" ] && cat "$work/qinglan.out" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command to succeed.
await() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

unset XDG_RUNTIME_DIR WAYLAND_DISPLAY
export TMPDIR=$work/tmp HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" && mkdir -m 1777 "$TMPDIR"
# No services: the token fetch at start fails at once, which is all the program needs here.
export QINGLAN_OCR_BASE=http://127.0.0.1:9 QINGLAN_IMAGE_HOST_BASE=http://127.0.0.1:9 QINGLAN_TRANSLATE_BASE=http://127.0.0.1:9

planted=$TMPDIR/qinglan-$(id -u)
mkdir "$planted"
if [ "$(id -u)" = 0 ]; then
  chmod 700 "$planted" && chown 65534:65534 "$planted" || fail "cannot plant a folder of nobody's"
  echo "planted: $planted owned by nobody"
else
  chmod 777 "$planted"
  echo "planted: $planted open to everyone (not root: no folder of another user's can be made)"
fi
before=$(stat -c '%u %a' "$planted")

"$BIN/qinglan" >"$work/qinglan.out" 2>&1 &
pids+=($!)
# As long as a sanitized program may take to show on a loaded machine (seen: over 30 s at a load of 15).
await 900 xdotool search --name '^青岚识文$' || fail "MainWindow did not show"
grep -q "capture command .* is not served" "$work/qinglan.out" && fail "the program does not serve the capture command"

timeout 90 "$BIN/qinglan" --capture >"$work/command.out" 2>&1
rc=$?
[ $rc = 0 ] || { cat "$work/command.out" >&2; fail "qinglan --capture ended with $rc instead of reaching the running program"; }
await 300 xdotool search --name '^CaptureWindow$' || fail "qinglan --capture did not open CaptureWindow"
[ "$(xdotool search --name '^青岚识文$' | wc -l)" = 1 ] || fail "a second program was started"

[ "$(stat -c '%u %a' "$planted")" = "$before" ] || fail "the planted folder was changed"
[ -z "$(ls -A "$planted" 2>/dev/null)" ] || fail "something was put in the planted folder"
sockets=$(find "$TMPDIR" -maxdepth 2 -type s)
case "$sockets" in
  "$planted"-??????/qinglan-capture-*.sock) ;;
  *) fail "the socket is not in a private folder beside the planted one: $sockets" ;;
esac
dir=$(dirname "$sockets")
[ "$(stat -c '%u %a' "$dir")" = "$(id -u) 700" ] || fail "$dir is not the user's alone: $(stat -c '%u %a' "$dir")"
echo "capture_planted_e2e: the command reached the program through $sockets"
exit 0
