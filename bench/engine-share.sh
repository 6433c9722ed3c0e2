#!/usr/bin/env bash
# What the engine costs for our page and what the program adds: memory of
# the bare window with the program's settings, with the page's static DOM and
# with its script, next to the program, also with JavaScriptCore options.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/engine-share.ts "$build_dir"
