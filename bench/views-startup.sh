#!/usr/bin/env bash
# How fast the views come up in the real program with 20 feeds served from
# loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/views-startup.ts "$build_dir"
