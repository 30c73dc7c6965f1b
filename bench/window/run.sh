#!/usr/bin/env bash
# Start-up time of the program (first_paint_bench: its own entry, its own
# libraries) to the first painted window beside a bare Qt window of the same
# size (taken in turns on the same machine, in changing order, so both meet the
# same load; one warm-up run each is left out), the medians and their ratio; then resident
# memory after a scripted conversation (default 50 turns) under /usr/bin/time -v.
#
#   run.sh [turns] [rounds]
#
# Uses the offscreen platform unless QT_QPA_PLATFORM is set; QUARVEL_BENCH_XVFB=1
# starts an Xvfb of its own and measures on xcb, as a desktop would show it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$root/build}"
turns="${1:-50}"
rounds="${2:-9}"
# The program's settings folder lives across the rounds: the warm-up run makes
# its archive, log and settings, and every round is a start after the first.
APPDATA="$(mktemp -d)"
export APPDATA
xvfb="" number=""
cleanup() {
  rm -rf "$APPDATA"
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null || true; fi
  if [[ -n "$number" ]]; then rm -f "$number"; fi
}
trap cleanup EXIT
if [[ "${QUARVEL_BENCH_XVFB:-0}" == 1 ]]; then
  # Xvfb picks a free display and writes its number to the file.
  number="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do
    [[ -s "$number" ]] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$number")" QT_QPA_PLATFORM=xcb
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# "ms cpu-ms KiB" of one start to the first paint: the clock, the processor
# time of the process (what the start itself costs, whatever else the machine
# runs) and the resident memory. The program says it on stderr after its name.
first_paint() {
  QUARVEL_STARTUP_STAMP=$(date +%s%N) "$@" 2>&1 |
    sed -n 's/^\(quarvel3: \)\{0,1\}erstes Fenster nach \([0-9.]*\) ms (Prozessor \([0-9.]*\) ms), \([0-9]*\) KiB.*/\2 \3 \4/p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

first_paint "$build/bench/window/bare_window_bench" >/dev/null
first_paint "$build/bench/window/first_paint_bench" >/dev/null
bare=() window=()
# A start that follows another meets the end of the one before (its memory
# given back, its window taken down by the display server): the order changes
# every round so both meet that equally, and each start waits a moment first.
for round in $(seq "$rounds"); do
  if (( round % 2 )); then
    sleep 0.3; b="$(first_paint "$build/bench/window/bare_window_bench")"
    sleep 0.3; w="$(first_paint "$build/bench/window/first_paint_bench")"
  else
    sleep 0.3; w="$(first_paint "$build/bench/window/first_paint_bench")"
    sleep 0.3; b="$(first_paint "$build/bench/window/bare_window_bench")"
  fi
  echo "Runde $round: Qt-Fenster $b · Quarvel3 $w (ms Prozessor-ms KiB)"
  bare+=("$b") window+=("$w")
done
field() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bare_ms="$(field 1 "${bare[@]}")" bare_cpu="$(field 2 "${bare[@]}")" bare_kib="$(field 3 "${bare[@]}")"
window_ms="$(field 1 "${window[@]}")" window_cpu="$(field 2 "${window[@]}")" window_kib="$(field 3 "${window[@]}")"
echo "Erstes Fenster ($QT_QPA_PLATFORM, Median aus $rounds): Quarvel3 $window_ms ms gegen Qt-Fenster $bare_ms ms:" \
  "$(ratio "$window_ms" "$bare_ms")×; Prozessorzeit $window_cpu ms gegen $bare_cpu ms: $(ratio "$window_cpu" "$bare_cpu")×;" \
  "resident $((window_kib / 1024)) MiB gegen $((bare_kib / 1024)) MiB: $(ratio "$window_kib" "$bare_kib")×"

if (( turns > 0 )); then
  QUARVEL_STARTUP_STAMP=$(date +%s%N) /usr/bin/time -v "$build/bench/window/window_bench" "$turns" 2>&1 \
    | grep -E "Seite|Runden|Maximum resident"
fi
