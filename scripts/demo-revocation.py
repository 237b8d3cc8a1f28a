#!/usr/bin/env python3
"""A demo revocation service on 127.0.0.1 for the tests and `make demo`:
an OCSP responder, CRLs and CA certificates of a demo PKI.

    scripts/demo-revocation.py [--port N] FOLDER...

The server prints its port on the first line of standard output once it
listens (port 0: a free one) and runs until it is killed. It reads the
FOLDERs at every request, so the PKI may be made after the server started
(its certificates must name the server's address, which is known only then).

What it serves, for each CA NAME (NAME.pem with NAME.key beside it, a CA
certificate, in one of the FOLDERs):
  POST /ocsp/NAME       OCSP answers (RFC 6960) about certificates NAME issued,
                        signed by NAME-ocsp.pem/.key when present (a delegated
                        responder), else by NAME itself; the request's nonce
                        is returned
  GET  /crl/NAME.crl    a CRL of NAME, DER, valid for a day
  GET  /ca/NAME.der     the CA certificate, DER (caIssuers)
Certificates are found among every *.pem of the FOLDERs. Revocations are
read from revoked.txt in the first FOLDER, one a line:
  SERIAL-HEX YYYYMMDDHHMMSSZ REASON      (REASON as RFC 5280 names it)

How answers go wrong, for the refusal tests, is read from behaviour in the
first FOLDER: words "ocsp=MODE" and "crl=MODE", default "ok".
  ocsp: ok, down (closes without an answer), http500, unauthorised (signed
        by unauthorised.pem/.key), unknown (status unknown), wrong-nonce,
        no-nonce, stale (thisUpdate 10 days and nextUpdate 3 days ago),
        try-later (OCSPResponseStatus tryLater), garbage
  crl:  ok, down, http404, stale (thisUpdate 10 days and nextUpdate 3 days
        ago), wrong-key (signed by unauthorised.key in NAME's name), garbage
DEMO ONLY.
"""
import argparse
import datetime
import glob
import http.server
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509 import ocsp

REASONS = {
    "unspecified": x509.ReasonFlags.unspecified,
    "keyCompromise": x509.ReasonFlags.key_compromise,
    "cACompromise": x509.ReasonFlags.ca_compromise,
    "affiliationChanged": x509.ReasonFlags.affiliation_changed,
    "superseded": x509.ReasonFlags.superseded,
    "cessationOfOperation": x509.ReasonFlags.cessation_of_operation,
    "certificateHold": x509.ReasonFlags.certificate_hold,
    "privilegeWithdrawn": x509.ReasonFlags.privilege_withdrawn,
    "aACompromise": x509.ReasonFlags.aa_compromise,
}


def now():
    return datetime.datetime.utcnow().replace(microsecond=0)


class Pki:
    """The certificates, keys, revocations and behaviour, read afresh."""

    def __init__(self, folders):
        self.folders = folders
        self.certificates = {}  # file stem -> certificate
        for folder in folders:
            for path in sorted(glob.glob(os.path.join(folder, "*.pem"))):
                try:
                    with open(path, "rb") as f:
                        self.certificates[os.path.basename(path)[:-4]] = x509.load_pem_x509_certificate(f.read())
                except ValueError:
                    pass  # a key or something else
        self.revoked = {}
        self.modes = {"ocsp": "ok", "crl": "ok"}
        first = folders[0]
        revoked = os.path.join(first, "revoked.txt")
        if os.path.exists(revoked):
            with open(revoked, encoding="ascii") as f:
                for line in f:
                    words = line.split()
                    if len(words) >= 2:
                        when = datetime.datetime.strptime(words[1], "%Y%m%d%H%M%SZ")
                        reason = REASONS.get(words[2]) if len(words) > 2 else None
                        self.revoked[int(words[0], 16)] = (when, reason)
        behaviour = os.path.join(first, "behaviour")
        if os.path.exists(behaviour):
            with open(behaviour, encoding="ascii") as f:
                for word in f.read().split():
                    key, _, value = word.partition("=")
                    self.modes[key] = value

    def key(self, name):
        for folder in self.folders:
            path = os.path.join(folder, name + ".key")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    return serialization.load_pem_private_key(f.read(), None)
        return None

    def ca(self, name):
        certificate = self.certificates.get(name)
        key = self.key(name)
        if certificate is None or key is None:
            return None, None
        try:
            if not certificate.extensions.get_extension_for_class(x509.BasicConstraints).value.ca:
                return None, None
        except x509.ExtensionNotFound:
            return None, None
        return certificate, key

    def issued_by(self, ca, serial):
        for certificate in self.certificates.values():
            if certificate.serial_number == serial and certificate.issuer == ca.subject:
                return certificate
        return None


def ocsp_answer(pki, name, body):
    ca, ca_key = pki.ca(name)
    mode = pki.modes["ocsp"]
    if mode == "garbage":
        return b"not an OCSP response"
    if mode == "try-later":
        return ocsp.OCSPResponseBuilder.build_unsuccessful(ocsp.OCSPResponseStatus.TRY_LATER).public_bytes(
            serialization.Encoding.DER)
    request = ocsp.load_der_ocsp_request(body)
    subject = pki.issued_by(ca, request.serial_number) if ca is not None else None
    if subject is None:
        return ocsp.OCSPResponseBuilder.build_unsuccessful(ocsp.OCSPResponseStatus.UNAUTHORIZED).public_bytes(
            serialization.Encoding.DER)
    this_update, next_update = now() - datetime.timedelta(minutes=1), now() + datetime.timedelta(days=1)
    if mode == "stale":
        this_update, next_update = now() - datetime.timedelta(days=10), now() - datetime.timedelta(days=3)
    status, revoked_at, reason = ocsp.OCSPCertStatus.GOOD, None, None
    if request.serial_number in pki.revoked:
        status = ocsp.OCSPCertStatus.REVOKED
        revoked_at, reason = pki.revoked[request.serial_number]
    if mode == "unknown":
        status, revoked_at, reason = ocsp.OCSPCertStatus.UNKNOWN, None, None
    responder, responder_key = ca, ca_key
    if pki.certificates.get(name + "-ocsp") is not None and pki.key(name + "-ocsp") is not None:
        responder, responder_key = pki.certificates[name + "-ocsp"], pki.key(name + "-ocsp")
    if mode == "unauthorised":
        responder, responder_key = pki.certificates["unauthorised"], pki.key("unauthorised")
    builder = ocsp.OCSPResponseBuilder().add_response(
        cert=subject, issuer=ca, algorithm=request.hash_algorithm, cert_status=status, this_update=this_update,
        next_update=next_update, revocation_time=revoked_at, revocation_reason=reason)
    builder = builder.responder_id(ocsp.OCSPResponderEncoding.HASH, responder)
    if responder is not ca:
        builder = builder.certificates([responder])
    try:
        nonce = request.extensions.get_extension_for_class(x509.OCSPNonce).value.nonce
        if mode == "wrong-nonce":
            nonce = bytes([nonce[0] ^ 1]) + nonce[1:]
        if mode != "no-nonce":
            builder = builder.add_extension(x509.OCSPNonce(nonce), critical=False)
    except x509.ExtensionNotFound:
        pass
    return builder.sign(responder_key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)


def crl(pki, name):
    ca, ca_key = pki.ca(name)
    if ca is None:
        return None
    mode = pki.modes["crl"]
    if mode == "garbage":
        return b"not a CRL"
    this_update, next_update = now() - datetime.timedelta(minutes=1), now() + datetime.timedelta(days=1)
    if mode == "stale":
        this_update, next_update = now() - datetime.timedelta(days=10), now() - datetime.timedelta(days=3)
    builder = x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(
        this_update).next_update(next_update)
    builder = builder.add_extension(x509.CRLNumber(int(now().timestamp())), critical=False)
    builder = builder.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca.public_key()),
                                    critical=False)
    for serial, (when, reason) in sorted(pki.revoked.items()):
        if pki.issued_by(ca, serial) is None:
            continue
        entry = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(when)
        if reason is not None:
            entry = entry.add_extension(x509.CRLReason(reason), critical=False)
        builder = builder.add_revoked_certificate(entry.build())
    key = pki.key("unauthorised") if mode == "wrong-key" else ca_key
    return builder.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)


class Handler(http.server.BaseHTTPRequestHandler):
    folders = []

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b"", content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hang_up(self):
        # No status line at all: the client sees the connection close.
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        pki = Pki(self.folders)
        parts = self.path.strip("/").split("/")
        if len(parts) != 2 or parts[0] != "ocsp":
            return self.answer(404)
        if pki.modes["ocsp"] == "down":
            return self.hang_up()
        if pki.modes["ocsp"] == "http500":
            return self.answer(500)
        try:
            return self.answer(200, ocsp_answer(pki, parts[1], body), "application/ocsp-response")
        except ValueError as error:
            sys.stderr.write(f"demo-revocation: {error}\n")
            return self.answer(400)

    def do_GET(self):
        pki = Pki(self.folders)
        parts = self.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "crl" and parts[1].endswith(".crl"):
            mode = pki.modes["crl"]
            if mode == "down":
                return self.hang_up()
            body = None if mode == "http404" else crl(pki, parts[1][:-4])
            return self.answer(200, body, "application/pkix-crl") if body is not None else self.answer(404)
        if len(parts) == 2 and parts[0] == "ca" and parts[1].endswith(".der"):
            certificate = pki.certificates.get(parts[1][:-4])
            if certificate is not None:
                return self.answer(200, certificate.public_bytes(serialization.Encoding.DER), "application/pkix-cert")
        return self.answer(404)


def main():
    parser = argparse.ArgumentParser(description="demo OCSP responder, CRL and CA certificate service")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    Handler.folders = [os.path.abspath(folder) for folder in options.folders]
    server = http.server.HTTPServer(("127.0.0.1", options.port), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
