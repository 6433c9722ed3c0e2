#!/usr/bin/env bash
# Formats the sources in place, or with --check only reports what differs and
# exits non-zero. C++ follows .clang-format; the TypeScript (and the tools'
# JavaScript) follows .prettierrc.json. Files come from git: tracked ones plus
# new ones that .gitignore does not exclude.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-write}
list() { git ls-files --cached --others --exclude-standard -- "$@" | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done; }

mapfile -t cpp < <(list '*.cpp' '*.hpp' '*.h' '*.cc')
mapfile -t ts < <(list 'frontend/*.ts' 'frontend/*.tsx' 'tests/*.ts' 'tests/*.tsx' 'bench/*.ts' 'tools/*.ts' 'tools/*.mjs' '*.config.ts')

case "$mode" in
  write)
    clang-format -i "${cpp[@]}"
    npx --no-install prettier --log-level=warn --write "${ts[@]}"
    ;;
  --check-cpp)
    clang-format --dry-run --Werror "${cpp[@]}"
    ;;
  --check-ts)
    npx --no-install prettier --check --log-level=warn "${ts[@]}"
    ;;
  *)
    echo "usage: tools/format.sh [write|--check-cpp|--check-ts]" >&2
    exit 2
    ;;
esac
