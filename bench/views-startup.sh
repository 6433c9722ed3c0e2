#!/usr/bin/env bash
# Size of the built front end, and how fast the views come up in the real
# program with 20 feeds served from loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
dist_dir=$(sed -n 's/^QUORVEL_DIST_DIR:PATH=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/views-startup.ts "$build_dir" "${dist_dir:-dist}"
