#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what lands there: the file list, the desktop
# entry and the metainfo by their validators, the systemd units by systemd-analyze where it runs,
# the man page by man's warnings, the program run from the prefix. Then builds the Debian package
# and checks that it holds the same files under /usr and names its dependencies.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expected="bin/kestrix
lib/systemd/user/kestrix-file.service
lib/systemd/user/kestrix-file.timer
share/applications/org.kestrix.Kestrix.desktop
share/doc/kestrix/LICENSE
share/icons/hicolor/256x256/apps/kestrix.png
share/icons/hicolor/48x48/apps/kestrix.png
share/icons/hicolor/scalable/apps/kestrix.svg
share/kestrix/help.html
share/man/man1/kestrix.1.gz
share/metainfo/org.kestrix.Kestrix.metainfo.xml"

prefix=$tmp/any/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
diff -u <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") || fail "installed files differ from the list"

desktop-file-validate "$prefix/share/applications/org.kestrix.Kestrix.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/org.kestrix.Kestrix.metainfo.xml" >"$tmp/as.log" 2>&1 \
  || { cat "$tmp/as.log"; fail "metainfo"; }
for size in 48 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/kestrix.png" | grep -q "PNG image data, $size x $size" \
    || fail "icon at $size pixels"
done
units=$prefix/lib/systemd/user
grep -qx "ExecStart=$prefix/bin/kestrix file --inbox --sent" "$units/kestrix-file.service" \
  || fail "the service does not run the installed program"
grep -qx "Persistent=true" "$units/kestrix-file.timer" || fail "the timer is not persistent"
grep -qx "OnCalendar=\*:0/15" "$units/kestrix-file.timer" || fail "the timer does not run every 15 minutes"
# systemd-analyze needs a systemd to load units; where it cannot verify a plain unit, say so and go on.
probe=$tmp/probe.service
printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$probe"
if command -v systemd-analyze >/dev/null && systemd-analyze verify "$probe" >/dev/null 2>&1; then
  # The units name the man page, which man finds in the prefix.
  MANPATH=$prefix/share/man systemd-analyze verify "$units/kestrix-file.service" "$units/kestrix-file.timer" \
    || fail "systemd units"
else
  echo "systemd-analyze cannot verify units here: the units were checked by their lines only"
fi

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/kestrix.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
# The man page describes every command and option the program's help names.
page=$(gzip -dc "$prefix/share/man/man1/kestrix.1.gz" | sed 's/\\-/-/g; s/\\%//g')
help=$("$prefix/bin/kestrix" --help && "$prefix/bin/kestrix" file --help) || fail "the installed program does not run"
commands=$(echo "$help" | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "no commands in the help"
for command in $commands; do
  grep -Eq "^\.B kestrix $command( |$)" <<<"$page" || fail "the man page's synopsis lacks $command"
  grep -Eq "^\.BI? \"?$command( |\"|$)" <<<"$page" || fail "the man page does not describe $command"
done
options=$(echo "$help" | grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
for option in $options; do
  grep -Eq -- "^\.(B|BI|BR) (.*[ \"])?$option([ \"]|$)" <<<"$page" || fail "the man page does not describe $option"
done

# The Debian package: the same files under /usr, the service naming /usr/bin/kestrix.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1) \
  || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/package/kestrix_*.deb)
contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | LC_ALL=C sort)
diff -u <(echo "$expected" | LC_ALL=C sort) <(echo "$contents") || fail "the package's files differ from the list"
dpkg-deb -x "$deb" "$tmp/unpacked"
grep -qx "ExecStart=/usr/bin/kestrix file --inbox --sent" "$tmp/unpacked/usr/lib/systemd/user/kestrix-file.service" \
  || fail "the packaged service does not run /usr/bin/kestrix"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libgmime-3.0 libsqlite3 libqt6svg6; do
  [[ $depends == *"$lib"* ]] || fail "the package does not depend on $lib: $depends"
done
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')" ] \
  || fail "the package has maintainer scripts"
echo "installed and packaged: $(echo "$expected" | wc -l) files"
