#!/usr/bin/env bash
# Builds the release build if needed, runs every benchmark (build/bin/bench_*)
# one at a time, each under a timeout, and prints one table of the figures
# they report: value, goal, the plain door's value from the same run, and
# whether the goal is met.  A figure judged as a ratio to the plain door has
# the ratio as its value ("1.12 x"), its bound as its goal ("<= 1.2 x"), and
# both doors' values in the plain column; its name says the processors used.
#
#   ./run-benchmarks.sh [NAME...]     NAME: bench_idle_cpu or idle_cpu; none: all
#
# Environment: BENCH_TIMEOUT (seconds a benchmark may take, default 300),
# JOBS (build jobs), BENCH_BIN_DIR (run the bench_* found there and build
# nothing).
#
# Exit code: 0 when every figure with a goal meets it; 2 when one does not
# (or a benchmark says so itself); 1 when a benchmark could not measure
# (its exit code 1, a crash, the timeout, or no figure line at all).
#
# Benchmarks want a quiet machine: this is not part of the test command.
set -uo pipefail
cd "$(dirname "$0")"
timeout_seconds=${BENCH_TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bin_dir=${BENCH_BIN_DIR:-}
if [ -z "$bin_dir" ]; then
  ./setup-packages.sh || exit 1
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build build -j"${JOBS:-$(nproc)}"; } >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "run-benchmarks: the release build failed" >&2
    exit 1
  fi
  bin_dir=build/bin
fi

benches=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    name=bench_${name#bench_}
    if [ ! -x "$bin_dir/$name" ]; then
      echo "run-benchmarks: no benchmark $bin_dir/$name" >&2
      exit 1
    fi
    benches+=("$bin_dir/$name")
  done
else
  for program in "$bin_dir"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] && benches+=("$program")
  done
fi
if [ ${#benches[@]} -eq 0 ]; then
  echo "run-benchmarks: no benchmarks in $bin_dir" >&2
  exit 1
fi

echo "benchmarks: ${#benches[@]}, $(date -u '+%Y-%m-%d %H:%M UTC'), load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /'), processors allowed: $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status) of $(nproc --all)"
: >"$work/figures"
: >"$work/runs"
for program in "${benches[@]}"; do
  name=$(basename "$program")
  echo "== $name"
  timeout -k 10 "$timeout_seconds" "$program" </dev/null 2>"$work/err" | tee "$work/out"
  code=${PIPESTATUS[0]}
  [ "$code" -eq 0 ] || [ "$code" -eq 2 ] || tail -n 5 "$work/err"
  grep '^figure: ' "$work/out" | sed "s|^|$name\t|" >>"$work/figures"
  printf '%s\t%s\t%s\n' "$name" "$code" "$(grep -c '^figure: ' "$work/out")" >>"$work/runs"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# One row per figure: its place in the report, then its columns.
awk -F'\t' -v OFS='\t' '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function place(bench, name) {
  name = tolower(name)
  if (bench ~ /player_scaling/ || name ~ /grow|255\/10|scaling/) return 7
  if (name ~ /idle/ && name ~ /cpu|core|wake/) return 1
  if (name ~ /title/) return 2
  if (name ~ /resident|rss|memory/) return 3
  if (name ~ /write|send call|syscall|system call/) return 4
  if (name ~ /latency|key to/) return 5
  if (name ~ /visit/ && name ~ /second|\/ ?s/) return 6
  return 8
}
function number(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
# "yes", "no", "-" (no goal), "?" (value or goal unreadable)
function verdict(value, goal,    v, unit, op, g, gunit, m) {
  if (goal == "-" || goal == "") return "-"
  v = value; sub(/ .*/, "", v)
  unit = value; if (!sub(/^[^ ]+ /, "", unit)) unit = ""
  if (!number(v)) return "?"
  if (!match(goal, /^(<=|>=|==|<|>|=)? *[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?/)) return "?"
  m = substr(goal, 1, RLENGTH); gunit = trim(substr(goal, RLENGTH + 1))
  op = m; sub(/[^<>=].*/, "", op); if (op == "") op = "<="
  g = m; sub(/^[<>=]+ */, "", g)
  if (gunit != "" && gunit != unit) return "?"
  v += 0; g += 0
  if (op == "<=") return v <= g ? "yes" : "no"
  if (op == "<") return v < g ? "yes" : "no"
  if (op == ">=") return v >= g ? "yes" : "no"
  if (op == ">") return v > g ? "yes" : "no"
  return v == g ? "yes" : "no"
}
{
  line = $2; sub(/^figure: /, "", line)
  n = split(line, part, " \\| ")
  name = trim(part[1]); value = trim(part[2]); goal = trim(part[3]); plain = trim(part[4])
  sub(/^goal */, "", goal); sub(/^plain */, "", plain)
  if (n < 4) { value = "?"; goal = "?" }
  print place($1, name) * 100000 + NR, name, value, (goal == "" ? "-" : goal), (plain == "" ? "-" : plain),
        (n < 4 ? "?" : verdict(value, goal))
}' "$work/figures" | sort -n -k1,1 | cut -f2- >"$work/rows"

awk -F'\t' '
BEGIN { head[1] = "figure"; head[2] = "value"; head[3] = "goal"; head[4] = "plain"; head[5] = "met"
        for (c = 1; c <= 5; ++c) width[c] = length(head[c]) }
{ rows[NR] = $0; for (c = 1; c <= 5; ++c) if (length($c) > width[c]) width[c] = length($c) }
function show(f1, f2, f3, f4, f5) {
  printf("%-" width[1] "s  %" width[2] "s  %-" width[3] "s  %" width[4] "s  %s\n", f1, f2, f3, f4, f5)
}
END {
  show(head[1], head[2], head[3], head[4], head[5])
  rule = ""
  for (c = 1; c <= 5; ++c) { r = sprintf("%" width[c] "s", ""); gsub(/ /, "-", r); rule = rule (c > 1 ? "  " : "") r }
  print rule
  for (i = 1; i <= NR; ++i) { split(rows[i], f, "\t"); show(f[1], f[2], f[3], f[4], f[5]) }
}' "$work/rows"

# The verdict: what could not be measured, what missed its goal.
unmeasured=0
missed=0
while IFS=$'\t' read -r name code figures; do
  case "$code" in
    0) ;;
    2) missed=1; echo "$name: exit code 2, a bound not met" ;;
    124|137) unmeasured=1; echo "$name: could not measure (timed out after $timeout_seconds s)" ;;
    *) unmeasured=1; echo "$name: could not measure (exit code $code)" ;;
  esac
  if [ "$figures" -eq 0 ] && { [ "$code" -eq 0 ] || [ "$code" -eq 2 ]; }; then
    unmeasured=1
    echo "$name: printed no figure line"
  fi
done <"$work/runs"
if cut -f5 "$work/rows" | grep -qx '?'; then
  missed=1
  echo "a figure whose value or goal cannot be read counts as not met (?)"
fi
cut -f5 "$work/rows" | grep -qx 'no' && missed=1
if [ "$unmeasured" -ne 0 ]; then exit 1; fi
if [ "$missed" -ne 0 ]; then exit 2; fi
echo "every figure with a goal meets it"
exit 0
