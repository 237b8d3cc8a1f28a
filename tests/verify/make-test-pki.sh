#!/bin/sh
# The PKI of the verification tests, made with openssl:
#
#   tests/verify/make-test-pki.sh DIR URL
#
# URL is the address of scripts/demo-revocation.py serving DIR/pki (started
# before, so that the certificates can name it). DIR/pki holds, each NAME
# as NAME.key and NAME.pem:
#   root                 self-signed CA (the only certificate of DIR/CAs.pem)
#   intermediate         CA issued by root
#   intermediate-ocsp    OCSP responder of intermediate: OCSPSigning, ocsp-nocheck
#   unauthorised         an OCSP signer issued by root, not entitled to answer for intermediate
#   signer               EC P-256, nonRepudiation, QcCompliance and QcSSCD
#   rsa-signer           RSA 2048, digitalSignature and nonRepudiation
#   weak-signer          RSA 1024
#   expired-signer       valid from 400 to 30 days ago
#   revoked-signer       revoked a day ago (keyCompromise) in DIR/pki/revoked.txt
#   stranger-root, stranger   a root nobody trusts and a signer under it
# Signers chain through intermediate, name URL/ocsp/intermediate as OCSP
# responder, URL/ca/intermediate.der as issuer and URL/crl/intermediate.crl as
# CRL; intermediate names root's. DIR/tsa is the timestamp authority of
# scripts/make-demo-tsa.sh under intermediate (its certificates name URL too).
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 DIR URL" >&2
    exit 2
fi
mkdir -p "$1/pki"
dir=$(cd "$1" && pwd)
url=$2
pki="$dir/pki"
here=$(cd "$(dirname "$0")" && pwd)

days_from_now() { date -u -d "$1 days" +%Y%m%d%H%M%SZ; }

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
authorityInfoAccess = OCSP;URI:$url/ocsp/root, caIssuers;URI:$url/ca/root.der
crlDistributionPoints = URI:$url/crl/root.crl

[responder]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
noCheck = ignored
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess = OCSP;URI:$url/ocsp/intermediate, caIssuers;URI:$url/ca/intermediate.der
crlDistributionPoints = URI:$url/crl/intermediate.crl
1.3.6.1.5.5.7.1.3 = ASN1:SEQUENCE:qc_statements

[plain_signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
authorityInfoAccess = OCSP;URI:$url/ocsp/intermediate, caIssuers;URI:$url/ca/intermediate.der
crlDistributionPoints = URI:$url/crl/intermediate.crl

[stranger_signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

# QCStatements (RFC 3739 3.2.6): QcCompliance 0.4.0.1862.1.1, QcSSCD 0.4.0.1862.1.4
[qc_statements]
compliance = SEQUENCE:qc_compliance
sscd = SEQUENCE:qc_sscd
[qc_compliance]
id = OID:0.4.0.1862.1.1
[qc_sscd]
id = OID:0.4.0.1862.1.4
EXT

cat > "$pki/ca.cnf" <<'CNF'
[ca]
default_ca = test_ca

[test_ca]
database = $ENV::CA_DATABASE
new_certs_dir = $ENV::CA_FOLDER
serial = $ENV::CA_SERIAL
default_md = sha256
policy = any_name
unique_subject = no
email_in_dn = no

[any_name]
commonName = supplied
CNF
printf '1001\n' > "$pki/serial"
: > "$pki/index.txt"
mkdir -p "$pki/issued"
CA_DATABASE="$pki/index.txt" CA_FOLDER="$pki/issued" CA_SERIAL="$pki/serial"
export CA_DATABASE CA_FOLDER CA_SERIAL

# issue NAME ISSUER SUBJECT KEY EXTENSIONS FROM-DAYS UNTIL-DAYS
# (ISSUER "self" for a root; KEY ec, rsa2048 or rsa1024)
issue() {
    name=$1 issuer=$2 subject=$3 key=$4 extensions=$5 from=$6 until=$7
    case $key in
        ec) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$pki/$name.key" 2>/dev/null ;;
        rsa*) openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:${key#rsa}" -out "$pki/$name.key" 2>/dev/null ;;
    esac
    openssl req -new -key "$pki/$name.key" -subj "$subject" -out "$pki/$name.csr" 2>/dev/null
    if [ "$issuer" = self ]; then
        signing="-selfsign -keyfile $pki/$name.key"
    else
        signing="-cert $pki/$issuer.pem -keyfile $pki/$issuer.key"
    fi
    # shellcheck disable=SC2086
    openssl ca -batch -notext -preserveDN -config "$pki/ca.cnf" $signing -in "$pki/$name.csr" \
        -startdate "$(days_from_now "$from")" -enddate "$(days_from_now "$until")" \
        -extfile "$pki/ext.cnf" -extensions "$extensions" -out "$pki/$name.pem" 2>/dev/null
    rm -f "$pki/$name.csr"
}

o="/C=DE/O=Norvik GmbH Test-PKI"
issue root self "$o/CN=Veloris Test Root CA" ec ca -600 3650
issue intermediate root "$o/CN=Veloris Test Signing CA" ec subca -600 1825
issue intermediate-ocsp intermediate "$o/CN=Veloris Test OCSP Responder" ec responder -1 365
issue unauthorised root "$o/CN=Veloris Test Rogue Responder" ec responder -1 365
issue signer intermediate "$o/serialNumber=PNODE-4711/GN=Erika/SN=Mustermann/CN=Erika Mustermann" ec signer -1 730
issue rsa-signer intermediate "$o/CN=Max Mustermann (RSA)" rsa2048 plain_signer -1 730
issue weak-signer intermediate "$o/CN=Weak Key (RSA 1024)" rsa1024 plain_signer -1 730
issue expired-signer intermediate "$o/CN=Expired Signer" ec plain_signer -400 -30
issue revoked-signer intermediate "$o/CN=Revoked Signer" ec plain_signer -1 730
issue stranger-root self "/C=DE/O=Elsewhere/CN=Unknown Root CA" ec ca -1 3650
issue stranger stranger-root "/C=DE/O=Elsewhere/CN=Somebody Else" ec stranger_signer -1 730
rm -rf "$pki/issued" "$pki/index.txt"* "$pki/serial"*

serial=$(openssl x509 -noout -serial -in "$pki/revoked-signer.pem" | sed 's/serial=//')
printf '%s %s keyCompromise\n' "$serial" "$(days_from_now -1)" > "$pki/revoked.txt"
cp "$pki/root.pem" "$dir/CAs.pem"
DEMO_REVOCATION_URL=$url "$here/../../scripts/make-demo-tsa.sh" "$dir" >/dev/null
