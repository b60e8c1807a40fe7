#!/usr/bin/env bash
# Builds the local services and a small picture-taking program, then shows the picture view of a settings
# dialog in Chinese (or of the picture given) on a private Xvfb server and writes it beside the original
# into docs/screenshots/picture-view.png (or the file given first).
#   tools/screenshot-picture-view.sh [OUT.png [PICTURE]]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots/picture-view.png}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j2 --target qinglan-local-services picture_view_screenshot
mkdir -p "$(dirname "$out")"
case $out in /*) ;; *) out=$PWD/$out ;; esac
./scripts/with-xvfb.sh build/tools-bin/picture_view_screenshot "$out" ${2:+"$2"}
