#!/usr/bin/env bash
# Time from a second start of the program to the first window raised and
# showing the handed-over feed link.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/second-start.ts "$build_dir"
