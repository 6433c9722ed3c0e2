#!/usr/bin/env bash
# Memory of the web process and the UI process after many answers sent to a
# page by each way an answer can travel (bench/answer_paths.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/bench-tools/answer_paths
run() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@" 2>/dev/null; }
for size in "2000 5000" "8000 1000" "800 60000" "1600 60000"; do
  for mode in script-same script-distinct argument fetch message-reply page-asks page-fetches page-text; do
    # shellcheck disable=SC2086
    run "$tool" $mode $size
  done
  # shellcheck disable=SC2086
  JSC_useCodeCache=0 run "$tool" script-distinct $size | sed 's/$/  (JSC_useCodeCache=0)/'
done
