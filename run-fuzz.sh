#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz) and runs each for SECONDS
# (default 30), nproc at a time, every one on a copy of its seed corpus
# (fuzz/corpus/<name>/ stays as it is).  Exits 1 when any target found a
# crash, leak, timeout, out-of-memory or sanitizer report, naming the target
# and its reproducer; 2 when the build fails.
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-30}
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac
root=$PWD
jobs=$(nproc)

# clang-14 is what setup-packages.sh installs; a plain clang does as well.
cxx=$(command -v clang++-14 || command -v clang++ || true)
cc=$(command -v clang-14 || command -v clang || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "run-fuzz: clang is missing (./setup-packages.sh installs it)" >&2
  exit 2
fi
if ! CC=$cc CXX=$cxx cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASTLE_FUZZ=ON >/dev/null ||
   ! cmake --build build-fuzz -j"$jobs" --target fuzz_all >build-fuzz/build.log 2>&1; then
  [ -f build-fuzz/build.log ] && tail -40 build-fuzz/build.log
  echo "run-fuzz: the fuzz targets did not build" >&2
  exit 2
fi

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_dir=$root/build-fuzz/fuzz-run
rm -rf "$run_dir"
mkdir -p "$run_dir"

# One target: its corpus copied, libFuzzer for the given time; the verdict
# in verdict.txt ("ok", or what was found and where).
run_target() {
  local name=$1 dir=$run_dir/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "fuzz/corpus/$name/." "$dir/corpus/"
  local status=0
  # A hang inside libFuzzer's own exit is cut short well after the run's end.
  timeout --kill-after=10 $((seconds + 120)) \
    "build-fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$dir/artifacts/" "$dir/corpus" \
      </dev/null >"$dir/log.txt" 2>&1 || status=$?
  local found
  found=$(find "$dir/artifacts" -type f | sort | head -5)
  if [ "$status" -eq 0 ] && [ -z "$found" ]; then
    echo ok >"$dir/verdict.txt"
    return
  fi
  local what
  what=$(grep -m1 -E '^==[0-9]+==ERROR|runtime error|ERROR: libFuzzer|SUMMARY|property failed' "$dir/log.txt" || true)
  [ "$status" -eq 124 ] && what="the run did not end in time"
  {
    echo "exit status $status: ${what:-see the log}"
    for f in $found; do echo "reproducer: $f"; done
    echo "log: $dir/log.txt"
  } >"$dir/verdict.txt"
}

names=$(sed -n '/^set(fuzz_targets/,/)/p' fuzz/CMakeLists.txt | tr -d '()' | sed 's/set//; s/fuzz_targets//' | tr -s ' \n' ' ')
started=$(date +%s)
running=0
for name in $names; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in $names; do
  verdict=$(cat "$run_dir/$name/verdict.txt" 2>/dev/null || echo "no verdict (the runner died)")
  if [ "$verdict" = ok ]; then
    runs=$(grep -m1 -oE 'stat::number_of_executed_units: [0-9]+' "$run_dir/$name/log.txt" | grep -oE '[0-9]+$' || echo '?')
    printf '%-20s ok (%s runs)\n' "$name" "$runs"
  else
    failed=1
    printf '%-20s FOUND SOMETHING\n' "$name"
    sed 's/^/    /' <<<"$verdict"
  fi
done
echo "run-fuzz: $(($(date +%s) - started)) s of fuzzing, ${seconds} s a target"
if [ "$failed" -ne 0 ]; then
  echo "run-fuzz: a target found a fault; its reproducer replays with build-fuzz/bin/<name>_fuzz <file>" >&2
  exit 1
fi
