#!/usr/bin/env bash
# Runs a command in a small desktop session on the current X display (scripts/with-xvfb.sh gives one):
# a private D-Bus session bus with dunst, the notification server, on it, and a tray: trayer, an Xembed
# tray on the display, or with --sni gtk-sni-tray, a StatusNotifierItem host, with a watcher on the bus
# (status-notifier-watcher), or with --no-tray none. QINGLAN_TEST_TRAY tells the command which ("xembed",
# "sni" or "none"). Each is ready before the command starts: dunst owns its name, the tray shows icons
# (gtk-sni-tray's host has registered with the watcher, trayer owns the display's tray selection, asked
# with qinglan-selection-owner from $QINGLAN_TEST_TOOLS). Stops them afterwards.
# The watcher runs on its own and answers before the host starts: gtk-sni-tray's own (--watcher) starts
# on a thread beside the host, which asks it at once and ends the program when it does not answer yet.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_bus.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/desktop-session.XXXXXX")
dunst_pid=""
trayer_pid=""
watcher_pid=""
cleanup() {
  for p in $dunst_pid $trayer_pid $watcher_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  stop_private_bus
  rm -rf "$work"
}
trap cleanup EXIT
tray=xembed
case ${1:-} in
  --sni) tray=sni; shift ;;
  --no-tray) tray=none; shift ;;  # the command starts one itself, or none
esac
export QINGLAN_TEST_TRAY=$tray
start_private_bus "$work/bus" || { echo "desktop-session: cannot start a private bus" >&2; exit 1; }
# dunst's own defaults (no user configuration); it shows on the X display.
dunst -config /dev/null >"$work/dunst.log" 2>&1 &
dunst_pid=$!
wait_for_name org.freedesktop.Notifications || { cat "$work/dunst.log" >&2; exit 1; }
if [ "$tray" = sni ]; then
  status-notifier-watcher >"$work/watcher.log" 2>&1 &
  watcher_pid=$!
  wait_for_sni_watcher || { cat "$work/watcher.log" >&2; exit 1; }
  gtk-sni-tray-standalone >"$work/tray.log" 2>&1 &
  trayer_pid=$!
  wait_for_sni_host || { cat "$work/tray.log" >&2; exit 1; }
elif [ "$tray" = xembed ]; then
  trayer --edge top --align right --widthtype request --height 24 >"$work/tray.log" 2>&1 &
  trayer_pid=$!
  owner=${QINGLAN_TEST_TOOLS:-}/qinglan-selection-owner
  [ -x "$owner" ] || { echo "desktop-session: no $owner (set QINGLAN_TEST_TOOLS)" >&2; exit 1; }
  within 60 "$owner" _NET_SYSTEM_TRAY_S0 ||
    { echo "desktop-session: trayer did not take the tray within 60 s" >&2; cat "$work/tray.log" >&2; exit 1; }
fi
"$@"
