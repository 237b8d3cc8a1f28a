#!/bin/sh
# Writes the seed corpora of the fuzz targets into <folder>/<target>/:
# what veloris-fuzz-seeds makes in code (PDFs of every cross-reference kind,
# object texts, pictures of the product's encoders, texts), the examples,
# the hand-made seeds of fuzz/seeds, pictures of other kinds from
# Ghostscript and a small certificate chain from openssl.
# usage: make-fuzz-seeds.sh <fuzz build folder> <seed folder>
set -eu
build_dir=$1
seeds=$2
src=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$seeds"
mkdir -p "$seeds"
"$build_dir/fuzz/veloris-fuzz-seeds" "$seeds"
for t in pdf_prepare_fuzz pdf_reader_fuzz pdf_queries_fuzz seal_template_fuzz png_fuzz jpeg_fuzz der_fuzz \
         certificate_fuzz trusted_store_fuzz base64_fuzz settings_fuzz text_string_fuzz cms_verify_fuzz \
         pdf_verify_fuzz; do
    mkdir -p "$seeds/$t"
    if [ -d "$src/fuzz/seeds/$t" ]; then cp "$src/fuzz/seeds/$t"/* "$seeds/$t/"; fi
done
cp "$src/examples/mustervertrag.pdf" "$seeds/pdf_prepare_fuzz/"
# The reader starts from the same documents as the preparation, the
# verification from them and its signed ones (fuzz/seeds).
cp "$seeds/pdf_prepare_fuzz"/* "$seeds/pdf_reader_fuzz/"
cp "$seeds/pdf_prepare_fuzz"/* "$seeds/pdf_verify_fuzz/"
cp "$src/examples/siegel-vorlage.xml" "$seeds/seal_template_fuzz/"
cp "$src/examples/seal-background.png" "$seeds/png_fuzz/"

# Pictures of the kinds people have: grey, palette, alpha, one bit; grey JPEG.
picture() {
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE="$1" -g24x8 -sOutputFile="$2" \
        -c "0.1 0.3 0.8 setrgbcolor 0 0 100 100 rectfill 1 1 0 setrgbcolor 2 2 6 3 rectfill showpage"
}
for device in png16m pnggray png256 pngalpha pngmono; do
    picture "$device" "$seeds/png_fuzz/gs-$device.png"
done
for device in jpeg jpeggray; do
    picture "$device" "$seeds/jpeg_fuzz/gs-$device.jpg"
done

# A chain CA (RSA) -> intermediate (EC) -> leaf (EC), as DER, PEM and a CA file.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(
    cd "$work"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
        -subj "/C=AT/O=Norvik GmbH/CN=Fuzz Root CA" 2>/dev/null
    openssl ecparam -name prime256v1 -genkey -noout -out int.key
    openssl req -new -key int.key -out int.csr -subj "/C=AT/O=Norvik GmbH/CN=Fuzz Intermediate" 2>/dev/null
    printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > ca.ext
    openssl x509 -req -in int.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile ca.ext \
        -out int.pem 2>/dev/null
    openssl ecparam -name prime256v1 -genkey -noout -out leaf.key
    openssl req -new -key leaf.key -out leaf.csr \
        -subj "/C=AT/CN=Anna Müller/serialNumber=PNOAT-1234" -utf8 2>/dev/null
    openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -CAcreateserial -days 365 -out leaf.pem 2>/dev/null
    openssl x509 -in ca.pem -trustout -addtrust emailProtection -out ca-trusted.pem
    for c in ca int leaf; do openssl x509 -in $c.pem -outform DER -out $c.der; done
)
for c in ca int leaf; do
    cp "$work/$c.der" "$seeds/der_fuzz/$c.der"
    cp "$work/$c.der" "$seeds/certificate_fuzz/$c.der"
    cp "$work/$c.pem" "$seeds/certificate_fuzz/$c.pem"
done
cp "$work/ca-trusted.pem" "$seeds/certificate_fuzz/"
grep -v -- "-----" "$work/leaf.pem" > "$seeds/certificate_fuzz/leaf.b64"
cat "$work/ca.pem" "$work/int.pem" "$work/leaf.pem" > "$seeds/trusted_store_fuzz/chain.pem"
cat "$work/ca-trusted.pem" "$work/int.pem" > "$seeds/trusted_store_fuzz/trusted.pem"
# Small DER elements besides certificates: a long length form, a high tag.
printf '\x30\x81\x03\x02\x01\x05' > "$seeds/der_fuzz/long-length"
printf '\xbf\x1f\x01\x00' > "$seeds/der_fuzz/high-tag"

# Signatures as /Contents carries them, over the bytes cms_verify_fuzz feeds
# ("ranges"), its first octet choosing the SubFilter: CAdES (also streamed
# with indefinite lengths, and with two signers), PKCS #7 without signed
# attributes, PKCS #7 over the SHA-1 of the ranges, a document timestamp of
# a TSA under the intermediate.
(
    cd "$work"
    printf 'ranges' > ranges.bin
    openssl dgst -sha1 -binary ranges.bin > ranges.sha1
    printf 'basicConstraints=critical,CA:FALSE\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
    openssl ecparam -name prime256v1 -genkey -noout -out tsa.key
    openssl req -new -key tsa.key -out tsa.csr -subj "/C=AT/O=Norvik GmbH/CN=Fuzz TSA" 2>/dev/null
    openssl x509 -req -in tsa.csr -CA int.pem -CAkey int.key -CAcreateserial -days 365 -extfile tsa.ext \
        -out tsa.pem 2>/dev/null
    printf '[tsa]\ndefault_tsa=fuzz\n[fuzz]\nserial=%s/tsa.serial\nsigner_digest=sha256\ndefault_policy=1.2.3.4\ndigests=sha256\n' \
        "$work" > tsa.cnf
    printf '01\n' > tsa.serial
    openssl cms -sign -binary -cades -in ranges.bin -signer leaf.pem -inkey leaf.key -certfile int.pem \
        -outform DER -out cades.der
    openssl cms -sign -binary -noattr -in ranges.bin -signer leaf.pem -inkey leaf.key -outform DER -out noattr.der
    # As other producers write them: indefinite lengths (streamed), two signers.
    openssl cms -sign -binary -cades -stream -in ranges.bin -signer leaf.pem -inkey leaf.key -certfile int.pem \
        -outform DER -out indefinite.der
    openssl cms -sign -binary -cades -in ranges.bin -signer leaf.pem -inkey leaf.key -signer int.pem -inkey int.key \
        -outform DER -out two-signers.der
    openssl cms -sign -binary -nodetach -md sha1 -in ranges.sha1 -signer leaf.pem -inkey leaf.key \
        -outform DER -out sha1.der
    openssl ts -query -data ranges.bin -sha256 -cert -out ranges.tsq 2>/dev/null
    openssl ts -reply -config tsa.cnf -queryfile ranges.tsq -signer tsa.pem -inkey tsa.key -chain int.pem \
        -token_out -out token.der 2>/dev/null
)
seed() { { printf "\\$1"; cat "$work/$2"; printf '\000\000\000\000'; } > "$seeds/cms_verify_fuzz/$2"; }
seed 000 cades.der
seed 001 noattr.der
seed 002 sha1.der
seed 003 token.der
seed 000 indefinite.der
seed 000 two-signers.der
cp "$work/indefinite.der" "$seeds/der_fuzz/indefinite.der"
