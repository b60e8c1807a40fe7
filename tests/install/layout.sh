# The files an installation puts in place and what each must do; sourced by install_test.sh (cmake
# --install) and package_test.sh (the .deb unpacked).
#   check_layout PREFIX EXEC_PREFIX APP_ID MODELS_DIR
# PREFIX is where the files are now, EXEC_PREFIX where the installation means them to be (they differ
# for an unpacked package); MODELS_DIR is the prepared models' folder the build installs from.

fail() { echo "${0##*/}: $*" >&2; exit 1; }

# The long options a program's --help names.
help_options() { "$1" --help | grep -o -- '--[a-z][a-z-]*' | sort -u; }

# Width and height of a PNG, from its header.
png_size() { od -An -j16 -N8 -tu1 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }

check_programs() {
  local prefix=$1
  for f in bin/qinglan bin/qinglan-local-services; do
    [ -x "$prefix/$f" ] || fail "$f missing or not executable"
  done
  [ -f "$prefix/bin/VELTO.dll" ] || fail "VELTO.dll is not beside the program"
  nm -D --defined-only "$prefix/bin/VELTO.dll" | grep -qw SkinH_AttachRes || fail "VELTO.dll lacks SkinH_AttachRes"
}

check_desktop() {
  local prefix=$1 id=$2
  local desktop=$prefix/share/applications/$id.desktop
  [ -f "$desktop" ] || fail "desktop entry $id.desktop missing"
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
  grep -qx 'Exec=qinglan' "$desktop" || fail "desktop entry does not start qinglan"
  grep -qx 'Icon=qinglan' "$desktop" || fail "desktop entry names another icon"
  grep -qx 'Exec=qinglan --capture' "$desktop" || fail "desktop entry offers no capture action"
  # The metadata, and that it names this desktop entry.
  [ -f "$prefix/share/metainfo/$id.metainfo.xml" ] || fail "AppStream metadata $id.metainfo.xml missing"
  appstreamcli validate-tree --no-net "$prefix" >&2 || fail "the AppStream metadata does not validate"

  local icons=$prefix/share/icons/hicolor
  grep -q '<svg' "$icons/scalable/apps/qinglan.svg" || fail "no scalable icon"
  for size in 16 22 24 32 48 64 128 256 512; do
    local png=$icons/${size}x${size}/apps/qinglan.png
    [ -f "$png" ] || fail "icon of $size px missing"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png")"
  done
}

# The manual pages render without a warning and describe every option of --help.
check_man_pages() {
  local prefix=$1
  for program in qinglan qinglan-local-services; do
    local page=$prefix/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "manual page of $program missing"
    local text warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "manual page of $program: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -q "^NAME" <<<"$text" || fail "manual page of $program does not render"
    for option in $(help_options "$prefix/bin/$program"); do
      grep -q -- "$option\b" <<<"$text" || fail "manual page of $program does not describe $option"
    done
  done
}

# The completion sources in bash and completes what --help lists, pictures after --recognize and the
# directions after --translate.
check_completion() {
  local prefix=$1
  local file=$prefix/share/bash-completion/completions/qinglan
  [ -f "$file" ] || fail "bash completion missing"
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-completion.XXXXXX")
  touch "$dir/a.png" "$dir/b.txt" "$dir/c.JPG" "$dir/d.bmp"
  mkdir "$dir/sub"
  local got
  got=$(cd "$dir" && PATH="$prefix/bin:$PATH" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_line() {
      COMP_LINE=$1 COMP_POINT=${#1}
      read -ra COMP_WORDS <<<"$1"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _qinglan qinglan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "
    }
    complete -p qinglan >/dev/null || exit 1
    complete_line "qinglan --"
    complete_line "qinglan --rec"
    complete_line "qinglan --recognize "
    complete_line "qinglan --translate "
  ' bash "$file") || fail "the completion does not source in bash"
  rm -rf "$dir"
  local options
  options=$(help_options "$prefix/bin/qinglan" | paste -sd" ")
  local expected="$options
--recognize
a.png c.JPG d.bmp sub
en-zh zh-en"
  [ "$got" = "$expected" ] || fail "completion: expected
$expected
got
$got"
}

check_units() {
  local prefix=$1 exec_prefix=$2
  local units=$prefix/lib/systemd/user
  grep -qx 'ListenStream=127.0.0.1:[0-9]*' "$units/qinglan-local-services.socket" || fail "socket unit listens elsewhere"
  grep -qx "ExecStart=$exec_prefix/bin/qinglan-local-services" "$units/qinglan-local-services.service" ||
    fail "service unit starts another program: $(grep ExecStart "$units/qinglan-local-services.service")"
  if command -v systemd-analyze >/dev/null; then
    # Checked where they are now: ExecStart names the installed path, which must exist.
    local tmp
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/qinglan-units.XXXXXX")
    cp "$units"/qinglan-local-services.* "$tmp"/
    sed -i "s|^ExecStart=$exec_prefix/|ExecStart=$prefix/|" "$tmp/qinglan-local-services.service"
    systemd-analyze verify --man=no "$tmp"/qinglan-local-services.socket "$tmp"/qinglan-local-services.service ||
      fail "the systemd units do not verify"
    rm -rf "$tmp"
  else
    echo "${0##*/}: systemd-analyze missing, the units are not verified" >&2
  fi
}

# The copyright file; the prepared models exactly when the build's folder holds them.
check_data() {
  local prefix=$1 models_dir=$2
  local copyright=$prefix/share/doc/qinglan/copyright
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright file is not machine-readable"
  grep -q '^Files: usr/share/qinglan/models/\*' "$copyright" || fail "copyright file does not cover the models"
  local installed=$prefix/share/qinglan/models
  if ls "$models_dir"/prepared-* >/dev/null 2>&1 && [ -f "$models_dir/det.onnx" ]; then
    for f in det.onnx rec.onnx keys.txt; do
      cmp -s "$models_dir/$f" "$installed/$f" || fail "models: $f not installed"
    done
    ls "$installed"/prepared-* >/dev/null 2>&1 || fail "models: no stamp installed"
  else
    [ ! -e "$installed" ] || fail "models installed from an unprepared folder"
    echo "${0##*/}: no prepared models in $models_dir: checked that none are installed" >&2
  fi
}

check_layout() {
  local prefix=$1 exec_prefix=$2 id=$3 models_dir=$4
  check_programs "$prefix"
  check_desktop "$prefix" "$id"
  check_man_pages "$prefix"
  check_completion "$prefix"
  check_units "$prefix" "$exec_prefix"
  check_data "$prefix" "$models_dir"
}
