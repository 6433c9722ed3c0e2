#!/usr/bin/env bash
# Rewrites src/feeds/testdata/*.json from what build/feedprobe answers for
# each *.xml beside it, masked as the whole-feed test masks them: every id
# becomes "(id)" and a pubDate at the time of reading becomes "(now)".
# Run after an intended change of the mapping, then review the diff.
#   tools/regenerate-feed-fixtures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
probe=${1:-build}/feedprobe
[ -x "$probe" ] || { echo "build $probe first (make build)" >&2; exit 1; }

for document in src/feeds/testdata/*.xml; do
  from=$(date +%s)
  answer=$("$probe" --file "$document" feed-1)
  to=$(($(date +%s) + 1))
  node -e '
    const [from, to] = process.argv.slice(1).map(Number);
    const items = JSON.parse(require("fs").readFileSync(0, "utf8"));
    for (const item of items) {
      if ("id" in item) item.id = "(id)";
      const seconds = Math.floor(Date.parse(item.pubDate) / 1000);
      if (seconds >= from && seconds <= to) item.pubDate = "(now)";
    }
    process.stdout.write(JSON.stringify(items, null, 2) + "\n");' "$from" "$to" <<<"$answer" >"${document%.xml}.json"
  echo "${document%.xml}.json"
done
