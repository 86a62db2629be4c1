#!/usr/bin/env bash
# Runs a command with the native Velquor test service beside it:
#   with-test-service.sh [--wine] SERVICE COMMAND [ARGS...]
# Starts SERVICE (tools/velquor-test-service) with its certificate-fault listeners, exports its
# addresses as KT_TEST_SERVICE_BASE, KT_TEST_SERVICE_SELF_SIGNED, KT_TEST_SERVICE_WRONG_HOST and
# KT_TEST_SERVICE_EXPIRED, and its CA file as KT_TEST_SERVICE_CA (with --wine as the Z: path a
# Windows program under Wine sees), runs COMMAND, stops the service and exits with COMMAND's status. The
# service's request log is shown when COMMAND fails.
set -uo pipefail

wine=0
if [ "${1:-}" = --wine ]; then
    wine=1
    shift
fi
if [ $# -lt 2 ]; then
    echo "usage: with-test-service.sh [--wine] SERVICE COMMAND [ARGS...]" >&2
    exit 2
fi
service=$1
shift
if [ ! -x "$service" ]; then
    echo "with-test-service.sh: $service is missing; build the native preset first" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-test-service.XXXXXX")
service_pid=
cleanup() {
    # Closing the service's stdin stops it; a signal is the fallback.
    exec 3>&- 2>/dev/null
    if [ -n "$service_pid" ]; then
        for _ in $(seq 50); do
            kill -0 "$service_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The service reads its stdin from this pipe and ends when the script (and so the pipe) ends.
exec 3> >(exec "$service" --cert-faults >"$work/lines" 2>"$work/log")
service_pid=$!

for _ in $(seq 300); do
    grep -qx ready "$work/lines" 2>/dev/null && break
    sleep 0.1
done
if ! grep -qx ready "$work/lines" 2>/dev/null; then
    echo "with-test-service.sh: the service did not start" >&2
    cat "$work/log" >&2
    exit 1
fi

value() { sed -n "s/^$1=//p" "$work/lines"; }
ca=$(value ca)
if [ $wine = 1 ]; then
    ca="Z:$ca"  # Wine maps the Linux root to drive Z:
    # curl's Schannel backend checks a CA file's certificates against DNS names only, never
    # against an IP address; the service's certificate names localhost too.
    value() { sed -n "s/^$1=//p" "$work/lines" | sed 's|^https://127\.0\.0\.1:|https://localhost:|'; }
fi
export KT_TEST_SERVICE_BASE KT_TEST_SERVICE_CA KT_TEST_SERVICE_SELF_SIGNED KT_TEST_SERVICE_WRONG_HOST \
    KT_TEST_SERVICE_EXPIRED
KT_TEST_SERVICE_BASE=$(value base)
KT_TEST_SERVICE_CA=$ca
KT_TEST_SERVICE_SELF_SIGNED=$(value self-signed)
KT_TEST_SERVICE_WRONG_HOST=$(value wrong-host)
KT_TEST_SERVICE_EXPIRED=$(value expired)

"$@"
status=$?
if [ $status -ne 0 ]; then
    echo "--- test service log" >&2
    cat "$work/log" >&2
fi
exit $status
