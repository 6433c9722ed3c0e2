#!/usr/bin/env bash
# Size of the stripped executable and of the page's script and style sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
dist_dir=$(sed -n 's/^QUORVEL_DIST_DIR:PATH=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip -o "$stripped" "$build_dir/quorvel-rss"
npx vite-node bench/sizes.ts "$stripped" "${dist_dir:-dist}"
