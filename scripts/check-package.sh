#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine as a lab would: installs it with
# apt-get, checks what it installed, lets an unprivileged user (nobody, with a fresh home)
# download the emulated meter into their own database while root downloads into its own at
# the same time, makes that user's report and data export, and removes the package again.
# It installs into the machine, so it needs root; ./test runs it on CI.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-package.sh installs a package: run it as root." >&2; exit 1; }

step() { echo "== package: $*"; }
fail() { echo "PACKAGE CHECK FAILED: $*" >&2; exit 1; }

step "building"
deb=$(scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "no package was made"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Version\|Architecture\):/  \1:/p'

step "installing $deb"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "./$deb" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"; apt-get purge -y -q arvex-ph >/dev/null 2>&1 || true' EXIT

step "installed files"
for f in /usr/bin/arvex-ph /usr/bin/arvex-ph-cli /usr/lib/arvex-ph/firebird/firebird.conf \
         /usr/lib/arvex-ph/ARVEXBASE-empty.fb /usr/lib/arvex-ph/ArvexPHrep_enT.fr3 /usr/lib/arvex-ph/pl.lng \
         /usr/lib/udev/rules.d/70-arvex-ftdi.rules \
         /usr/share/icons/hicolor/scalable/apps/tech.arvex.ArvexPH.svg \
         /usr/share/man/man1/arvex-ph.1.gz /usr/share/man/man1/arvex-ph-cli.1.gz; do
  [ -e "$f" ] || fail "$f is missing"
done
[ ! -e /usr/lib/arvex-ph/ARVEXBASE.fb ] || fail "the installed program folder holds a database"
grep -q 'ATTRS{serial}=="PP\*"' /usr/lib/udev/rules.d/70-arvex-ftdi.rules || fail "the udev rule is not limited to the meter"
desktop-file-validate /usr/share/applications/tech.arvex.ArvexPH.desktop
appstreamcli validate --no-net /usr/share/metainfo/tech.arvex.ArvexPH.metainfo.xml
[ "$(arvex-ph --version)" = "arvex-ph $(dpkg-query -W -f='${Version}' arvex-ph)" ] || fail "arvex-ph --version"
env -u DISPLAY -u WAYLAND_DISPLAY arvex-ph --help | grep -q -- '--database FILE' || fail "arvex-ph --help"
arvex-ph-cli --version >/dev/null

step "two users at once: nobody and root, each in a fresh home"
user_home="$work/nobody" root_home="$work/root"
mkdir -p "$user_home" "$root_home"
chmod 755 "$work"
chown nobody: "$user_home"
as_user() { runuser -u nobody -- env -i HOME="$user_home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
as_root() { env -i HOME="$root_home" PATH=/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 "$@"; }
as_user arvex-ph-cli --verbose download --emulate-meter > "$work/user.out" 2>&1 &
user_pid=$!
as_root arvex-ph-cli --verbose download --emulate-meter > "$work/root.out" 2>&1 || { cat "$work/root.out"; fail "root's download"; }
wait "$user_pid" || { cat "$work/user.out"; fail "nobody's download"; }
own="$user_home/.local/share/arvex-ph/ARVEXBASE.fb"
head -n 1 "$work/user.out"
grep -q "^Database: $own (this user's own database)" "$work/user.out" || fail "nobody's database is not their own"
grep -q "^Database: $root_home/.local/share/arvex-ph/ARVEXBASE.fb" "$work/root.out" || fail "root's database"
[ "$(stat -c %U "$own")" = nobody ] || fail "nobody's database belongs to $(stat -c %U "$own")"
tail -n 1 "$work/user.out"

step "nobody's report and export (objects marked with isql-fb beside the program's engine)"
echo "update OBIEKTY set REZI2 = 1; commit; quit;" | as_user env FIREBIRD=/usr/lib/arvex-ph/firebird \
  FIREBIRD_LOCK="$user_home/.cache/arvex-ph/firebird" isql-fb -q -user sysdba -password x "$own" >/dev/null
as_user arvex-ph-cli report --pdf "$user_home/report.pdf"
as_user arvex-ph-cli export "$user_home/data.ods"
pdfinfo "$user_home/report.pdf" | grep -q '^Pages:' || fail "the report is no PDF"
[ -s "$user_home/data.ods" ] || fail "no data export"

step "removing"
apt-get purge -y -q arvex-ph >/dev/null
[ ! -e /usr/bin/arvex-ph ] && [ ! -e /usr/lib/arvex-ph ] || fail "the package left files behind"
[ -f "$own" ] || fail "removing the package took the user's database"
echo "== package: all checks passed"
