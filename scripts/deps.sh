#!/usr/bin/env bash
# Installs what Kestrix needs to build, run and test, from Debian's packages, and only what
# is missing. Quiet unless something goes wrong.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev libgmime-3.0-dev
          libsqlite3-dev sqlite3 libgtest-dev libqt6svg6
          clang clang-format clang-tidy
          librsvg2-bin desktop-file-utils appstream dpkg-dev file man-db)
[ "${KESTRIX_WITH_GUI_TOOLS:-0}" = 1 ] && packages+=(xvfb)
# Dovecot, for the test that lets doveadm read a tree after a run (skipped without it).
[ "${KESTRIX_WITH_DOVECOT:-0}" = 1 ] && packages+=(dovecot-core)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "Could not install: ${missing[*]}" >&2
  exit 1
fi
rm -f "$log"
