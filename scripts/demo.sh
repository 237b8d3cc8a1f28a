#!/bin/sh
# make demo: builds the demo card, signs the example documents with it and
# verifies what it signed.
#
#   scripts/demo.sh [BUILD_DIR]     (BUILD_DIR relative to the repository)
#
# Everything the demo writes stays below BUILD_DIR/demo: the card, the
# settings and the log of the runs (not the user's own), and the signed files.
# The demo card's PIN is public: demo use only.
set -eu
cd "$(dirname "$0")/.."
build_dir=${1:-build}
signer="$build_dir/bin/veloris-sign"
verifier="$build_dir/bin/veloris-verify"
examples=examples

for program in "$signer" "$verifier"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; run 'make demo' (it builds first)" >&2
        exit 1
    fi
done
for tool in pdfsig qpdf; do
    command -v "$tool" >/dev/null 2>&1 || { echo "demo: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$build_dir/demo"
demo=$(cd "$build_dir/demo" && pwd)
out="$demo/signed"

# start_server NAME SCRIPT ARGUMENTS...: one of our demo servers in the
# background on a free port of 127.0.0.1; sets server_port. Every server
# started is stopped when the demo ends.
servers=""
trap 'for pid in $servers; do kill "$pid" 2>/dev/null || true; done' EXIT
start_server() {
    name=$1
    shift
    rm -f "$demo/$name-port"
    python3 "$@" >"$demo/$name-port" 2>"$demo/$name.log" &
    servers="$servers $!"
    waited=0
    while [ ! -s "$demo/$name-port" ] && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    server_port=$(head -n 1 "$demo/$name-port")
    [ -n "$server_port" ] || { echo "demo: the demo $name server did not start:" >&2; cat "$demo/$name.log" >&2; exit 1; }
}

echo "== Veloris PDF demo in $demo"
# The revocation service runs before the card is made: the certificates
# name its address. It answers for the card's CAs and the timestamp
# server's certificate (made further down).
start_server revocation scripts/demo-revocation.py "$demo/card/pki" "$demo/card/tsa"
DEMO_REVOCATION_URL="http://127.0.0.1:$server_port"
export DEMO_REVOCATION_URL
./scripts/make-demo-card.sh "$demo/card" | sed 's/^/   /'
echo "   OCSP responder and CRLs of the demo CAs at $DEMO_REVOCATION_URL"

# The program's settings and log go into the demo folder for these runs.
mkdir -p "$demo/appdata" "$demo/config" "$out"
APPDATA="$demo/appdata"
XDG_CONFIG_HOME="$demo/config"
SOFTHSM2_CONF="$demo/card/softhsm2.conf"
VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
export APPDATA XDG_CONFIG_HOME SOFTHSM2_CONF VELORIS_PKCS11_MODULE
umask 077
printf '123456\n' > "$demo/card/pin.txt"  # the demo card's public PIN
umask 022

sign() {
    "$signer" --pin-file "$demo/card/pin.txt" --ca-file "$demo/card/CAs.pem" --force "$@" >/dev/null
}

# Valid signatures of a file, as pdfsig counts them; fails the demo when any
# signature of it is not valid.
check() {
    file=$1 expected=$2
    valid=$(pdfsig "$file" 2>/dev/null | grep -c "Signature is Valid." || true)
    if [ "$valid" != "$expected" ]; then
        echo "demo: pdfsig finds $valid valid signature(s) in $file, expected $expected:" >&2
        pdfsig "$file" >&2 || true
        exit 1
    fi
    qpdf --check "$file" >/dev/null
    echo "   pdfsig: $expected of $expected signature(s) valid   $file"
}

echo
echo "== Signers on the demo card"
"$signer" --list | sed 's/^/   qualified: /'
"$signer" --list --advanced | sed 's/^/   advanced:  /'

echo
echo "== Signing"
sign -r "Freigabe" -l "Berlin" -o "$out/mustervertrag-qualifiziert.pdf" "$examples/mustervertrag.pdf"
check "$out/mustervertrag-qualifiziert.pdf" 1

sign --advanced --seal "$examples/siegel-vorlage.xml" --page 3 --rect 52,56,92,68 \
    -r "Prüfung (intern)" -l "Wien" -o "$out/mustervertrag-siegel.pdf" "$examples/mustervertrag.pdf"
check "$out/mustervertrag-siegel.pdf" 1

sign --advanced --seal "$examples/siegel-vorlage.xml" --page 3 --rect 8,56,48,68 \
    -r "Gegenzeichnung" -l "Hamburg" -o "$out/mustervertrag-zweifach.pdf" "$out/mustervertrag-qualifiziert.pdf"
check "$out/mustervertrag-zweifach.pdf" 2

echo
echo "== Batch: two documents, one PIN entry"
rm -rf "$out/stapel"
sign --output-dir "$out/stapel" -r "Ablage" "$examples/mustervertrag.pdf" "$out/mustervertrag-siegel.pdf" 2>&1 \
    | sed 's/^/   /'
check "$out/stapel/mustervertrag-signed.pdf" 1
check "$out/stapel/mustervertrag-siegel-signed.pdf" 2

echo
echo "== Timestamp (PAdES B-T) from a demo timestamp server on 127.0.0.1"
./scripts/make-demo-tsa.sh "$demo/card" | sed 's/^/   /'
start_server timestamp scripts/demo-tsa.py "$demo/card/tsa"
tsa_url="http://127.0.0.1:$server_port/"
sign --tsa "$tsa_url" -r "Freigabe mit Zeitstempel" -l "Berlin" \
    -o "$out/mustervertrag-zeitstempel.pdf" "$examples/mustervertrag.pdf"
check "$out/mustervertrag-zeitstempel.pdf" 1
grep "timestamp token of" "$APPDATA/Norvik GmbH/Veloris PDF/Log/velorisPdf.log" | tail -n 1 \
    | sed 's/.*velorisPdf: /   /'

echo
echo "== Long-term validation (PAdES B-LTA): validation data and a document timestamp"
sign --tsa "$tsa_url" --level B-LTA -r "Freigabe, langzeitprüfbar" -l "Berlin" \
    -o "$out/mustervertrag-langzeit.pdf" "$examples/mustervertrag.pdf"
check "$out/mustervertrag-langzeit.pdf" 1
grep -E "validation data (for|added)|document timestamp of" "$APPDATA/Norvik GmbH/Veloris PDF/Log/velorisPdf.log" \
    | tail -n 6 | sed 's/.*velorisPdf: /   /'

echo
echo "== Revocation status of the signer certificates (OCSP, the demo service)"
for certificate in C.CH.SIG C.CH.EKEY; do
    status=$(openssl ocsp -issuer "$demo/card/pki/intermediate.pem" -cert "$demo/card/pki/$certificate.pem" \
        -url "$DEMO_REVOCATION_URL/ocsp/intermediate" -CAfile "$demo/card/CAs.pem" 2>&1 \
        | sed -n "s|^.*$certificate.pem: ||p")
    [ "$status" = good ] || { echo "demo: the OCSP status of $certificate is '$status', not good" >&2; exit 1; }
    echo "   $certificate: $status"
done

echo
echo "== Verification of everything signed (demo CA trusted, revocation asked of the demo service)"
# veloris-verify exits 0 only when every signature of every file is valid.
if ! "$verifier" --ca-file "$demo/card/CAs.pem" --online --require-revocation \
    "$out"/mustervertrag-*.pdf "$out"/stapel/*.pdf >"$demo/verification.txt" 2>&1; then
    cat "$demo/verification.txt" >&2
    echo "demo: veloris-verify did not find every signature valid" >&2
    exit 1
fi
grep -E '^\S|^  \[' "$demo/verification.txt" | sed 's/^/   /'

echo
echo "== The B-LTA document verified offline, every demo service stopped"
for pid in $servers; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
servers=""
if ! "$verifier" --ca-file "$demo/card/CAs.pem" --require-revocation "$out/mustervertrag-langzeit.pdf" \
    >"$demo/verification-langzeit.txt" 2>&1 || ! grep -q "VALID, B-LTA" "$demo/verification-langzeit.txt"; then
    cat "$demo/verification-langzeit.txt" >&2
    echo "demo: the B-LTA document does not verify as B-LTA from its own data" >&2
    exit 1
fi
grep -E '^\S|^  \[' "$demo/verification-langzeit.txt" | sed 's/^/   /'

echo
echo "== Done"
echo "   invisible qualified signature:     $out/mustervertrag-qualifiziert.pdf"
echo "   visible advanced signature (seal): $out/mustervertrag-siegel.pdf"
echo "   second signature on a signed file: $out/mustervertrag-zweifach.pdf"
echo "   batch of two, one PIN entry:       $out/stapel/"
echo "   timestamped signature (B-T):       $out/mustervertrag-zeitstempel.pdf"
echo "   long-term verifiable (B-LTA):      $out/mustervertrag-langzeit.pdf"
echo "   verification report:               $demo/verification.txt"
echo "   log of these runs:                 $demo/appdata/Norvik GmbH/Veloris PDF/Log/velorisPdf.log"
echo "   demo card (PIN 123456, demo only): $demo/card"
