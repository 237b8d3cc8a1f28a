#!/usr/bin/env python3
"""A demo RFC 3161 timestamp server on 127.0.0.1 for the tests and `make demo`.

    scripts/demo-tsa.py TSA_DIR [--mode MODE] [--port N]

TSA_DIR is the folder scripts/make-demo-tsa.sh made. The server answers
POSTed TimeStampReqs with `openssl ts -reply` and prints its port on the
first line of standard output once it listens (port 0: a free one). It runs
until it is killed. The last request received is kept in TSA_DIR/last-query.tsq.

With --user and --password-file every request must authenticate by HTTP
basic authentication (else 401).

Modes (how the answer goes wrong, for the refusal tests):
  ok             a correct reply with the certificate chain
  http500        HTTP status 500 and no reply
  wrong-imprint  a reply over another digest than the one asked for
  wrong-nonce    a reply with another nonce than the one asked for
  plain-cert     a token signed with a certificate without timeStamping
  loose-cert     a token signed with a certificate whose timeStamping
                 extended key usage is not marked critical
  rejection      a reply with PKIStatus rejection
DEMO ONLY.
"""
import argparse
import base64
import http.server
import os
import subprocess
import sys
import tempfile


def der_length(n):
    if n < 0x80:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def der(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True).stdout


def flip_nonce(query):
    # A request ends "... nonce INTEGER, certReq BOOLEAN TRUE": the octet
    # before 01 01 FF is the nonce's last.
    if not query.endswith(b"\x01\x01\xff"):
        raise ValueError("request without certReq")
    at = len(query) - 4
    return query[:at] + bytes([query[at] ^ 0x01]) + query[at + 1:]


def flip_imprint(query):
    at = query.index(b"\x04\x20") + 2  # the SHA-256 hashedMessage
    return query[:at] + bytes([query[at] ^ 0x01]) + query[at + 1:]


class Handler(http.server.BaseHTTPRequestHandler):
    tsa_dir = ""
    mode = "ok"
    credentials = None  # "Basic ..." a request must carry; None: no authentication

    def log_message(self, format, *args):
        pass

    def reply(self, query, work):
        tsa = self.tsa_dir
        with open(os.path.join(work, "q.tsq"), "wb") as f:
            f.write(query)
        resigned = {"plain-cert": "plain", "loose-cert": "loose"}
        if self.mode in resigned:
            signer = resigned[self.mode]
            # openssl ts refuses such a signer: the token is signed as CAdES
            # over the TSTInfo of a correct reply instead.
            token = openssl("ts", "-reply", "-config", os.path.join(tsa, "tsa.cnf"), "-queryfile",
                            os.path.join(work, "q.tsq"), "-signer", os.path.join(tsa, "tsa.pem"), "-inkey",
                            os.path.join(tsa, "tsa.key"), "-chain", os.path.join(tsa, "chain.pem"), "-token_out")
            with open(os.path.join(work, "t.der"), "wb") as f:
                f.write(token)
            tst_info = openssl("cms", "-verify", "-noverify", "-inform", "DER", "-in", os.path.join(work, "t.der"),
                               "-binary")
            with open(os.path.join(work, "tst.der"), "wb") as f:
                f.write(tst_info)
            token = openssl("cms", "-sign", "-cades", "-binary", "-nodetach", "-outform", "DER",
                            "-econtent_type", "1.2.840.113549.1.9.16.1.4", "-in", os.path.join(work, "tst.der"),
                            "-signer", os.path.join(tsa, f"{signer}.pem"), "-inkey", os.path.join(tsa, f"{signer}.key"),
                            "-certfile", os.path.join(tsa, "chain.pem"), "-md", "sha256")
            return der(0x30, der(0x30, der(0x02, b"\x00")) + token)
        if self.mode == "rejection":
            return der(0x30, der(0x30, der(0x02, b"\x02")))
        return openssl("ts", "-reply", "-config", os.path.join(tsa, "tsa.cnf"), "-queryfile",
                       os.path.join(work, "q.tsq"), "-signer", os.path.join(tsa, "tsa.pem"), "-inkey",
                       os.path.join(tsa, "tsa.key"), "-chain", os.path.join(tsa, "chain.pem"))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        if self.credentials is not None and self.headers.get("Authorization") != self.credentials:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="demo-tsa"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        # The request as it came, for the tests' look at its nonce.
        with open(os.path.join(self.tsa_dir, "last-query.tsq"), "wb") as f:
            f.write(query)
        if self.mode == "http500":
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.mode == "wrong-nonce":
            query = flip_nonce(query)
        elif self.mode == "wrong-imprint":
            query = flip_imprint(query)
        try:
            with tempfile.TemporaryDirectory() as work:
                body = self.reply(query, work)
        except (subprocess.CalledProcessError, ValueError) as error:
            sys.stderr.write(f"demo-tsa: {error}\n")
            self.send_response(400)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser(description="demo RFC 3161 timestamp server")
    parser.add_argument("tsa_dir")
    parser.add_argument("--mode", default="ok",
                        choices=["ok", "http500", "wrong-imprint", "wrong-nonce", "plain-cert", "loose-cert", "rejection"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", help="require HTTP basic authentication as this user")
    parser.add_argument("--password-file", help="the password of --user, its first line")
    options = parser.parse_args()
    if options.user:
        with open(options.password_file, encoding="utf-8") as f:
            password = f.readline().rstrip("\r\n")
        token = base64.b64encode(f"{options.user}:{password}".encode()).decode()
        Handler.credentials = f"Basic {token}"
    Handler.tsa_dir = os.path.abspath(options.tsa_dir)
    Handler.mode = options.mode
    server = http.server.HTTPServer(("127.0.0.1", options.port), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
