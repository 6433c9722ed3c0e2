#!/usr/bin/env bash
# Runs every test suite against the build in BUILD_DIR and ends with one line:
# "N passed, N failed". Exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
total_passed=0
total_failed=0

tally() {  # suite passed failed
  printf '== %s: %s passed, %s failed\n' "$1" "$2" "$3"
  total_passed=$((total_passed + $2))
  total_failed=$((total_failed + $3))
}

vitest_counts() {  # json-file -> "passed failed"
  node -e '
    const fs = require("fs");
    try {
      const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
      // A file that failed without a failed test (it did not load, or a hook
      // or an unhandled error failed) counts as one failure.
      const brokenFiles = r.testResults.filter(
        (f) => f.status === "failed" && !f.assertionResults.some((a) => a.status === "failed"),
      ).length;
      const failed = r.numFailedTests + brokenFiles;
      console.log(r.numPassedTests, failed === 0 && r.success === false ? 1 : failed);
    } catch { console.log(0, 1); }' "$1"
}

echo "== Host and feed tests (CTest)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$results/ctest.txt" | grep -vE '^\s+(Start|[0-9]+/[0-9]+ Test) ' || true
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$results/ctest.txt" | tail -n 1)
if [ -n "$line" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  all=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  tally "CTest" $((all - failed)) "$failed"
else
  tally "CTest" 0 1
fi

echo "== C++ formatting (clang-format; make format fixes it)"
if bash tools/format.sh --check-cpp; then tally "C++ formatting" 1 0; else tally "C++ formatting" 0 1; fi

echo "== TypeScript formatting (Prettier; make format fixes it)"
if bash tools/format.sh --check-ts; then tally "TypeScript formatting" 1 0; else tally "TypeScript formatting" 0 1; fi

echo "== Type check (tsc)"
if npx tsc --noEmit -p .; then tally "Type check" 1 0; else tally "Type check" 0 1; fi

echo "== Front-end unit and component tests (Vitest)"
npx vitest run --reporter=default --reporter=json --outputFile="$results/unit.json"
read -r passed failed < <(vitest_counts "$results/unit.json")
tally "Vitest" "$passed" "$failed"

echo "== End-to-end tests (WebKitWebDriver under Xvfb)"
QUORVEL_BINARY="$(pwd)/$build_dir/quorvel-rss" xvfb-run -a -s "-screen 0 1920x1080x24" \
  npx vitest run --config tests/e2e/vitest.config.ts --reporter=default --reporter=json --outputFile="$results/e2e.json"
read -r passed failed < <(vitest_counts "$results/e2e.json")
tally "End-to-end" "$passed" "$failed"

echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
