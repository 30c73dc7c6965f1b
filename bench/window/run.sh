#!/usr/bin/env bash
# Start-up time to the first painted window and resident memory after start and
# after a scripted conversation (default 50 turns), under /usr/bin/time -v.
# Uses the offscreen platform unless QT_QPA_PLATFORM is set (xvfb-run works too).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for run in 1 2 3; do
  QUARVEL_STARTUP_STAMP=$(date +%s%N) /usr/bin/time -v "$build/bench/window/window_bench" "${1:-50}" 2>&1 \
    | grep -E "erstes Fenster|Runden|Maximum resident" | sed "s/^/Lauf $run: /"
done
