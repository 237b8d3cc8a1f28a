#!/bin/sh
# Builds a self-contained demo smart card for Veloris PDF in DIR: a SoftHSM2
# token with its own configuration, and a small demo PKI made with openssl.
#
#   scripts/make-demo-card.sh DIR
#
# Afterwards:
#   export SOFTHSM2_CONF=DIR/softhsm2.conf
#   export VELORIS_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
# and DIR/CAs.pem is the trusted CA file (root and intermediate CA).
#
# The token "Veloris Demo" holds
#   SK.CH.SIG  / C.CH.SIG   EC P-256 key and certificate (qualified signature)
#   SK.CH.EKEY / C.CH.EKEY  RSA-2048 key and certificate (advanced signature)
# for the signer "Erika Mustermann". Both private keys are made on the token
# and never leave it.
#
# With DEMO_REVOCATION_URL set to the address of scripts/demo-revocation.py
# (started before, on DIR/pki), the certificates name its OCSP responder, CRL
# and CA certificate addresses (Authority Information Access, CRL
# Distribution Points), and DIR/pki/intermediate-ocsp.pem/.key is the
# signing CA's OCSP responder (OCSPSigning, id-pkix-ocsp-nocheck).
#
# DEMO ONLY: the PINs below are public and the CA keys lie unprotected in
# DIR/pki. Never use this card or these CAs for anything but trying out.
#
# Running it again on the same DIR makes a fresh card (same labels and PINs,
# new keys and certificates); only the files listed here are replaced.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi

DEMO_TOKEN_LABEL=${DEMO_TOKEN_LABEL:-"Veloris Demo"}
DEMO_USER_PIN=${DEMO_USER_PIN:-123456}
DEMO_SO_PIN=${DEMO_SO_PIN:-12345678}
SOFTHSM_MODULE=${SOFTHSM_MODULE:-/usr/lib/softhsm/libsofthsm2.so}

for tool in softhsm2-util pkcs11-tool openssl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "make-demo-card: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -r "$SOFTHSM_MODULE" ]; then
    echo "make-demo-card: SoftHSM2 module $SOFTHSM_MODULE not found" >&2
    exit 1
fi

mkdir -p "$1"
dir=$(cd "$1" && pwd)
tokens="$dir/tokens"
pki="$dir/pki"
conf="$dir/softhsm2.conf"

# Start from a clean slate so a half-made card of an earlier run cannot linger.
rm -rf "$tokens" "$pki"
rm -f "$conf" "$dir/CAs.pem"
mkdir -p "$tokens" "$pki"
chmod 700 "$tokens" "$pki"

cat > "$conf" <<CONF
# SoftHSM2 configuration of the Veloris PDF demo card.
directories.tokendir = $tokens
objectstore.backend = file
log.level = ERROR
# Card readers report removable devices; so does the demo card.
slots.removable = true
CONF
SOFTHSM2_CONF="$conf"
export SOFTHSM2_CONF

# --- demo PKI --------------------------------------------------------------
# revocation_of NAME: the addresses of the revocation service for what the
# CA NAME issued, as extension lines; nothing without a service.
revocation_of() {
    if [ -n "${DEMO_REVOCATION_URL:-}" ]; then
        echo "authorityInfoAccess = OCSP;URI:$DEMO_REVOCATION_URL/ocsp/$1, caIssuers;URI:$DEMO_REVOCATION_URL/ca/$1.der"
        echo "crlDistributionPoints = URI:$DEMO_REVOCATION_URL/crl/$1.crl"
    fi
}
cat > "$pki/ext.cnf" <<EXT
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[subca]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$(revocation_of root)

[sig]
basicConstraints = critical, CA:FALSE
keyUsage = critical, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$(revocation_of intermediate)

[ekey]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$(revocation_of intermediate)

[responder]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
noCheck = ignored
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EXT

ca_subject="/C=DE/O=Norvik GmbH Demo-PKI"
signer_subject="/C=DE/O=Norvik GmbH Demo-PKI/serialNumber=PNODE-4711/GN=Erika/SN=Mustermann/CN=Erika Mustermann"

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$pki/root.key" 2>/dev/null
openssl x509 -new -key "$pki/root.key" -subj "$ca_subject/CN=Veloris Demo Root CA" \
    -set_serial 0x01 -days 3650 -sha256 -extfile "$pki/ext.cnf" -extensions ca \
    -out "$pki/root.pem"

# issue NAME CN ISSUER SERIAL DAYS EXTENSIONS: an EC P-256 key in
# NAME.key and its certificate NAME.pem, issued by the CA ISSUER.
issue() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$pki/$1.key" 2>/dev/null
    openssl pkey -in "$pki/$1.key" -pubout -out "$pki/$1.pub"
    openssl x509 -new -force_pubkey "$pki/$1.pub" -subj "$ca_subject/CN=$2" \
        -CA "$pki/$3.pem" -CAkey "$pki/$3.key" \
        -set_serial "$4" -days "$5" -sha256 -extfile "$pki/ext.cnf" -extensions "$6" \
        -out "$pki/$1.pem"
}
issue intermediate "Veloris Demo Signing CA" root 0x02 1825 subca
cat "$pki/root.pem" "$pki/intermediate.pem" > "$dir/CAs.pem"
if [ -n "${DEMO_REVOCATION_URL:-}" ]; then
    issue intermediate-ocsp "Veloris Demo OCSP Responder" intermediate 0x03 825 responder
fi

# --- the token -------------------------------------------------------------
softhsm2-util --init-token --free --label "$DEMO_TOKEN_LABEL" \
    --so-pin "$DEMO_SO_PIN" --pin "$DEMO_USER_PIN" >/dev/null

p11() {
    pkcs11-tool --module "$SOFTHSM_MODULE" --token-label "$DEMO_TOKEN_LABEL" \
        --login --pin "$DEMO_USER_PIN" "$@" >/dev/null 2>&1
}

# make_key ID KEYTYPE LABEL USAGE CERTLABEL EXTENSIONS SERIAL
make_key() {
    id=$1 keytype=$2 label=$3 usage=$4 certlabel=$5 ext=$6 serial=$7
    p11 --keypairgen --key-type "$keytype" --id "$id" --label "$label" "$usage"
    p11 --read-object --type pubkey --id "$id" --output-file "$pki/$label.pub.der"
    openssl pkey -pubin -inform DER -in "$pki/$label.pub.der" -out "$pki/$label.pub.pem"
    openssl x509 -new -force_pubkey "$pki/$label.pub.pem" -subj "$signer_subject" \
        -CA "$pki/intermediate.pem" -CAkey "$pki/intermediate.key" \
        -set_serial "$serial" -days 730 -sha256 -extfile "$pki/ext.cnf" -extensions "$ext" \
        -outform DER -out "$pki/$certlabel.der"
    openssl x509 -inform DER -in "$pki/$certlabel.der" -out "$pki/$certlabel.pem"
    p11 --write-object "$pki/$certlabel.der" --type cert --id "$id" --label "$certlabel"
}

make_key 01 EC:prime256v1 SK.CH.SIG --usage-sign C.CH.SIG sig 0x1001
make_key 02 rsa:2048 SK.CH.EKEY --usage-sign C.CH.EKEY ekey 0x1002

echo "Demo card ready in $dir"
echo "  SOFTHSM2_CONF=$conf"
echo "  token \"$DEMO_TOKEN_LABEL\", user PIN $DEMO_USER_PIN (demo only)"
echo "  trusted CA file $dir/CAs.pem"
