#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each for FUZZ_SECONDS seconds (60 unless
# set) on a corpus kept in build/fuzz/corpus, seeded by kt_make_fuzz_corpus. A crash leaves its
# input in build/fuzz/artifacts and makes the script fail. Prints one result line per target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
out=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
"$out/tests/fuzz/kt_make_fuzz_corpus" "$out/seeds"

status=0
results=()
for target in extract json; do
    corpus=$out/corpus/$target
    artifacts=$out/artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    log=$(mktemp)
    if "$out/tests/fuzz/kt_${target}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts" "$corpus" "$out/seeds/$target" >"$log" 2>&1; then
        done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1 || true)
        cov_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | tr -s ' \t' ' ' || true)
        results+=("fuzz $target: passed; ${done_line:-no summary}; ${cov_line:-}")
    else
        status=1
        tail -n 40 "$log" >&2
        results+=("fuzz $target: FAILED, input kept in $artifacts")
    fi
    rm -f "$log"
done
printf '%s\n' "${results[@]}"
exit "$status"
