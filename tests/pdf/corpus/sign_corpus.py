#!/usr/bin/env python3
"""Generated corpus for veloris-sign.

Builds a few dozen varied documents with qpdf, Ghostscript, cairo (through
pdftocairo) and mutool, plus hand-written variants (hybrid and mixed
cross-reference chains, incremental updates, forms, certified documents, CR
and CRLF line ends, bytes around the file, long lines, values the engine
reads given as indirect references), and signs each one
with veloris-sign on the demo card:

* a valid document must give exit 0 and a signature that pdfsig, openssl
  (over the byte ranges) and mutool accept, and qpdf --check must find
  nothing in the output that it did not find in the input;
* a broken, encrypted or no-changes-certified document must give exit 2, a
  message, and no output file.

No run may crash or hang (each has a time limit).

    sign_corpus.py SOURCE_DIR BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

RUN_LIMIT = 60  # seconds for any single tool run

# ---------------------------------------------------------------------------
# Hand-written documents


def write_pdf(objects, trailer=b"", eol=b"\n", version=b"1.7", row_end=b" \n"):
    """A file with one classic table; objects: {number: body bytes}."""
    out = b"%PDF-" + version + eol + b"%\xe2\xe3\xcf\xd3" + eol
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj" % number + eol + objects[number] + eol + b"endobj" + eol
    size = max(objects) + 1
    xref = len(out)
    out += b"xref" + eol + b"0 %d" % size + eol
    for number in range(size):
        if number in offsets:
            out += b"%010d 00000 n" % offsets[number] + row_end
        else:
            out += b"0000000000 %05d f" % (65535 if number == 0 else 0) + row_end
    out += b"trailer" + eol + b"<</Size %d/Root 1 0 R" % size + trailer + b">>" + eol
    out += b"startxref" + eol + b"%d" % xref + eol + b"%%EOF" + eol
    return out


def startxref_of(pdf):
    at = pdf.rindex(b"startxref")
    return int(pdf[at + 9:].split()[0])


def trailer_value(pdf, key):
    found = re.findall(rb"/" + key + rb"\s+(\d+)", pdf)
    return int(found[-1]) if found else None


def append_classic(pdf, objects, trailer=b""):
    """An incremental update with a classic table."""
    size = max(trailer_value(pdf, b"Size"), max(objects) + 1)
    out = pdf if pdf.endswith(b"\n") else pdf + b"\n"
    rows = b""
    for number in sorted(objects):
        rows += b"%d 1\n%010d 00000 n \n" % (number, len(out))
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    root = re.findall(rb"/Root\s+(\d+\s+\d+)\s+R", pdf)[-1]
    out += b"xref\n" + rows + b"trailer\n<</Size %d/Root %s R/Prev %d" % (size, root, startxref_of(pdf))
    out += trailer + b">>\nstartxref\n%d\n%%%%EOF\n" % xref
    return out


def append_stream(pdf, objects):
    """An incremental update with a compressed cross-reference stream."""
    size = max(trailer_value(pdf, b"Size"), max(objects) + 1)
    out = pdf if pdf.endswith(b"\n") else pdf + b"\n"
    entries = []
    for number in sorted(objects):
        entries.append((number, len(out)))
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref_number = size
    xref = len(out)
    entries.append((xref_number, xref))
    index = b" ".join(b"%d 1" % number for number, _ in entries)
    data = zlib.compress(b"".join(b"\x01" + offset.to_bytes(4, "big") + b"\x00" for _, offset in entries))
    root = re.findall(rb"/Root\s+(\d+\s+\d+)\s+R", pdf)[-1]
    out += b"%d 0 obj\n<</Type/XRef/Size %d/W[1 4 1]/Index[%s]/Root %s R/Prev %d/Filter/FlateDecode/Length %d>>\nstream\n" % (
        xref_number, xref_number + 1, index, root, startxref_of(pdf), len(data))
    out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
    return out


CONTENT = b"BT /F1 18 Tf 72 720 Td (Kaufvertrag) Tj ET"


def base_objects(catalog_extra=b"", page_extra=b""):
    return {
        1: b"<</Type/Catalog/Pages 2 0 R" + catalog_extra + b">>",
        2: b"<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 595 842]>>",
        3: b"<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 6 0 R" + page_extra + b">>",
        4: b"<</Type/Page/Parent 2 0 R/Rotate 90/Resources<</Font<</F1 5 0 R>>>>/Contents 6 0 R>>",
        5: b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        6: b"<</Length %d>>\nstream\n" % len(CONTENT) + CONTENT + b"\nendstream",
    }


def hybrid(free_rows):
    """Table plus /XRefStm stream holding the compressed page 3 and font 5."""
    objects = base_objects()
    packed_page, packed_font = objects.pop(3), objects.pop(5)
    out = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    header = b"3 0 5 %d " % (len(packed_page) + 1)
    stream = zlib.compress(header + packed_page + b"\n" + packed_font)
    offsets[7] = len(out)
    out += b"7 0 obj\n<</Type/ObjStm/N 2/First %d/Filter/FlateDecode/Length %d>>\nstream\n" % (len(header), len(stream))
    out += stream + b"\nendstream\nendobj\n"
    rows = b"\x02\x00\x07\x00\x02\x00\x07\x01"
    offsets[8] = len(out)
    out += b"8 0 obj\n<</Type/XRef/Size 9/W[1 2 1]/Index[3 1 5 1]/Length 8>>\nstream\n" + rows + b"\nendstream\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    if free_rows:
        out += b"0 9\n"
        for number in range(9):
            out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    else:
        out += b"0 3\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n" % (offsets[1], offsets[2])
        out += b"4 1\n%010d 00000 n \n6 3\n" % offsets[4]
        for number in (6, 7, 8):
            out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<</Size 9/Root 1 0 R/XRefStm %d>>\nstartxref\n%d\n%%%%EOF\n" % (offsets[8], xref)
    return out


def indirect_lengths():
    """Object stream 7 and content stream 6 with /Length n 0 R, as TeX writes
    them, behind a compressed cross-reference stream."""
    objects = base_objects()
    objects[6] = b"<</Length 10 0 R>>\nstream\n" + CONTENT + b"\nendstream"
    packed_page, packed_font = objects.pop(3), objects.pop(5)
    header = b"3 0 5 %d " % (len(packed_page) + 1)
    stream = zlib.compress(header + packed_page + b"\n" + packed_font)
    objects[7] = b"<</Type/ObjStm/N 2/First %d/Filter/FlateDecode/Length 8 0 R>>\nstream\n" % len(header) + stream + \
        b"\nendstream"
    objects[8] = b"%d" % len(stream)
    objects[10] = b"%d" % len(CONTENT)
    out = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    offsets[9] = len(out)
    rows = b""
    for number in range(11):
        if number in offsets:
            rows += b"\x01" + offsets[number].to_bytes(4, "big") + b"\x00"
        elif number in (3, 5):
            rows += b"\x02" + (7).to_bytes(4, "big") + (0 if number == 3 else 1).to_bytes(1, "big")
        else:
            rows += b"\x00" * 6
    data = zlib.compress(rows)
    out += b"9 0 obj\n<</Type/XRef/Size 11/W[1 4 1]/Root 1 0 R/Filter/FlateDecode/Length %d>>\nstream\n" % len(data)
    out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % offsets[9]
    return out


def empty_page_node():
    """A page tree whose first kid is an intermediate node without pages."""
    objects = base_objects()
    objects[2] = b"<</Type/Pages/Kids[9 0 R 3 0 R 4 0 R]/Count 2/MediaBox[0 0 595 842]>>"
    objects[9] = b"<</Type/Pages/Parent 2 0 R/Kids[]/Count 0>>"
    return write_pdf(objects)


def certified(permissions):
    pdf = write_pdf(base_objects())
    return append_classic(pdf, {
        1: b"<</Type/Catalog/Pages 2 0 R/Perms<</DocMDP 7 0 R>>>>",
        7: b"<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/Reference[<</Type/SigRef"
           b"/TransformMethod/DocMDP/TransformParams<</Type/TransformParams/P %d/V/1.2>>>>]"
           b"/ByteRange[0 0 0 0]/Contents<00>>>" % permissions})


def form(with_empty_signature_field):
    objects = base_objects(b"/AcroForm 7 0 R", b"/Annots[8 0 R]")
    objects[7] = b"<</Fields[8 0 R]/DA(/Helv 0 Tf 0 g)>>"
    if with_empty_signature_field:
        objects[8] = b"<</Type/Annot/Subtype/Widget/FT/Sig/T(Unterschrift)/Rect[100 100 300 150]/P 3 0 R/F 4>>"
    else:
        objects[8] = b"<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/V(Anna)/Rect[100 100 300 120]/P 3 0 R/F 4>>"
    return write_pdf(objects)


# ---------------------------------------------------------------------------
# Tool runs


def run(argv, env=None, check=True):
    result = subprocess.run(argv, capture_output=True, timeout=RUN_LIMIT, env=env)
    if check and result.returncode not in (0, 3):
        raise RuntimeError("%s failed: %s" % (argv[0], result.stderr.decode(errors="replace")))
    return result


def make_corpus(folder):
    """Returns {name: (path, expected valid signatures or None for a refusal)}."""
    def path(name):
        return os.path.join(folder, name + ".pdf")

    def put(name, data):
        with open(path(name), "wb") as f:
            f.write(data)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    ps = os.path.join(folder, "doc.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                "1 1 3 { /n exch def 72 720 moveto (Seite ) show n 3 string cvs show showpage } for\n")
    gs = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite"]
    run(gs + ["-dCompatibilityLevel=1.4", "-sOutputFile=" + path("gs-1.4"), ps])
    run(gs + ["-dCompatibilityLevel=2.0", "-sOutputFile=" + path("gs-2.0"), ps])
    run(gs + ["-dCompatibilityLevel=1.7", "-dWriteObjStms=true", "-dWriteXRefStm=true",
              "-sOutputFile=" + path("gs-objstm"), ps])
    run(["pdftocairo", "-pdf", path("gs-1.4"), path("cairo")])
    run(["mutool", "clean", "-gg", path("gs-1.4"), path("mutool-clean")])
    run(["mutool", "clean", "-z", "-gg", path("cairo"), path("mutool-compressed")])
    run(["mutool", "clean", "-d", path("gs-1.4"), path("mutool-decompressed")])
    run(["mutool", "clean", "-l", path("gs-1.4"), path("mutool-linearized")])
    run(["mutool", "merge", "-o", path("mutool-merged"), path("gs-1.4"), path("cairo")])
    qpdf_layouts = {
        "qpdf-object-streams": ["--object-streams=generate"],
        "qpdf-linearized": ["--linearize"],
        "qpdf-linearized-object-streams": ["--linearize", "--object-streams=generate"],
        "qpdf-qdf": ["--qdf"],
        "qpdf-rotated": ["--rotate=+90:1", "--rotate=+270:2-3"],
        "qpdf-pdf-2.0": ["--force-version=2.0", "--object-streams=generate"],
    }
    for name, options in qpdf_layouts.items():
        run(["qpdf"] + options + [path("gs-1.4"), path(name)])
    run(["qpdf", "--encrypt", "user", "owner", "256", "--", path("gs-1.4"), path("encrypted-aes256")])
    run(["qpdf", "--encrypt", "", "owner", "128", "--use-aes=y", "--", path("cairo"), path("encrypted-aes128")])

    # Incremental updates behind other tools' files, both kinds, and mixed.
    os_file = read("qpdf-object-streams")
    info = trailer_value(os_file, b"Size")
    put("update-classic-after-object-streams", append_classic(os_file, {info: b"<</Title(zweite Fassung)>>"},
                                                               b"/Info %d 0 R" % info))
    gs_file = read("gs-1.4")
    info = trailer_value(gs_file, b"Size")
    put("update-stream-after-classic", append_stream(gs_file, {info: b"<</Title(zweite Fassung)>>"}))
    put("update-classic-stream-classic",
        append_classic(read("update-stream-after-classic"), {info + 2: b"<</Title(dritte Fassung)>>"}))
    put("hybrid-missing-rows", hybrid(False))
    put("hybrid-free-rows", hybrid(True))
    put("hybrid-then-update", append_classic(hybrid(False), {9: b"<</Title(zweite Fassung)>>"}, b"/Info 9 0 R"))

    # Hand-written syntax variants.
    put("line-ends-cr", write_pdf(base_objects(), eol=b"\r", row_end=b"\r\n"))
    put("line-ends-crlf", write_pdf(base_objects(), eol=b"\r\n", row_end=b"\r\n"))
    put("table-rows-19-bytes", write_pdf(base_objects(), row_end=b"\n"))
    put("long-line", write_pdf(base_objects(page_extra=b"/PieceInfo<</X<</Data(" + b"x" * 20000 + b")>>>>")))
    put("id-with-brackets", write_pdf(base_objects(), trailer=b"/ID[(a\\)b]c)(x(y]z)w)]"))
    put("junk-after-eof", gs_file + b"\0" * 2048 + b"\r\n-- scanned --\r\n")
    put("indirect-lengths", indirect_lengths())
    put("empty-page-tree-node", empty_page_node())
    put("form-with-text-field", form(False))
    put("form-with-empty-signature-field", form(True))
    put("certified-form-filling", certified(2))

    # Refusals: damaged cross-reference data, encryption, certification.
    plain = write_pdf(base_objects())
    put("broken-table-without-subsection", plain.replace(b"xref\n0 7\n", b"xref\n"))
    put("broken-startxref-without-number", plain[:plain.rindex(b"startxref")] + b"startxref\n\n%%EOF\n")
    put("broken-truncated", plain[:len(plain) // 2])
    put("certified-no-changes", certified(1))
    # Bytes before the header: MuPDF counts the byte ranges from the header,
    # poppler from the first byte; a signature some readers reject is not
    # written.
    put("junk-before-header", b"Received: by gateway\r\n\r\n" + gs_file)

    corpus = {}
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".pdf"):
            continue
        name = entry[:-4]
        refused = name.startswith(("broken-", "encrypted-")) or name in ("certified-no-changes", "junk-before-header")
        corpus[name] = (os.path.join(folder, entry), None if refused else 1)
    return corpus


def qpdf_findings(path):
    result = run(["qpdf", "--check", path], check=False)
    lines = (result.stdout + result.stderr).decode(errors="replace").replace(path, "FILE").splitlines()
    findings = {line for line in lines if "WARNING" in line and "succeeded with warnings" not in line}
    if result.returncode not in (0, 3):
        findings.add("exit %d" % result.returncode)
    return findings


def newest_signature_checks(path, ca_file, work):
    """openssl cms -verify over the byte ranges of the newest signature."""
    with open(path, "rb") as f:
        data = f.read()
    ranges = re.findall(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data)
    if not ranges:
        return "no /ByteRange"
    a, b, c, d = (int(x) for x in ranges[-1])
    placeholder = bytes.fromhex(data[a + b + 1:c - 1].decode())
    # The DER ends where its outer SEQUENCE says, not at the last non-zero
    # digit: a signature may well end in a zero byte.
    if len(placeholder) < 2 or placeholder[0] != 0x30:
        return "no DER SEQUENCE in /Contents"
    length, header = placeholder[1], 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or len(placeholder) < 2 + count:
            return "bad DER length in /Contents"
        length = int.from_bytes(placeholder[2:2 + count], "big")
        header = 2 + count
    if header + length > len(placeholder):
        return "DER longer than /Contents"
    signature = placeholder[:header + length]
    content = os.path.join(work, "content.bin")
    der = os.path.join(work, "signature.der")
    with open(content, "wb") as f:
        f.write(data[a:a + b] + data[c:c + d])
    with open(der, "wb") as f:
        f.write(signature)
    result = run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", der, "-content", content,
                  "-CAfile", ca_file, "-purpose", "any", "-out", os.devnull], check=False)
    return None if result.returncode == 0 else "openssl: " + result.stderr.decode(errors="replace")


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    signer = os.path.join(build_dir, "bin", "veloris-sign")
    work = tempfile.mkdtemp(prefix="veloris-corpus-")
    failures = []
    try:
        card = os.path.join(work, "card")
        run([os.path.join(source_dir, "scripts", "make-demo-card.sh"), card])
        pin_file = os.path.join(work, "pin.txt")
        with open(pin_file, "w") as f:
            f.write("123456\n")  # the demo card's public PIN
        env = dict(os.environ, SOFTHSM2_CONF=os.path.join(card, "softhsm2.conf"),
                   VELORIS_PKCS11_MODULE="/usr/lib/softhsm/libsofthsm2.so",
                   APPDATA=os.path.join(work, "appdata"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   VELORIS_LOG_STDERR="0")
        ca_file = os.path.join(card, "CAs.pem")
        inputs = os.path.join(work, "in")
        outputs = os.path.join(work, "out")
        os.makedirs(inputs)
        os.makedirs(outputs)
        corpus = make_corpus(inputs)
        # A document that already carries a signature (ours, on an
        # object-stream file): both signatures must stay valid.
        signed_once = os.path.join(inputs, "existing-signature.pdf")
        run([signer, "--pin-file", pin_file, "--ca-file", ca_file, "-o", signed_once,
             corpus["qpdf-object-streams"][0]], env=env)
        corpus["existing-signature"] = (signed_once, 2)

        for name, (path, expected) in corpus.items():
            out = os.path.join(outputs, name + "-signed.pdf")
            try:
                result = run([signer, "--pin-file", pin_file, "--ca-file", ca_file, "-o", out, path], env=env,
                             check=False)
            except subprocess.TimeoutExpired:
                failures.append("%s: veloris-sign did not finish" % name)
                continue
            message = result.stderr.decode(errors="replace").strip()
            if expected is None:
                if result.returncode != 2 or not message or os.path.exists(out):
                    failures.append("%s: expected a refusal (exit 2, a message, no output), got exit %d: %s"
                                    % (name, result.returncode, message))
                else:
                    print("refused  %-40s %s" % (name, message.splitlines()[-1]))
                continue
            if result.returncode != 0:
                failures.append("%s: exit %d: %s" % (name, result.returncode, message))
                continue
            problems = []
            pdfsig = run(["pdfsig", out], check=False).stdout.decode(errors="replace")
            if pdfsig.count("Signature is Valid.") < expected:
                problems.append("pdfsig:\n" + pdfsig)
            mutool = run(["mutool", "sign", "-v", out], check=False)
            text = (mutool.stdout + mutool.stderr).decode(errors="replace")
            # MuPDF lists the signature fields in form order; ours has the
            # highest object number.
            blocks = {int(m.group(1)): m.end() for m in re.finditer(r"Verifying signature (\d+):", text)}
            newest = text[blocks[max(blocks)]:].split("Verifying signature")[0] if blocks else ""
            if "unchanged since signing" not in newest:
                problems.append("mutool:\n" + text)
            openssl = newest_signature_checks(out, ca_file, work)
            if openssl:
                problems.append(openssl)
            new_findings = qpdf_findings(out) - qpdf_findings(path)
            if new_findings:
                problems.append("qpdf --check: " + "; ".join(sorted(new_findings)))
            with open(path, "rb") as a, open(out, "rb") as b:
                if not b.read().startswith(a.read()):
                    problems.append("the input is not a prefix of the output")
            if problems:
                failures.append("%s:\n  %s" % (name, "\n  ".join(problems)))
            else:
                print("signed   %s" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("\n%d of %d documents failed:" % (len(failures), len(corpus)))
        for failure in failures:
            print(failure)
        return 1
    print("\nall %d documents behaved" % len(corpus))
    return 0


if __name__ == "__main__":
    sys.exit(main())
