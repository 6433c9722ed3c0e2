#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as `make install` does, checks
# the desktop entry and the AppStream metadata with the desktop's own
# validators and the icons' pixel sizes, then starts the installed program the
# way a menu does (gio launch of the installed entry) under an X server of its
# own: its window must come up, carry the class the entry names, and stay.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
id=com.quorvelrss.dev
root=$(mktemp -d /tmp/quorvel-install-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix=/usr/local
DESTDIR=$root/dest cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$root/dest$prefix/bin
share=$root/dest$prefix/share
entry=$share/applications/$id.desktop

desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "scalable icon"
[ -x "$bin/quorvel-rss" ] || fail "no executable in $bin"
grep -qx "Exec=quorvel-rss %u" "$entry" || fail "Exec line"

# Its own XDG folders, and no session bus: a lone instance whatever runs on
# the developer's desktop.
for dir in data state cache config; do mkdir -p "$root/$dir"; done
export XDG_DATA_HOME=$root/data XDG_STATE_HOME=$root/state XDG_CACHE_HOME=$root/cache
export XDG_CONFIG_HOME=$root/config DBUS_SESSION_BUS_ADDRESS=unix:path=$root/no-bus
export PATH=$bin:$PATH ENTRY=$entry WM_CLASS_WANTED
WM_CLASS_WANTED=$(sed -n 's/^StartupWMClass=//p' "$entry")

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -uo pipefail
  gio launch "$ENTRY" || { echo "gio launch failed"; exit 1; }
  window=
  for _ in $(seq 1 200); do
    window=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Quorvel RSS Reader\".*/\1/p" | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window came up"; exit 1; }
  pid=$(xprop -id "$window" _NET_WM_PID | sed -n "s/.* = //p")
  class=$(xprop -id "$window" WM_CLASS)
  echo "window $window of process $pid: $class"
  sleep 2
  status=0
  kill -0 "$pid" 2>/dev/null || { echo "the program ended by itself"; status=1; }
  grep -q "\"$WM_CLASS_WANTED\", \"$WM_CLASS_WANTED\"" <<<"$class" ||
    { echo "window class is not $WM_CLASS_WANTED"; status=1; }
  kill "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  exit $status
' || fail "the installed program did not start from its entry"
echo "installed, validated and started"
