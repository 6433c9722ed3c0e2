#!/usr/bin/env bash
# Installs what building and testing need and is not there yet: Debian
# packages with apt-get, the front end's packages with npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev webkit2gtk-driver
  libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev libicu-dev libbrotli-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  libsqlite3-dev sqlite3 libgumbo-dev
  xvfb xauth xdg-utils ca-certificates imagemagick fonts-noto-color-emoji
  clang-format desktop-file-utils appstream lintian dpkg-dev file
  dbus-daemon x11-utils libglib2.0-bin
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci again only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "Installing the front end's packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
