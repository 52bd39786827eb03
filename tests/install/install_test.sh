#!/usr/bin/env bash
# Installs a build into a temporary user prefix (a ~/.local) and checks what lands there: the file
# list, the desktop entry and the metainfo by their validators, the icon sizes, the systemd units
# by systemd-analyze where it runs and where systemd looks for them, the shell completions by
# their shells, the man page by man's warnings, the program run from the prefix, and the
# uninstall step of the README. Then builds the Debian package and checks that it holds the same
# files under /usr, names its dependencies and recommendations, and carries its copyright and
# changelog.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

sizes="16 22 24 32 48 64 128 256"
# The files of any prefix but /usr; the package's differ in the two folders of units and zsh.
expected="bin/kestrix
share/systemd/user/kestrix-file.service
share/systemd/user/kestrix-file.timer
share/applications/org.kestrix.Kestrix.desktop
share/bash-completion/completions/kestrix
share/doc/kestrix/LICENSE
share/doc/kestrix/changelog.gz
share/doc/kestrix/copyright
share/fish/vendor_completions.d/kestrix.fish
$(for size in $sizes; do echo "share/icons/hicolor/${size}x${size}/apps/kestrix.png"; done)
share/icons/hicolor/scalable/apps/kestrix.svg
share/kestrix/help.html
share/man/man1/kestrix.1.gz
share/metainfo/org.kestrix.Kestrix.metainfo.xml
share/zsh/site-functions/_kestrix"
packaged=$(echo "$expected" | sed 's|^share/systemd/user/|lib/systemd/user/|; s|^share/zsh/site-functions/|share/zsh/vendor-completions/|')

# A user's own prefix, as the README installs it.
home=$tmp/home
prefix=$home/.local
cmake --install "$build" --prefix "$prefix" >/dev/null
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
diff -u <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") || fail "installed files differ from the list"

desktop-file-validate "$prefix/share/applications/org.kestrix.Kestrix.desktop" || fail "desktop entry"
# Valid, and without a single note (the pedantic ones aside).
appstreamcli validate --no-net "$prefix/share/metainfo/org.kestrix.Kestrix.metainfo.xml" >"$tmp/as.log" 2>&1 \
  || { cat "$tmp/as.log"; fail "metainfo"; }
! grep -Eq '^[EWI]: ' "$tmp/as.log" || { cat "$tmp/as.log"; fail "metainfo notes"; }
for size in $sizes; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/kestrix.png" | grep -q "PNG image data, $size x $size" \
    || fail "icon at $size pixels"
done

# Each shell reads its completion, and finds it where the user's prefix put it.
help=$("$prefix/bin/kestrix" --help) || fail "the installed program does not run"
commands=$(echo "$help" | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "no commands in the help"
offered=$(bash -c 'source "$1"; COMP_WORDS=(kestrix ""); COMP_CWORD=1; _kestrix; printf "%s\n" "${COMPREPLY[@]}"' \
  bash "$prefix/share/bash-completion/completions/kestrix") || fail "the bash completion"
fileOptions=$(bash -c 'source "$1"; COMP_WORDS=(kestrix file --); COMP_CWORD=2; _kestrix; printf "%s\n" "${COMPREPLY[@]}"' \
  bash "$prefix/share/bash-completion/completions/kestrix")
for command in $commands; do
  grep -qx -- "$command" <<<"$offered" || fail "bash completion does not offer $command"
  grep -q -- "-a $command " "$prefix/share/fish/vendor_completions.d/kestrix.fish" || fail "fish completion lacks $command"
  grep -q -- "'$command:" "$prefix/share/zsh/site-functions/_kestrix" || fail "zsh completion lacks $command"
done
for option in $("$prefix/bin/kestrix" file --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qx -- "$option" <<<"$fileOptions" || fail "bash completion of file does not offer $option"
done
if command -v zsh >/dev/null; then
  zsh -n "$prefix/share/zsh/site-functions/_kestrix" || fail "zsh completion"
fi
if command -v fish >/dev/null; then
  # fish loads a command's completion when the command is on the PATH.
  fished=$(PATH=$prefix/bin:$PATH XDG_DATA_HOME=$prefix/share XDG_CONFIG_HOME=$home/.config HOME=$home \
    fish -c 'complete -C "kestrix "') \
    || fail "fish completion"
  for command in $commands; do
    grep -q "^$command"$'\t' <<<"$fished" || fail "fish does not complete $command from the user's prefix"
  done
fi

units=$prefix/share/systemd/user
# systemd looks for a user's units in $XDG_DATA_HOME/systemd/user.
if command -v systemd-analyze >/dev/null; then
  XDG_DATA_HOME=$prefix/share HOME=$home systemd-analyze --user unit-paths 2>/dev/null | grep -qx "$units" \
    || fail "systemd does not look for user units in $units"
fi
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
for command in $commands; do
  grep -Eq "^\.B kestrix $command( |$)" <<<"$page" || fail "the man page's synopsis lacks $command"
  grep -Eq "^\.BI? \"?$command( |\"|$)" <<<"$page" || fail "the man page does not describe $command"
done
options=$(echo "$help" | grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
for option in $options; do
  grep -Eq -- "^\.(B|BI|BR) (.*[ \"])?$option([ \"]|$)" <<<"$page" || fail "the man page does not describe $option"
done

# The README's uninstall step removes every file the install wrote.
[ -f "$build/install_manifest.txt" ] || fail "cmake --install wrote no install_manifest.txt"
xargs -d '\n' rm -f <"$build/install_manifest.txt"
[ -z "$(find "$prefix" ! -type d)" ] || fail "left after the uninstall step: $(find "$prefix" ! -type d)"

# The Debian package: the same files under /usr, the service naming /usr/bin/kestrix.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1) \
  || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/package/kestrix_*.deb)
contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | LC_ALL=C sort)
diff -u <(echo "$packaged" | LC_ALL=C sort) <(echo "$contents") || fail "the package's files differ from the list"
dpkg-deb -x "$deb" "$tmp/unpacked"
grep -qx "ExecStart=/usr/bin/kestrix file --inbox --sent" "$tmp/unpacked/usr/lib/systemd/user/kestrix-file.service" \
  || fail "the packaged service does not run /usr/bin/kestrix"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libgmime-3.0 libsqlite3 libqt6svg6; do
  [[ $depends == *"$lib"* ]] || fail "the package does not depend on $lib: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *xdg-utils* ]] || fail "the package does not recommend xdg-utils"
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "the maintainer has no address"
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$tmp/unpacked/usr/share/doc/kestrix/copyright" || fail "the copyright file is not machine-readable"
version=$(dpkg-deb -f "$deb" Version)
gzip -dc "$tmp/unpacked/usr/share/doc/kestrix/changelog.gz" | head -1 | grep -q "^kestrix ($version) " \
  || fail "the changelog does not begin with version $version"
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')" ] \
  || fail "the package has maintainer scripts"
echo "installed and packaged: $(echo "$expected" | wc -l) files"
