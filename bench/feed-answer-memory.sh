#!/usr/bin/env bash
# Peak memory of host and web process while the program answers huge feeds.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/feed-answer-memory.ts "$build_dir"
