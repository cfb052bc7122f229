#!/usr/bin/env bash
# Lays out the release folder of a build with the install step (into a temporary folder) and
# checks it: every program, libVentra.so, SQLMsg.txt, the wizard and its polkit action are there;
# each program finds its libraries in the folder itself (RPATH $ORIGIN) and starts; nothing in the
# folder refers to the build tree.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release=$work/Vardex
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$release" --strip >/dev/null

for f in vardex vardex-manager MnVardex kelvar installer vardex-terminal vardex-sqlcmd; do
  [ -f "$release/$f" ] && [ -x "$release/$f" ] || fail "program $f missing"
done
for f in libVentra.so SQLMsg.txt org.vardex.installer.policy host_db/01_tables.sql; do
  [ -f "$release/$f" ] || fail "file $f missing"
done
grep -q 'exec.path">/opt/Vardex/installer</annotate>' "$release/org.vardex.installer.policy" ||
  fail "the polkit action does not name /opt/Vardex/installer"

# Libraries are looked up as on the machine the folder is installed on.
unset LD_LIBRARY_PATH
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  name=${f#"$release/"}
  paths=$(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$name has the library path $paths"
  libraries=$(ldd "$f" 2>&1) || true
  if grep -q 'not found' <<<"$libraries"; then fail "$name: $(grep 'not found' <<<"$libraries")"; fi
  if grep -q 'libVentra.so' <<<"$libraries"; then
    grep -q "libVentra.so => $release/libVentra.so" <<<"$libraries" ||
      fail "$name does not load libVentra.so from its own folder"
  fi
done < <(find "$release" -type f -print0)
# A program of a debug or sanitizer build names the sources it was compiled from (Qt's generated
# ones live in the build tree) in its assertion and sanitizer texts: those are diagnostics, not
# references. Any other build-tree path (a library, a data file, a folder) would be looked up at run
# time on a machine that has no build tree.
build_references() {
  strings -a "$1" | grep -F "$build" | grep -Ev '\.(c|cc|cpp|h)$' || true
}
while IFS= read -r -d '' f; do
  refs=$(build_references "$f")
  [ -z "$refs" ] || fail "${f#"$release/"} refers to the build tree: $(head -3 <<<"$refs" | tr '\n' ' ')"
done < <(find "$release" -type f -print0)

# The programs start from the folder: each ends at once in a mode that needs nothing else.
expect() {
  local want=$1
  shift
  local got=0
  "$@" >"$work/out" 2>&1 </dev/null || got=$?
  [ "$got" = "$want" ] || fail "$* ended with $got, expected $want: $(head -c 300 "$work/out")"
}
expect 0 "$release/installer" --version
grep -qx "installer [0-9.]*" "$work/out" || fail "installer --version printed $(cat "$work/out")"
expect 0 "$release/vardex" /R
expect 0 "$release/vardex-manager" /R
expect 64 "$release/kelvar"
expect 0 "$release/vardex-terminal" --help
expect 2 "$release/vardex-sqlcmd"

[ "$failures" = 0 ] && echo "release folder OK: $(ls "$release" | tr '\n' ' ')"
exit $((failures > 0))
