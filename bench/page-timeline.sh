#!/usr/bin/env bash
# Where the time to the first view goes and what each process costs, next to
# a bare WebKitGTK window and, when QUORVEL_BASELINE names an older build of
# the program, next to it; prints the start-up and memory goals as ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/page-timeline.ts "$build_dir" "${QUORVEL_BASELINE:-}"
