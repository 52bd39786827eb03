#!/usr/bin/env bash
# Installs what Kestrix needs from Debian's packages, and only what is missing. Quiet unless
# something goes wrong.
#   bash scripts/deps.sh            what building and running the program needs
#   bash scripts/deps.sh install    and what `cmake --install` and the Debian package need
#                                   (the icons drawn from the SVG, the package tools)
#   bash scripts/deps.sh test       and what the tests and the checks of scripts/test.sh need
# KESTRIX_WITH_GUI_TOOLS=1 adds Xvfb, for running the window on a virtual display.
set -euo pipefail

run=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev libgmime-3.0-dev
     libsqlite3-dev libqt6svg6 qtkeychain-qt6-dev)
install=(librsvg2-bin dpkg-dev file)
# GoogleTest; clang and its format and lint tools; the validators of the install test; Dovecot,
# whose doveadm reads a tree after a run and whose IMAP server the IMAP tests talk to; Python for
# the benchmark corpus; lintian for the Debian package; zsh and fish to check their completions;
# ccache, so that a second clone or a rebuilt tree compiles only what changed.
test=(libgtest-dev clang clang-format clang-tidy sqlite3 desktop-file-utils appstream man-db
      dovecot-core dovecot-imapd python3 lintian zsh fish ccache)

packages=("${run[@]}")
case "${1:-}" in
  "") ;;
  install) packages+=("${install[@]}") ;;
  test) packages+=("${install[@]}" "${test[@]}") ;;
  *)
    echo "usage: bash scripts/deps.sh [install | test]" >&2
    exit 2
    ;;
esac
[ "${KESTRIX_WITH_GUI_TOOLS:-0}" = 1 ] && packages+=(xvfb)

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
