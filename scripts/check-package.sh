#!/bin/sh
# Checks a built Debian package: every file of packaging/installed-files.txt
# is in it below /usr, nothing else is (but folders), and lintian finds no
# error. Warnings and notes are printed for the reader; the ones we keep are
# listed with their reasons in README.md ("Installing").
#
#   scripts/check-package.sh veloris-pdf_VERSION_amd64.deb
set -eu

deb=${1:?usage: $0 PACKAGE.deb}
here=$(cd "$(dirname "$0")/.." && pwd)
expected=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT

grep -v -e '^#' -e '^$' "$here/packaging/installed-files.txt" | sed 's|^|./usr/|' | sort >"$expected"
# Files and links only; tar lists folders with a trailing "/".
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$actual"

status=0
missing=$(comm -23 "$expected" "$actual")
extra=$(comm -13 "$expected" "$actual")
if [ -n "$missing" ]; then
    echo "check-package: missing from $deb:" >&2
    echo "$missing" >&2
    status=1
fi
if [ -n "$extra" ]; then
    echo "check-package: not expected in $deb:" >&2
    echo "$extra" >&2
    status=1
fi

# One lintian run: its findings are printed, its exit status counts (it
# fails on errors only). The line about running as root is noise here.
echo "== lintian $(basename "$deb")"
report=$(lintian --fail-on error --display-info "$deb" 2>&1) || {
    echo "check-package: lintian reports errors" >&2
    status=1
}
printf '%s\n' "$report" | grep -v 'running with root privileges' || true

[ "$status" -eq 0 ] && echo "check-package: $(basename "$deb") complete, lintian without errors"
exit "$status"
