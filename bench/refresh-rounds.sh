#!/usr/bin/env bash
# Memory, CPU and item store size over 100 + 100 refresh rounds of 20 feeds.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/refresh-rounds.ts "$build_dir"
