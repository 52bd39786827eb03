#!/usr/bin/env bash
# Builds Kestrix and runs it. Arguments are passed to the program (see README.md).
# With no arguments and no mail configured (no KESTRIX_MAIL_ROOT, no MailStore/Root setting, none
# of ~/Mail, ~/.mail, ~/Maildir), it writes the demo sample into a fresh folder under /tmp and
# files it: in the window when there is a display, with the headless command when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_TESTS=OFF >/dev/null
fi
cmake --build "$build" >/dev/null
bin="$PWD/$build/kestrix"

if [ $# -eq 0 ] && ! "$bin" mail-root >/dev/null 2>&1; then
  demo=$(mktemp -d /tmp/kestrix-demo.XXXXXX)
  "$bin" demo "$demo"
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No mail is configured and there is no display: filing the demo sample in $demo"
    echo "with the headless command (kestrix file --inbox --sent --list)."
    echo
    exec "$bin" file --inbox --sent --list --home "$demo/home" --mail-root "$demo/mail"
  fi
  echo "No mail is configured: opening Kestrix on the demo sample in $demo."
  KESTRIX_HOME="$demo/home" KESTRIX_MAIL_ROOT="$demo/mail" exec "$bin"
fi
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open the window on. To file from the command line, run:"
  echo "  $bin file [--inbox] [--sent] [--list]"
  exit 1
fi
exec "$bin" "$@"
