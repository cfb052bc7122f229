#!/usr/bin/env bash
# The Debian package of a release build: built twice (the second version is the upgrade), checked
# with lintian and dpkg-deb, then installed, configured, upgraded, removed and purged by the real
# dpkg in a throw-away root: a private mount namespace with a root folder of the test's own, whose
# /usr is an overlay over this machine's (the programs the maintainer scripts run) that takes every
# write. The machine's own /opt, /etc, users and systemd are never touched. No systemd runs in that
# root: its systemctl records what it is asked, so the test sees when the service would start.
#   package_test.sh <release build folder>
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: the package test runs dpkg in a private mount namespace and chroot: run it as root" >&2
  exit 1
fi
if [ "${VARDEX_PACKAGE_TEST_NS:-}" != 1 ]; then
  exec unshare --mount --propagation private env VARDEX_PACKAGE_TEST_NS=1 "$0" "$@"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
root=$work/root
cleanup() {
  umount "$root/dev/null" "$root/usr" 2>/dev/null || true
  [ -n "${VARDEX_PACKAGE_TEST_KEEP:-}" ] && echo "kept $work" >&2 && return
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check <what> <command...>
  local what=$1
  shift
  "$@" || fail "$what"
}

v1=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
v2=$v1+upgrade1
deb1=$("$here/build_deb.sh" "$build" "$work/out" "$v1")
deb2=$("$here/build_deb.sh" "$build" "$work/out" "$v2")
check "package name" [ "$(basename "$deb1")" = "vardex_${v1}_amd64.deb" ]

# lintian: no error; warnings are shown for the reader.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb1" >"$work/lintian" 2>&1 ||
  fail "lintian reports errors"
cat "$work/lintian"

# What the package holds and asks for.
dpkg-deb --contents "$deb1" >"$work/contents"
for path in opt/Vardex/vardex opt/Vardex/vardex-manager opt/Vardex/MnVardex opt/Vardex/kelvar \
  opt/Vardex/installer opt/Vardex/libVentra.so opt/Vardex/SQLMsg.txt \
  lib/systemd/system/VardexService.service etc/xdg/autostart/vardex-manager.desktop \
  usr/share/polkit-1/actions/org.vardex.installer.policy usr/share/doc/vardex/copyright; do
  grep -q " \./$path\$" "$work/contents" || fail "the package lacks /$path"
done
# Every entry belongs to root and lies in one of the package's places or is a folder above one.
places='opt/Vardex|lib/systemd/system|etc/xdg/autostart|usr/share/polkit-1/actions|usr/share/doc/vardex|usr/share/lintian/overrides'
above='etc|etc/xdg|lib|lib/systemd|opt|usr|usr/share|usr/share/polkit-1|usr/share/doc|usr/share/lintian'
outside=$(awk '{print $2 " " $6}' "$work/contents" |
  grep -Ev "^root/root \./(($places)(/.*)?|($above)/)?\$" || true)
[ -z "$outside" ] || fail "unexpected entries: $(head -5 <<<"$outside" | tr '\n' ' ')"
depends=$(dpkg-deb --field "$deb1" Depends)
for p in tdsodbc libodbc2 libsqlite3-0 libsystemd0 libqt6widgets6 libstdc++6 init-system-helpers; do
  grep -q "\(^\|, \)$p\b" <<<"$depends" || fail "Depends lacks $p: $depends"
done
! grep -q 'libasan\|libubsan' <<<"$depends" || fail "Depends names a sanitizer: $depends"
dpkg-deb --ctrl-tarfile "$deb1" | tar -xO ./conffiles >"$work/conffiles"
check "the autostart entry is a conffile" grep -qx /etc/xdg/autostart/vardex-manager.desktop "$work/conffiles"
dpkg-deb --fsys-tarfile "$deb1" | tar -xO ./lib/systemd/system/VardexService.service >"$work/unit"
for line in 'ExecStart="/opt/Vardex/vardex"' Type=notify User=vardex \
  'ReadWritePaths="/var/log/vardex/eventlog" "/var/lib/vardex/localdb"' \
  'Environment="VARDEX_REGISTRY=/etc/vardex/registry.ini" "VARDEX_EVENTLOG=/var/log/vardex/eventlog" "VARDEX_LOCALDB=/var/lib/vardex/localdb"'; do
  grep -qxF "$line" "$work/unit" || fail "the unit lacks $line"
done

# The machine's own places, compared at the end.
machine() {
  getent passwd vardex || true
  getent group vardex || true
  ls -A /opt
  ls -d /etc/vardex /var/lib/vardex /var/log/vardex /etc/systemd/system/VardexService.service \
    /etc/systemd/system/multi-user.target.wants/VardexService.service /lib/systemd/system/VardexService.service \
    /etc/xdg/autostart/vardex-manager.desktop /usr/share/polkit-1/actions/org.vardex.installer.policy 2>&1 || true
}
machine >"$work/machine-before"

# The throw-away root.
mkdir -p "$root"/{usr,etc,opt,dev,tmp,run,var/lib/dpkg/{info,updates,triggers},var/log,var/cache}
chmod 1777 "$root/tmp"
for d in bin sbin lib lib64; do ln -s "usr/$d" "$root/$d"; done
mkdir -p "$work/usr-upper" "$work/usr-work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/usr-upper,workdir=$work/usr-work" "$root/usr"
touch "$root/dev/null"
mount --bind /dev/null "$root/dev/null"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:*::\n' >"$root/etc/gshadow"
chmod 0640 "$root/etc/shadow" "$root/etc/gshadow"
printf 'passwd: files\ngroup: files\nshadow: files\n' >"$root/etc/nsswitch.conf"
cp /etc/login.defs "$root/etc/login.defs"
# The alternatives name the machine's awk and the like, which the root's /usr holds.
cp -a /etc/alternatives "$root/etc/"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The root's systemd "runs" for the maintainer scripts: its systemctl records every call, pretends
# the calls that need a running systemd, and leaves the rest (enable, preset, is-enabled, which
# work on the root's files) to the real systemctl.
mkdir -p "$root/run/systemd/system"
mv "$root/usr/bin/systemctl" "$root/usr/bin/systemctl.real"
cat >"$root/usr/bin/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >>/tmp/systemctl.log
case " $* " in
  *" daemon-reload "* | *" start "* | *" stop "* | *" restart "* | *" is-active "*) exit 0 ;;
esac
exec /usr/bin/systemctl.real "$@"
STUB
chmod 0755 "$root/usr/bin/systemctl"
# A machine may forbid service starts by policy (a container's policy-rc.d): the root does not.
rm -f "$root/usr/sbin/policy-rc.d"
# The root's packages are only what the test puts there: dependencies are the machine's.
dpkg_root() { dpkg --root="$root" --force-depends --force-unsafe-io "$@"; }
status() { dpkg-query --root="$root" -W -f='${Status} ${Version}' vardex 2>/dev/null || true; }
calls() { cat "$root/tmp/systemctl.log" 2>/dev/null || true; }
settings=$root/etc/vardex/registry.ini

# A wizard's installation in the default folder: the package refuses it and leaves it as it was.
mkdir -p "$root/opt/Vardex"
printf 'vardex\n' >"$root/opt/Vardex/InstalledFiles.txt"
printf 'wizard' >"$root/opt/Vardex/vardex"
if dpkg_root -i "$deb1" >"$work/out.log" 2>&1; then fail "installed over the wizard's installation"; fi
check "the refusal names the wizard" grep -q "installation wizard has installed Vardex in /opt/Vardex" "$work/out.log"
check "the wizard's files stay" [ "$(cat "$root/opt/Vardex/vardex")" = wizard ]
[[ "$(status)" != *" installed "* ]] || fail "installed after the refusal: $(status)"
rm -rf "$root/opt/Vardex"
dpkg_root --purge vardex >/dev/null 2>&1 || true

# Install: user, folders, settings with the installation's folder, the service enabled, not started.
dpkg_root -i "$deb1" >"$work/out.log" 2>&1 || { cat "$work/out.log"; fail "install"; }
check "installed" [ "$(status)" = "install ok installed $v1" ]
uid=$(awk -F: '$1 == "vardex" {print $3 ":" $4 ":" $7}' "$root/etc/passwd")
[[ "$uid" == *:*:/usr/sbin/nologin ]] || fail "no system user vardex in the root: $uid"
uid=${uid%%:*}
check "the user is a system user" [ "$uid" -lt 1000 ]
for f in /var/log/vardex/eventlog /var/lib/vardex/localdb; do
  check "$f belongs to the service" [ "$(stat -c %u "$root$f")" = "$uid" ]
done
check "the settings lock" [ -f "$root/etc/vardex/registry.ini.lock" ]
check "InstallPath stored" grep -qxF 'InstallPath=/opt/Vardex/' "$settings"
check "enabled" [ "$(readlink "$root/etc/systemd/system/multi-user.target.wants/VardexService.service")" = \
  /lib/systemd/system/VardexService.service ]
check "the wizard's package look-up finds it" \
  [ "$(dpkg-query --root="$root" -S /opt/Vardex/vardex)" = "vardex: /opt/Vardex/vardex" ]
! calls | grep -Eq '(^| )(start|restart)( |$)' || fail "started without connection settings: $(calls)"
dpkg_root --configure -a >/dev/null

# Connection settings and data, then the upgrade: both kept, the service restarted.
printf '\n[Software\\Norvik\\Vardex\\Pripojeni]\nServer=(localdb)\n' >>"$settings"
printf 'booked' >"$root/var/lib/vardex/localdb/Vardex.db"
: >"$root/tmp/systemctl.log"
dpkg_root -i "$deb2" >"$work/out.log" 2>&1 || { cat "$work/out.log"; fail "upgrade"; }
check "upgraded" [ "$(status)" = "install ok installed $v2" ]
calls | grep -Eq '(^| )restart VardexService.service' || fail "not restarted after the upgrade: $(calls)"
check "settings kept by the upgrade" grep -qxF 'Server=(localdb)' "$settings"
check "InstallPath kept by the upgrade" grep -qxF 'InstallPath=/opt/Vardex/' "$settings"
check "data kept by the upgrade" [ "$(cat "$root/var/lib/vardex/localdb/Vardex.db")" = booked ]
check "one user" [ "$(grep -c '^vardex:' "$root/etc/passwd")" = 1 ]

# Remove: programs and unit go; settings (without the installation's folder) and data stay.
: >"$root/tmp/systemctl.log"
dpkg_root --remove vardex >"$work/out.log" 2>&1 || { cat "$work/out.log"; fail "remove"; }
check "removed" [ "$(status)" = "deinstall ok config-files $v2" ]
calls | grep -Eq '(^| )stop VardexService.service' || fail "not stopped by the removal: $(calls)"
check "programs gone" [ ! -e "$root/opt/Vardex" ]
check "unit gone" [ ! -e "$root/lib/systemd/system/VardexService.service" ]
check "settings kept by the removal" grep -qxF 'Server=(localdb)' "$settings"
! grep -q 'InstallPath' "$settings" || fail "the removal left InstallPath"
check "data kept by the removal" [ "$(cat "$root/var/lib/vardex/localdb/Vardex.db")" = booked ]

# Purge: settings, data and the enablement go; the system user stays, as Debian keeps them.
dpkg_root --purge vardex >"$work/out.log" 2>&1 || { cat "$work/out.log"; fail "purge"; }
[[ "$(status)" != *config-files* && "$(status)" != *" installed "* ]] || fail "left: $(status)"
for f in /etc/vardex /var/lib/vardex /var/log/vardex /etc/xdg/autostart/vardex-manager.desktop \
  /etc/systemd/system/multi-user.target.wants/VardexService.service; do
  check "$f gone after the purge" [ ! -e "$root$f" ] && [ ! -L "$root$f" ]
done

machine | diff "$work/machine-before" - >&2 || fail "the machine's own files changed"

[ "$failures" = 0 ] && echo "package OK: $(basename "$deb1"), $(basename "$deb2")"
exit $((failures > 0))
