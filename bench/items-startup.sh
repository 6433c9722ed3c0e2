#!/usr/bin/env bash
# Start-up from the item store (offline and online) next to a bare WebKitGTK
# window and, when QUORVEL_BASELINE names a build without the store, next to it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node bench/items-startup.ts "$build_dir" "${QUORVEL_BASELINE:-}"
