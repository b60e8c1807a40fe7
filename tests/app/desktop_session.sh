#!/usr/bin/env bash
# Runs a command in a small desktop session on the current X display (scripts/with-xvfb.sh gives one):
# a private D-Bus session bus with dunst, the notification server, on it, and a tray: trayer, an Xembed
# tray on the display, or with --sni gtk-sni-tray, a StatusNotifierItem host with its own watcher on the
# bus. QINGLAN_TEST_TRAY tells the command which ("xembed" or "sni"). Stops them afterwards.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_bus.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/desktop-session.XXXXXX")
dunst_pid=""
trayer_pid=""
cleanup() {
  for p in $dunst_pid $trayer_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  stop_private_bus
  rm -rf "$work"
}
trap cleanup EXIT
tray=xembed
if [ "${1:-}" = "--sni" ]; then tray=sni; shift; fi
export QINGLAN_TEST_TRAY=$tray
start_private_bus "$work/bus" || { echo "desktop-session: cannot start a private bus" >&2; exit 1; }
# dunst's own defaults (no user configuration); it shows on the X display.
dunst -config /dev/null >"$work/dunst.log" 2>&1 &
dunst_pid=$!
wait_for_name org.freedesktop.Notifications || { cat "$work/dunst.log" >&2; exit 1; }
if [ "$tray" = sni ]; then
  gtk-sni-tray-standalone --watcher >"$work/tray.log" 2>&1 &
  trayer_pid=$!
  wait_for_name org.kde.StatusNotifierWatcher || { cat "$work/tray.log" >&2; exit 1; }
else
  trayer --edge top --align right --widthtype request --height 24 >"$work/tray.log" 2>&1 &
  trayer_pid=$!
fi
"$@"
