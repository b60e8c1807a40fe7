# Sourced: a private D-Bus session bus for one test, on which nothing starts by activation (no service
# folders), so that only the services the test starts itself answer there.
#   start_private_bus DIR     exports DBUS_SESSION_BUS_ADDRESS; stop_private_bus stops it
#   wait_for_name NAME        waits (at most 60 s) until NAME has an owner on the bus
#   wait_for_sni_watcher      waits (at most 60 s) until the StatusNotifierWatcher answers on its object
#   wait_for_sni_host         waits (at most 60 s) until the StatusNotifierWatcher has a host registered
#   within SECONDS COMMAND... runs the command until it succeeds, at most that long
start_private_bus() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1 --print-pid=1 2>/dev/null) || return 1
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  PRIVATE_BUS_PID=$(sed -n 2p <<<"$out")
  export DBUS_SESSION_BUS_ADDRESS
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] && [ -n "$PRIVATE_BUS_PID" ]
}

stop_private_bus() {
  [ -n "${PRIVATE_BUS_PID:-}" ] && kill "$PRIVATE_BUS_PID" 2>/dev/null
  PRIVATE_BUS_PID=""
}

# Runs the command until it succeeds, for at most $1 seconds.
within() {
  local limit=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -lt "$limit" ] || return 1
    sleep 0.1
  done
}

name_has_owner() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

wait_for_name() {
  within 60 name_has_owner "$1" && return 0
  echo "no owner of $1 on the private bus within 60 s" >&2
  return 1
}

# A StatusNotifierWatcher answers before its host (the tray that shows the items) has registered with
# it, the more so on a first start (caches to build) or a loaded machine. A program asking for a tray in
# between takes the desktop for one without a StatusNotifierItem tray (Qt decides that once per process).
sni_host_registered() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q "boolean true"
}

# The watcher answers on its object: it takes its name on the bus before it serves its object, and a
# host asking in between is refused (UnknownObject).
sni_watcher_answers() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:IsStatusNotifierHostRegistered >/dev/null 2>&1
}

wait_for_sni_watcher() {
  within 60 sni_watcher_answers && return 0
  echo "the StatusNotifierWatcher did not answer on the private bus within 60 s" >&2
  return 1
}

wait_for_sni_host() {
  within 60 sni_host_registered && return 0
  echo "no StatusNotifierHost registered with the watcher on the private bus within 60 s" >&2
  return 1
}
