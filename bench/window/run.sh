#!/usr/bin/env bash
# Start-up time to the first painted window beside a bare Qt window of the same
# size (taken in turns on the same machine, so both meet the same load; one
# warm-up run each is left out), the medians and their ratio; then resident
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
if [[ "${QUARVEL_BENCH_XVFB:-0}" == 1 ]]; then
  # Xvfb picks a free display and writes its number to the file.
  number="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$number"' EXIT
  for _ in $(seq 100); do
    [[ -s "$number" ]] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$number")" QT_QPA_PLATFORM=xcb
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# "ms KiB" of one start to the first paint.
first_paint() {
  QUARVEL_STARTUP_STAMP=$(date +%s%N) "$@" 2>/dev/null | sed -n 's/^erstes Fenster nach \([0-9.]*\) ms, \([0-9]*\) KiB.*/\1 \2/p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

first_paint "$build/bench/window/bare_window_bench" >/dev/null
first_paint "$build/bench/window/window_bench" 0 >/dev/null
bare=() window=()
for round in $(seq "$rounds"); do
  b="$(first_paint "$build/bench/window/bare_window_bench")"
  w="$(first_paint "$build/bench/window/window_bench" 0)"
  echo "Runde $round: Qt-Fenster $b · Quarvel3 $w (ms KiB)"
  bare+=("$b") window+=("$w")
done
bare_ms="$(printf '%s\n' "${bare[@]}" | cut -d' ' -f1 | median)"
bare_kib="$(printf '%s\n' "${bare[@]}" | cut -d' ' -f2 | median)"
window_ms="$(printf '%s\n' "${window[@]}" | cut -d' ' -f1 | median)"
window_kib="$(printf '%s\n' "${window[@]}" | cut -d' ' -f2 | median)"
echo "Erstes Fenster ($QT_QPA_PLATFORM, Median aus $rounds): Quarvel3 $window_ms ms gegen Qt-Fenster $bare_ms ms:" \
  "$(awk -v a="$window_ms" -v b="$bare_ms" 'BEGIN { printf "%.2f", a / b }')×;" \
  "resident $((window_kib / 1024)) MiB gegen $((bare_kib / 1024)) MiB:" \
  "$(awk -v a="$window_kib" -v b="$bare_kib" 'BEGIN { printf "%.2f", a / b }')×"

if (( turns > 0 )); then
  QUARVEL_STARTUP_STAMP=$(date +%s%N) /usr/bin/time -v "$build/bench/window/window_bench" "$turns" 2>&1 \
    | grep -E "Seite|Runden|Maximum resident"
fi
