#!/usr/bin/env bash
# Builds the .deb with cpack, checks it with lintian (no error, no warning), checks its control fields,
# unpacks it into a throw-away root with dpkg -x and checks the layout as for an installation.
#   package_test.sh BUILD_DIR APP_ID MODELS_DIR VERSION
set -euo pipefail
build=$1
app_id=$2
models_dir=$3
version=$4
. "$(dirname "$0")/layout.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$work/qinglan_${version}-1_${arch}.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work")"

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qinglan ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "version $(field Version), the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Section)" ] || fail "no maintainer or section"
depends=$(field Depends)
# Computed from the libraries (dpkg-shlibdeps), and the data that no library names.
for dep in libc6 libqt6widgets6 libcurl4 libtesseract5 libopencv-dnn406 libzxing2 tesseract-ocr-chi-sim tesseract-ocr-eng \
           fonts-wqy-microhei; do
  grep -qE "(^|[ ,|])$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
check_layout "$root/usr" /usr "$app_id" "$models_dir"
[ -f "$root/usr/share/doc/qinglan/changelog.Debian.gz" ] || fail "no Debian changelog"
# Only /usr: nothing in /usr/local, /etc or elsewhere.
[ "$(ls "$root")" = usr ] || fail "the package installs outside /usr: $(ls "$root")"
[ ! -e "$root/usr/local" ] || fail "the package installs into /usr/local"
# The unpacked program runs from where it lies.
"$root/usr/bin/qinglan" --version | grep -qx "qinglan $version" || fail "qinglan --version: $("$root/usr/bin/qinglan" --version)"
echo "package_test: ok ($deb, $(du -k "$deb" | cut -f1) kB)"
