#!/usr/bin/env bash
# Importing an OPML file of 5,000 feeds in the real program: import time,
# time until the window answers again, peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/subscriptions-import.ts "$build_dir"
