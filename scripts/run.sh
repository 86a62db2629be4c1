#!/usr/bin/env bash
# make run: KestruneModManager.exe under Wine, in a fresh prefix, against the local Velquor test
# service and its demo catalog. The prefix's settings point at the service (address, the demo
# key protected with DPAPI, a mods folder inside the prefix).
#
# With a display (DISPLAY set) the window opens for you and the demo ends when you close it.
# Without one it runs under Xvfb, refreshes the catalog and performs one sync through the
# window, prints the status log, the installed mod folders and the screenshot's path, and exits
# 0 when the sync completed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/setup-host.sh >&2
KT_WINDEPS_PREFIX=$(scripts/windows-deps.sh | tail -n 1)
export KT_WINDEPS_PREFIX

echo "=== build" >&2
{
    cmake --preset native >/dev/null
    cmake --build build/native -j "$jobs" --target velquor-test-service
    cmake --preset windows >/dev/null
    cmake --build build/windows -j "$jobs" --target KestruneModManager kt_demo
} >&2

service=build/native/tools/velquor-test-service/velquor-test-service
program=$PWD/build/windows/main_windows/KestruneModManager.exe
demo=$PWD/build/windows/tests/kt_demo.exe
mkdir -p build/run
screenshot=$PWD/build/run/screenshot.png
rm -f "$screenshot"

# The test service's own test key; it opens nothing but this local demo.
export KT_API_KEY=7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de

if [ -n "${DISPLAY:-}" ]; then
    mode=(--interactive "$program")
    echo "=== the window opens on $DISPLAY; close it to end the demo" >&2
else
    mode=(--drive "$program" "$screenshot")
    # A virtual desktop, so the screenshot shows the window's frame and title too.
    export KT_WINE_DESKTOP=840x900
    echo "=== no display: one sync through the window under Xvfb" >&2
fi

# with-test-service.sh hands the service's address over as KT_TEST_SERVICE_BASE.
status=0
# shellcheck disable=SC2016
scripts/with-test-service.sh --wine "$service" \
    bash -c 'KT_DEMO_BASE=$KT_TEST_SERVICE_BASE exec "$@"' run-demo scripts/wine-run.sh "$demo" "${mode[@]}" ||
    status=$?
[ -f "$screenshot" ] && echo "screenshot: $screenshot"
if [ $status = 0 ]; then echo "make run: done"; else echo "make run: FAILED ($status)"; fi
exit $status
