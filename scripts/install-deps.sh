#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Vardex. The tray manager's
# test runs on an X server without a screen (xvfb) with a small notification area (trayer). The
# release folder's test reads the programs' library paths (readelf, from binutils).
set -euo pipefail
packages=(g++ binutils cmake ninja-build pkg-config
          libasio-dev unixodbc-dev tdsodbc libsqlite3-dev sqlite3 qt6-base-dev
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          clang-format pkexec
          clang-14 libclang-rt-14-dev
          xvfb trayer fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
