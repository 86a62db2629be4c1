#!/usr/bin/env bash
# ktsync end to end against the Velquor test service, which scripts/with-test-service.sh has
# started (KT_TEST_SERVICE_BASE, KT_TEST_SERVICE_CA):
#   ktsync_test.sh [--wine] KTSYNC [WRAPPER-ARGS...]
# With --wine the program is a Windows build run through the given wrapper, and the mods folder
# is handed over as the Z: path Wine shows for the host's root.
set -uo pipefail

wine=0
if [ "${1:-}" = --wine ]; then
    wine=1
    shift
fi
if [ $# -lt 1 ] || [ -z "${KT_TEST_SERVICE_BASE:-}" ]; then
    echo "usage: ktsync_test.sh [--wine] KTSYNC... (under with-test-service.sh)" >&2
    exit 2
fi
ktsync=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-ktsync.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/local"
mods="$work/local/mods"
typed_mods=$mods
[ $wine = 1 ] && typed_mods="Z:$mods"

# The native program trusts the test CA through OpenSSL's standard variable; Schannel under Wine
# is not told about it.
export SSL_CERT_FILE="${KT_TEST_SERVICE_CA}"
export KT_API_KEY=7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de

# shellcheck source=../../scripts/checks.sh
source "$(dirname "$0")/../../scripts/checks.sh"

# run NAME ARGS...: output in $work/NAME.out (without Windows line ends), status in $status.
run() {
    local name=$1
    shift
    "${ktsync[@]}" "$@" >"$work/$name.raw" 2>"$work/$name.err" </dev/null
    status=$?
    tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
    echo "--- ktsync $* (exit $status)"
    cat "$work/$name.out" "$work/$name.err"
}

run catalog -s "$KT_TEST_SERVICE_BASE" catalog
check "catalog exits 0" test "$status" = 0
check "catalog ends with its count" grep -qx 'Katalog: [0-9]* Mods' "$work/catalog.out"

run first -s "$KT_TEST_SERVICE_BASE" sync -m "$typed_mods"
check "first sync exits 0" test "$status" = 0
installed=$(grep -c '^Installiert: ' "$work/first.out")
subscribed=$(sed -n 's/^Abonnements: //p' "$work/first.out")
check "first sync installs every subscription" test "$installed" = "$subscribed" -a "$installed" -gt 0
check "first sync closes" grep -qx 'Synchronisierung abgeschlossen. Mods in TF3 aktivieren.' "$work/first.out"
check "mods are in the mods folder" test "$(find "$mods" -mindepth 1 -maxdepth 1 -type d | wc -l)" = "$installed"
check "the list is in the state folder" test -f "$work/local/.kt-velquor/installed.json"

run second -s "$KT_TEST_SERVICE_BASE" sync -m "$typed_mods"
check "second sync exits 0" test "$status" = 0
check "second sync finds every mod up to date" \
    test "$(grep -c '^Aktuell: ' "$work/second.out")" = "$installed"
check "second sync installs nothing" test "$(grep -c '^Lade ' "$work/second.out")" = 0

KT_API_KEY=not-a-key run badkey -s "$KT_TEST_SERVICE_BASE" catalog
check "a malformed key exits 2" test "$status" = 2
check "a malformed key is named" grep -q 'API-Schlüssel' "$work/badkey.err"

KT_API_KEY=0000000000000000000000000000000000000000000000000000000000000000 \
    run wrongkey -s "$KT_TEST_SERVICE_BASE" catalog
check "a refused key exits 1" test "$status" = 1
check "a refused key says FEHLER" grep -q '^FEHLER: ' "$work/wrongkey.out"

run unreachable -s "https://127.0.0.1:1/" sync -m "$typed_mods"
check "an unreachable service exits 1" test "$status" = 1
check "an unreachable service says FEHLER" grep -q '^FEHLER: ' "$work/unreachable.out"

exit $((failures > 0))
