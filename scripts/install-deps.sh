#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Vardex. The tray manager's
# test runs on an X server without a screen (xvfb) with a small notification area (trayer). The
# release folder's test reads the programs' library paths (readelf, from binutils). Qt's own
# buttons and dialogs speak Czech with Qt's translations (qt6-translations-l10n).
# The SQL Server path: unixODBC's driver manager and tools (unixodbc), FreeTDS's ODBC driver
# (tdsodbc), registered with the driver manager as "FreeTDS", and FreeTDS's tsql (freetds-bin).
# The embedded database server's tests also run ordinary SQL Server clients against it: pyodbc
# (python3-pyodbc) and Node's tedious (nodejs, npm; the version pinned in localdb's tests).
# The service's metrics page is checked with Prometheus' own promtool (prometheus).
# The service speaks to systemd through libsystemd (libsystemd-dev); its unit is checked with
# systemd-analyze (systemd), which needs no running systemd.
# The Debian package is built with dpkg-deb and dpkg-shlibdeps (dpkg-dev) and checked with lintian.
set -euo pipefail
packages=(g++ binutils cmake ninja-build pkg-config
          libasio-dev unixodbc-dev unixodbc tdsodbc freetds-bin libsqlite3-dev sqlite3 qt6-base-dev
          qt6-translations-l10n
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          clang-format pkexec
          clang-14 libclang-rt-14-dev
          libsystemd-dev systemd
          xvfb trayer fonts-dejavu-core
          python3-pyodbc nodejs prometheus
          dpkg-dev lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Debian's nodejs comes without npm; a nodejs that brings its own npm needs no package for it.
command -v npm > /dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The driver package registers itself only when the driver manager's tools were there first.
odbcinst -q -d -n FreeTDS > /dev/null 2>&1 ||
  $sudo odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini
clients="$(dirname "$0")/../localdb/server/tests/clients"
pinned=$(sed -n 's/.*"tedious": "\(.*\)".*/\1/p' "$clients/package.json")
installed=$(sed -n 's/^  "version": "\(.*\)".*/\1/p' "$clients/node_modules/tedious/package.json" 2>/dev/null || true)
[ "$installed" = "$pinned" ] || (cd "$clients" && npm ci --no-audit --no-fund)
