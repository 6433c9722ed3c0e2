#!/usr/bin/env bash
# Start-up time and memory of the program next to a bare WebKitGTK window.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/startup.ts "$build_dir"
