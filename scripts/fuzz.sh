#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs them, two at a time, niced.
#
#   scripts/fuzz.sh [SECONDS]  every target SECONDS of CPU time (default 300), from the committed corpus and
#                              the work corpus of earlier runs (fuzz/work/corpus/TARGET, which grows); what
#                              fails is saved in fuzz/findings/TARGET/; a summary per target at the end
#   scripts/fuzz.sh --ci       the reproducers of fixed findings (fuzz/regressions/TARGET/) once, then every
#                              target FUZZ_SECONDS (default 20) from the committed corpus alone; exits non-zero
#                              on any finding
#   scripts/fuzz.sh --seeds    writes fuzz/corpus/ anew from the real examples (see fuzz/seeds/MakeSeeds.cpp)
#
# FUZZ_TARGETS="a b" limits a run to those targets; FUZZ_JOBS sets how many run at once (default 2).
# VK_FUZZ_COMMAND_BOUND=report makes an unsendable command line a printed count instead of a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=long
seconds=300
case "${1:-}" in
  --ci) mode=ci; seconds="${FUZZ_SECONDS:-20}" ;;
  --seeds) mode=seeds ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS | --ci | --seeds]" >&2; exit 2 ;;
  *) seconds="$1" ;;
esac
jobs="${FUZZ_JOBS:-2}"

# Each phase's time goes to the file VELTRASK_PHASE_LOG names, if any, as "NAME SECONDS" lines.
phase_start=$SECONDS
phase_done() {
  if [ -n "${VELTRASK_PHASE_LOG:-}" ]; then echo "$1 $((SECONDS - phase_start))" >>"$VELTRASK_PHASE_LOG"; fi
  phase_start=$SECONDS
}

# ccache compiles where it is installed, shared across clones as in scripts/test.sh.
launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELTRASK_FUZZ=ON -DCMAKE_BUILD_TYPE= "${launcher[@]}" >/dev/null
nice -n 10 cmake --build build-fuzz -j2 >/dev/null
bin="$root/build-fuzz/bin"
[ "$mode" = seeds ] || phase_done "fuzz build"

if [ "$mode" = seeds ]; then
  rm -rf fuzz/corpus
  "$bin/fuzz_make_seeds" "$root" "$root/fuzz/corpus"
  find fuzz/corpus -type f | sort
  exit 0
fi

targets="${FUZZ_TARGETS:-$(cat build-fuzz/fuzz-targets.txt)}"
findings="$root/fuzz/findings"
logs="$root/fuzz/work/logs"
mkdir -p "$findings" "$logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()

# The reproducers of fixed findings: each file is run once; a crash is a regression.
if [ "$mode" = ci ]; then
  for t in $targets; do
    dir="fuzz/regressions/$t"
    [ -d "$dir" ] || continue
    files=("$dir"/*)
    [ -e "${files[0]}" ] || continue
    if nice -n 10 "$bin/fuzz_$t" -runs=1 "${files[@]}" >"$logs/$t.regressions.log" 2>&1; then
      echo "regressions $t: ${#files[@]} passed"
    else
      echo "regressions $t: FAILED (log: fuzz/work/logs/$t.regressions.log)"
      grep -E "property violated|ERROR: |runtime error|==== at" "$logs/$t.regressions.log" | head -5 || true
      failed+=("$t (regression)")
    fi
  done
fi

# Stops the fuzzer that the subshell $1 runs once it has used $2 seconds of CPU time: on a machine shared
# with others, wall-clock time says little about how much fuzzing was done.
stop_after_cpu() {
  local sub="$1" limit="$2" tick fuzzer used
  tick=$(getconf CLK_TCK)
  while kill -0 "$sub" 2>/dev/null; do
    sleep 5
    fuzzer=$(pgrep -P "$sub" -n 2>/dev/null) || continue
    used=$(awk -v tick="$tick" '{ print int(($14 + $15) / tick) }' "/proc/$fuzzer/stat" 2>/dev/null) || continue
    if [ "$used" -ge "$limit" ]; then
      kill -INT "$fuzzer" 2>/dev/null || true
      return
    fi
  done
}

# One fuzzing run of a target; its log in fuzz/work/logs/TARGET.log, the CPU seconds it used at the end.
# A CI run lasts $seconds of wall-clock time; a long run lasts until the fuzzer has used $seconds of CPU.
run_one() {
  local t="$1" corpus options status=0 limit="$seconds"
  mkdir -p "$findings/$t"
  if [ "$mode" = ci ]; then
    corpus=$(mktemp -d)  # new inputs of a CI run are not kept
  else
    corpus="$root/fuzz/work/corpus/$t"
    mkdir -p "$corpus"
    limit=$((seconds * 20))  # wall-clock bound of last resort
  fi
  options=(-max_total_time="$limit" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$t/")
  [ -f "fuzz/dict/$t.dict" ] && options+=(-dict="fuzz/dict/$t.dict")
  (
    TIMEFORMAT="cpu seconds: %U user %S system, %R wall"
    time nice -n 10 "$bin/fuzz_$t" "${options[@]}" "$corpus" "fuzz/corpus/$t"
  ) >"$logs/$t.log" 2>&1 &
  local sub=$!
  [ "$mode" = long ] && stop_after_cpu "$sub" "$seconds" &
  wait "$sub" || status=$?
  [ "$mode" = ci ] && rm -rf "$corpus"
  # 72 is libFuzzer's exit code when it is interrupted, as stop_after_cpu does.
  if [ "$mode" = long ] && [ "$status" -eq 72 ] && grep -q "libFuzzer: run interrupted" "$logs/$t.log"; then
    status=0
  fi
  return "$status"
}

summary() {
  local t="$1" log="$logs/$1.log" stats runs cpu
  stats=$(grep -E "^#[0-9]+[[:space:]]+(DONE|pulse|REDUCE|NEW|INITED)" "$log" | tail -1 | tr -s ' \t' ' ' || true)
  runs=$(grep -oE "stat::number_of_executed_units: [0-9]+" "$log" | grep -oE "[0-9]+$" || echo "?")
  cpu=$(grep -oE "cpu seconds: .*" "$log" || true)
  echo "$t: runs $runs | ${stats:-no stats} | $cpu"
}

declare -A pids=()
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done
for t in $targets; do
  if wait "${pids[$t]}"; then
    summary "$t"
  else
    echo "$t: FINDING (log: fuzz/work/logs/$t.log, input in fuzz/findings/$t/)"
    grep -E "property violated|ERROR: |runtime error|==== at|uncaught exception" "$logs/$t.log" | head -5 || true
    failed+=("$t")
  fi
done

phase_done "fuzz run"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: ${mode} run of $(echo "$targets" | wc -w) targets, ${seconds} s each, no finding"
