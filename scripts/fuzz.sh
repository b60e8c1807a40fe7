#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the CMake option QINGLAN_FUZZ: clang, ASan + UBSan) in a build
# folder of their own, and runs each for a bounded time from its seed corpus. Exits non-zero when a
# target finds a fault; the input that made it is left in <build>/artifacts/.
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_TARGETS   space-separated subset of the target names (default: all that were built)
#   FUZZ_BUILD     build folder (default build-fuzz)
#   FUZZ_CXX, FUZZ_CC  the compilers (default: clang++-14 or clang++, and the matching clang)
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-20}
OUT=${FUZZ_BUILD:-build-fuzz}
CXX=${FUZZ_CXX:-}
if [ -z "$CXX" ]; then
  for c in clang++-14 clang++; do command -v "$c" >/dev/null && { CXX=$c; break; }; done
fi
if [ -z "$CXX" ]; then echo "fuzz: no clang++ found" >&2; exit 1; fi
CC=${FUZZ_CC:-${CXX/clang++/clang}}
JOBS=${JOBS:-$(nproc)}

echo "fuzz: configuring and building $OUT" >&2
mkdir -p "$OUT"
if ! cmake -S . -B "$OUT" -G Ninja -DQINGLAN_FUZZ=ON -DQINGLAN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_COMPILER="$CC" >"$OUT/configure.log" 2>&1; then
  echo "fuzz: configuring failed (see $OUT/configure.log)" >&2; exit 1
fi
if ! cmake --build "$OUT" -j "$JOBS" --target qinglan_fuzzers; then
  echo "fuzz: the targets do not build" >&2; exit 1
fi
mkdir -p "$OUT/artifacts" "$OUT/corpus"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}

# One target per core at a time: the same fuzzing per target in a fraction of the time.
run_target() {  # bin name
  local bin=$1 name=$2 seeds=() d log
  for d in "fuzz/corpus/$name" "fuzz/regressions/$name"; do [ -d "$d" ] && seeds+=("$d"); done
  mkdir -p "$OUT/corpus/$name"
  log="$OUT/$name.log"
  if "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
       -print_final_stats=1 -artifact_prefix="$OUT/artifacts/$name-" \
       "$OUT/corpus/$name" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz: $name /" >&2
  else
    echo "fuzz: $name FOUND A FAULT (see $log and $OUT/artifacts/)" >&2
    grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' "$log" | head -20 >&2
    return 1
  fi
}

status=0
ran=0
running=0
for bin in "$OUT"/fuzz-bin/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin" _fuzz)
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "fuzz: running $name for ${SECONDS_EACH}s" >&2
  run_target "$bin" "$name" &
  running=$((running + 1))
  ran=$((ran + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
if [ "$ran" -eq 0 ]; then echo "fuzz: no targets run" >&2; exit 1; fi
echo "fuzz: $ran targets run" >&2
exit $status
