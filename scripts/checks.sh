# Sourced by the shell test scripts: `check DESCRIPTION CONDITION...` runs the condition, prints
# "ok: " or "FAILED: " with the description, and counts failures in $failures.
failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}
