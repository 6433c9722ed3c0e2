#!/usr/bin/env bash
# Runs every benchmark against the build in BUILD_DIR and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

for bench in "$build_dir"/bench/*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done

if compgen -G "bench/*.bench.ts" >/dev/null || compgen -G "frontend/**/*.bench.ts" >/dev/null; then
  echo "== front-end benchmarks (vitest bench)"
  npx vitest bench --run
fi

for script in bench/*.sh; do
  [ "$script" = bench/run.sh ] && continue
  echo "== $(basename "$script")"
  bash "$script" "$build_dir"
done
