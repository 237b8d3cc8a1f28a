#!/bin/sh
# Adds a demo timestamp authority (RFC 3161) to a demo card's PKI:
#
#   scripts/make-demo-tsa.sh DIR      (DIR made by scripts/make-demo-card.sh)
#
# DIR/tsa holds
#   tsa.key, tsa.pem      EC P-256 key and certificate issued by the demo
#                         signing CA, extendedKeyUsage critical timeStamping
#   plain.key, plain.pem  the same without any extended key usage (a server
#                         certificate a verifier must refuse for timestamps)
#   loose.key, loose.pem  timeStamping in a non-critical extendedKeyUsage,
#                         which RFC 3161 2.3 does not allow either
#   chain.pem             the CA certificates the server sends along
#   tsa.cnf               the configuration of `openssl ts -reply`
# scripts/demo-tsa.py serves timestamps with them. With DEMO_REVOCATION_URL
# set (the address of scripts/demo-revocation.py), the certificates name its
# OCSP responder, CRL and CA certificate of the demo signing CA, as those of
# the card do (scripts/make-demo-card.sh).
#
# DEMO ONLY: the keys lie unprotected in DIR/tsa.
set -eu

if [ $# -ne 1 ] || [ ! -r "$1/pki/intermediate.key" ]; then
    echo "usage: $0 DIR (a folder made by scripts/make-demo-card.sh)" >&2
    exit 2
fi
dir=$(cd "$1" && pwd)
pki="$dir/pki"
tsa="$dir/tsa"
rm -rf "$tsa"
mkdir -p "$tsa"
chmod 700 "$tsa"

revocation=""
if [ -n "${DEMO_REVOCATION_URL:-}" ]; then
    revocation="authorityInfoAccess = OCSP;URI:$DEMO_REVOCATION_URL/ocsp/intermediate, caIssuers;URI:$DEMO_REVOCATION_URL/ca/intermediate.der
crlDistributionPoints = URI:$DEMO_REVOCATION_URL/crl/intermediate.crl"
fi
cat > "$tsa/ext.cnf" <<EXT
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$revocation

[loose]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$revocation

[plain]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$revocation
EXT

subject="/C=DE/O=Norvik GmbH Demo-PKI"
serial=16
for name in tsa plain loose; do
    serial=$((serial + 1))
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tsa/$name.key" 2>/dev/null
    openssl pkey -in "$tsa/$name.key" -pubout -out "$tsa/$name.pub"
    openssl x509 -new -force_pubkey "$tsa/$name.pub" -subj "$subject/CN=Veloris Demo Timestamp ($name)" \
        -CA "$pki/intermediate.pem" -CAkey "$pki/intermediate.key" \
        -set_serial "$serial" -days 825 -sha256 -extfile "$tsa/ext.cnf" -extensions "$name" \
        -out "$tsa/$name.pem"
done
cat "$pki/intermediate.pem" "$pki/root.pem" > "$tsa/chain.pem"
printf '01\n' > "$tsa/serial"

cat > "$tsa/tsa.cnf" <<CNF
[tsa]
default_tsa = demo

[demo]
serial = $tsa/serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1.1
other_policies = 1.3.6.1.4.1.99999.1.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
echo "  demo timestamp authority in $tsa"
