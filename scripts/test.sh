#!/usr/bin/env bash
# Builds the native, sanitizer and Windows configurations and runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/setup-host.sh
KT_WINDEPS_PREFIX=$(scripts/windows-deps.sh | tail -n 1)
export KT_WINDEPS_PREFIX

summary=()
total_passed=0
total_failed=0
run_suite() {
    local preset=$1
    echo "=== $preset: configure and build" >&2
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== $preset: tests" >&2
    local log
    log=$(mktemp)
    local ok=1
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || ok=0
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    rm -f "$log"
    if [ -z "$line" ]; then
        summary+=("$preset: FAILED (no test summary)")
        total_failed=$((total_failed + 1))
        return
    fi
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    total_passed=$((total_passed + total - failed))
    total_failed=$((total_failed + failed))
    [ "$ok" = 1 ] || [ "$failed" != 0 ] || total_failed=$((total_failed + 1))
    summary+=("$preset: $line")
}

run_suite native
run_suite asan
run_suite windows

echo "=== fuzz: build and smoke run" >&2
fuzz_log=$(mktemp)
if FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-20} scripts/fuzz.sh | tee "$fuzz_log"; then
    fuzz_ok=1
else
    fuzz_ok=0
    total_failed=$((total_failed + 1))
fi
mapfile -t fuzz_lines < <(grep -E '^fuzz ' "$fuzz_log" || true)
rm -f "$fuzz_log"
[ "${#fuzz_lines[@]}" -gt 0 ] || fuzz_lines=("fuzz: FAILED (no result)")
summary+=("${fuzz_lines[@]}")

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
