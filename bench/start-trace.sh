#!/usr/bin/env bash
# The host's and the page's events between navigation start and the first
# paint, merged on one clock (see bench/start-trace.ts). The older build to
# compare with: the second argument, or QUORVEL_BASELINE.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
baseline=${2:-${QUORVEL_BASELINE:-}}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/start-trace.ts "$build_dir" "$baseline"
