#!/usr/bin/env bash
# Time of a tile moved with the keyboard, key press to the next frame, in the
# real program with 20 and with 200 tiles.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/keyboard-move.ts "$build_dir"
