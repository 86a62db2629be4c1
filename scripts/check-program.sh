#!/usr/bin/env bash
# Checks a built KestruneModManager.exe: a 64-bit GUI program that imports only DLLs every
# Windows has, with its application manifest (common controls 6, asInvoker) and its version
# information.   check-program.sh OBJDUMP OBJCOPY PROGRAM.exe
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: check-program.sh OBJDUMP OBJCOPY PROGRAM.exe" >&2
    exit 2
fi
objdump=$1
objcopy=$2
exe=$3

# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

headers=$("$objdump" -p "$exe")
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
system='^(kernel32|user32|gdi32|shell32|advapi32|crypt32|bcrypt|ws2_32|msvcrt)\.dll$'
foreign=$(grep -Ev "$system" <<<"$dlls" || true)
echo "imports: $(tr '\n' ' ' <<<"$dlls")"
check "imports only system DLLs${foreign:+ (not: $foreign)}" test -z "$foreign"
check "a 64-bit program" grep -q 'file format pei-x86-64' <<<"$headers"
check "the GUI subsystem" grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers"

resources=$(mktemp)
trap 'rm -f "$resources"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$resources"
has() { grep -aq -- "$1" "$resources"; }
# Version information is stored as UTF-16; without its zero bytes ASCII text reads plainly.
has_wide() { tr -d '\000' <"$resources" | grep -a -- "$1" >/dev/null; }
check "manifest asks for common controls 6" has 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
check "manifest runs as invoker" has 'level="asInvoker"'
check "version information names the program" has_wide 'KestruneModManager.exe'
check "version information carries a file version" has_wide 'FileVersion'

[ $failures = 0 ]
