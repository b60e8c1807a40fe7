#!/usr/bin/env bash
# The saved settings as a user meets them, each step a new process (a restart): kept in
# $XDG_CONFIG_HOME/qinglan/qinglan.conf, overridden by the environment, used by the command line; the
# keys in the 0600 file while no secret service answers, and out of it, in a real gnome-keyring (on a
# private bus, unlocked with a test password) once one does, read back there with secret-tool.
# Arguments: the program's folder (bin/) and the test tools' folder.
set -u
bin=$1
tools=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_bus.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/settings-e2e.XXXXXX")
keyring_pid=""
cleanup() {
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null && wait "$keyring_pid" 2>/dev/null
  stop_private_bus
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for v in $(env | grep -o '^QINGLAN_[A-Z_]*'); do unset "$v"; done
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
start_private_bus "$work/bus" || fail "cannot start a private bus"

probe=$tools/qinglan-settings-probe
conf=$XDG_CONFIG_HOME/qinglan/qinglan.conf
has() { grep -qxF "$2" <<<"$1" || fail "expected '$2' in: $1"; }

# 1. No secret service answers: the keys go into the file, which only the user can read.
umask 022
out=$("$probe" save ocrBase=http://127.0.0.1:9 ocrApiKey=K-file-1 chatKey=C-file-1 trayIcon=1 autoCopy=1 \
  timeoutSeconds=7 engine=chat chatModel=m-1) || fail "save without a secret service: $out"
has "$out" "secrets=file"
grep -qF "K-file-1" "$conf" || fail "the key is not in the file without a secret service"
[ "$(stat -c %a "$conf")" = 600 ] || fail "the file is $(stat -c %a "$conf"), not 600"
[ "$(stat -c %a "$(dirname "$conf")")" = 700 ] || fail "its folder is not 700"

# 2. A restart reads them back.
out=$("$probe" show)
for line in trayIcon=1 autoCopy=1 notify=0 hotkey=0 effective.ocrBase=http://127.0.0.1:9 \
  effective.ocrApiKey=K-file-1 effective.chatKey=C-file-1 effective.timeoutSeconds=7 effective.engine=chat \
  effective.chatModel=m-1 effective.imageHostBase=http://127.0.0.1:17650 secrets=file; do
  has "$out" "$line"
done

# 3. The environment overrides them, field by field.
out=$(QINGLAN_OCR_BASE=http://127.0.0.1:8 QINGLAN_OCR_API_KEY=K-env QINGLAN_TIMEOUT_SECONDS=9 "$probe" show)
for line in saved.ocrBase=http://127.0.0.1:9 effective.ocrBase=http://127.0.0.1:8 effective.ocrApiKey=K-env \
  effective.timeoutSeconds=9 effective.chatKey=C-file-1; do
  has "$out" "$line"
done

# 4. The program's command line asks the saved service, or the environment's.
picture=$here/../../resources/about_banner.png
err=$("$bin/qinglan" --recognize "$picture" 2>&1 >/dev/null)
[ $? = 1 ] || fail "recognition against a closed port did not fail"
grep -qF "http://127.0.0.1:9/" <<<"$err" || fail "the command line did not ask the saved address: $err"
err=$(QINGLAN_OCR_BASE=http://127.0.0.1:8 "$bin/qinglan" --recognize "$picture" 2>&1 >/dev/null)
grep -qF "http://127.0.0.1:8/" <<<"$err" || fail "the environment did not override the saved address: $err"

# 5. A real secret service: gnome-keyring on the same bus, its login keyring unlocked.
printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$work/keyring.log" 2>&1 &
keyring_pid=$!
wait_for_name org.freedesktop.secrets || { cat "$work/keyring.log" >&2; fail "gnome-keyring did not start"; }
lookup() { secret-tool lookup server qinglan user "$1" 2>/dev/null; }

# The keys saved in the file move into the service at the next start, and out of the file.
out=$("$probe" show)
has "$out" "secrets=service"
has "$out" "effective.ocrApiKey=K-file-1"
grep -qF "K-file-1" "$conf" && fail "the key stayed in the file beside a secret service"
grep -qF "C-file-1" "$conf" && fail "the chat key stayed in the file beside a secret service"
[ "$(lookup ocrApiKey)" = K-file-1 ] || fail "the secret service lacks the moved key"

# A key saved now goes into the service only; an emptied key leaves it.
out=$("$probe" save ocrApiKey=K-svc-2 translateSignKey=S-svc-2 chatKey=) || fail "save with a secret service: $out"
has "$out" "secrets=service"
grep -qF "K-svc-2" "$conf" && fail "a key is in the file while the secret service runs"
grep -qF "S-svc-2" "$conf" && fail "a key is in the file while the secret service runs"
grep -q '^\[secrets\]' "$conf" && fail "the file keeps a [secrets] section beside a secret service"
[ "$(lookup ocrApiKey)" = K-svc-2 ] || fail "secret-tool does not find the saved key"
[ "$(lookup translateSignKey)" = S-svc-2 ] || fail "secret-tool does not find the signing key"
[ -z "$(lookup chatKey)" ] || fail "the emptied chat key is still in the secret service"
out=$("$probe" show)
has "$out" "effective.ocrApiKey=K-svc-2"
has "$out" "effective.translateSignKey=S-svc-2"
has "$out" "effective.chatKey="
has "$out" "effective.ocrBase=http://127.0.0.1:9"
echo "settings e2e: ok"
