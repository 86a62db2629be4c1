#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh, throw-away prefix, headless.
# Used as the cross-compiling emulator of the Windows build, so every test program gets a clean
# Windows user profile. Extra environment for the program passes through unchanged.
set -uo pipefail

if [ $# -lt 1 ]; then
    echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

# Debian keeps wine64 and wineserver out of PATH.
export PATH="$PATH:/usr/lib/wine"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kt-wine.XXXXXX")
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
}
trap cleanup EXIT

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || true)
if [ -z "$wine" ]; then
    echo "wine-run.sh: wine64 is not installed" >&2
    exit 127
fi

# Prepare the prefix first so its start-up chatter stays out of the program's output.
"$wine" wineboot --init >/dev/null 2>&1
# KT_WINE_DESKTOP=WIDTHxHEIGHT runs the program on a Wine virtual desktop of that size, where Wine
# draws the window frames itself (a bare X server without a window manager draws none).
if [ -n "${KT_WINE_DESKTOP:-}" ]; then
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$KT_WINE_DESKTOP" /f >/dev/null 2>&1
fi
WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true

if [ -n "${DISPLAY:-}" ]; then
    "$wine" "$@"
else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"
fi
status=$?
exit $status
