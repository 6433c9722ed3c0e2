#!/usr/bin/env bash
# The host's and the page's events between navigation start and the first
# paint, merged on one clock (see bench/start-trace.ts).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/start-trace.ts "$build_dir" "${QUORVEL_BASELINE:-}"
