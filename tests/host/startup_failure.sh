#!/usr/bin/env bash
# Without a display the shell cannot start: the program must say so and exit
# with a failure status, not crash or hang.
binary=$1
output=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$binary" 2>&1)
status=$?
echo "status $status: $output"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -lt 128 ] &&
  grep -q "error while running the application: " <<<"$output"
