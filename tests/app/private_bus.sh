# Sourced: a private D-Bus session bus for one test, on which nothing starts by activation (no service
# folders), so that only the services the test starts itself answer there.
#   start_private_bus DIR     exports DBUS_SESSION_BUS_ADDRESS; stop_private_bus stops it
#   wait_for_name NAME        waits (at most 60 s) until NAME has an owner on the bus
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

wait_for_name() {
  local i
  for i in $(seq 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true" && return 0
    sleep 0.1
  done
  echo "no owner of $1 on the private bus" >&2
  return 1
}
