#!/usr/bin/env bash
# Builds vardex_<version>_amd64.deb from a build tree with dpkg-deb:
#   build_deb.sh <build folder> <output folder> [<version>]
# The release folder is laid out by the build's install step under /opt/Vardex. The service's unit
# and the tray manager's autostart entry are written by the programs' own code
# (vardex-package-files), the polkit action is the release folder's. Depends: is what
# dpkg-shlibdeps finds for the programs, plus the SQL Server ODBC driver and the helpers the
# maintainer scripts call.
set -euo pipefail
# A "&" in a replacement text stays itself.
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=${3:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")}
[ -n "$version" ] || { echo "build_deb.sh: no version" >&2; exit 64; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps reads debian/control and takes debian/<package>/ as the package's tree.
stage=$work/debian/vardex
mkdir -p "$stage/DEBIAN"
printf 'Source: vardex\n\nPackage: vardex\nArchitecture: amd64\n' >"$work/debian/control"

env -i "$build/package-tools/vardex-package-files" "$stage" >"$work/names"
# shellcheck source=/dev/null
. "$work/names"
cmake --install "$build" --prefix "$stage$INSTALL_FOLDER" --strip >/dev/null
policy=$stage$INSTALL_FOLDER/org.vardex.installer.policy
install -D -m 0644 "$policy" "$stage/usr/share/polkit-1/actions/org.vardex.installer.policy"

doc=$stage/usr/share/doc/vardex
install -D -m 0644 "$here/debian/copyright" "$doc/copyright"
printf 'vardex (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Vardex developers <vardex@example.org>  %s\n' \
  "$version" "$version" "$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
  gzip -9n >"$doc/changelog.gz"
install -D -m 0644 "$here/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/vardex"

# The maintainer scripts, with the names the programs use.
subst() {
  local text
  text=$(<"$1")
  text=${text//@INI_VALUE@/$(<"$here/debian/ini_value.sh")}
  for name in INSTALL_FOLDER MAIN_PROGRAM MANIFEST SERVICE_USER SERVICE_UNIT REGISTERED_UNIT SETTINGS \
    SETTINGS_LOCK INSTALL_KEY INSTALL_PATH_VALUE WRITABLE_FOLDERS VERSION INSTALLED_SIZE DEPENDS; do
    text=${text//@$name@/${!name-}}
  done
  printf '%s\n' "$text"
}
for script in preinst postinst prerm postrm; do
  subst "$here/debian/$script" >"$stage/DEBIAN/$script"
  chmod 0755 "$stage/DEBIAN/$script"
done
(cd "$stage" && find etc -type f | sed 's|^|/|') >"$stage/DEBIAN/conffiles"

mapfile -t elves < <(find "$stage$INSTALL_FOLDER" -type f -exec sh -c \
  'head -c 4 "$1" | grep -q "^.ELF" && echo "$1"' _ {} \;)
shlibs=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
DEPENDS="$shlibs, tdsodbc, passwd, init-system-helpers (>= 1.54~)"
INSTALLED_SIZE=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
VERSION=$version
subst "$here/debian/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum) >"$stage/DEBIAN/md5sums"

deb=$out/vardex_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
