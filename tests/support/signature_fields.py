#!/usr/bin/python3
"""Prepared contracts for the signature field tests, made by pikepdf.

    signature_fields.py make CONTRACT.pdf OUTDIR
        writes one document per case into OUTDIR (see CASES), each made from
        CONTRACT.pdf with empty signature fields the way form editors leave
        them: merged or separate widgets, under /Kids, in object streams, on
        page 2 or a rotated page, locked or with seed values.

    signature_fields.py inspect FILE.pdf
        prints one line per terminal form field as pikepdf (qpdf) reads it:
        full name, type, page, /Rect, "signed" or "empty", the /SubFilter
        of its signature and the FieldMDP action of the signature reference,
        tab-separated; a first line "fields N" counts the signature fields.
"""

import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

CONTRACT_RECT = [56, 80, 256, 140]


def widget_dict(pdf, page, rect, **extra):
    annotation = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), F=4, P=page.obj, **extra)
    return pdf.make_indirect(annotation)


def add_to_page(page, annotation):
    if "/Annots" not in page.obj:
        page.obj.Annots = Array()
    page.obj.Annots.append(annotation)


def acroform(pdf):
    if "/AcroForm" not in pdf.Root:
        pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array()))
    return pdf.Root.AcroForm


def merged_field(pdf, name, page_index=0, rect=None, **extra):
    """A signature field that is its own widget, listed at the top level."""
    page = pdf.pages[page_index]
    field = widget_dict(pdf, page, rect or CONTRACT_RECT, FT=Name.Sig, T=String(name), **extra)
    add_to_page(page, field)
    acroform(pdf).Fields.append(field)
    return field


def separate_field(pdf, name, page_index=0, rect=None):
    """A signature field with its widget as a kid of its own."""
    page = pdf.pages[page_index]
    field = pdf.make_indirect(Dictionary(FT=Name.Sig, T=String(name), Kids=Array()))
    widget = widget_dict(pdf, page, rect or CONTRACT_RECT, Parent=field)
    field.Kids.append(widget)
    add_to_page(page, widget)
    acroform(pdf).Fields.append(field)
    return field


def nested_field(pdf, parent_name, name):
    """A merged signature field below a parent field that gives /FT."""
    page = pdf.pages[0]
    parent = pdf.make_indirect(Dictionary(FT=Name.Sig, T=String(parent_name), Kids=Array()))
    kid = widget_dict(pdf, page, CONTRACT_RECT, T=String(name), Parent=parent)
    parent.Kids.append(kid)
    add_to_page(page, kid)
    acroform(pdf).Fields.append(parent)
    return kid


def text_field(pdf, name, value):
    page = pdf.pages[0]
    field = widget_dict(pdf, page, [300, 700, 500, 720], FT=Name.Tx, T=String(name), V=String(value))
    add_to_page(page, field)
    acroform(pdf).Fields.append(field)
    return field


def case_top_level(pdf):
    merged_field(pdf, "Unterschrift Auftraggeber")


def case_kids(pdf):
    nested_field(pdf, "Vertrag", "Unterschrift Auftraggeber")


def case_separate_widget(pdf):
    separate_field(pdf, "Unterschrift Auftraggeber")


def case_page_two(pdf):
    merged_field(pdf, "Unterschrift Auftraggeber", page_index=1, rect=[320, 90, 520, 150])


def case_rotated(pdf):
    pdf.pages[0].obj.Rotate = 90
    # Upright on the turned page: 60 wide and 200 high in default user space.
    merged_field(pdf, "Unterschrift Auftraggeber", rect=[400, 300, 460, 500])


def case_two_fields(pdf):
    merged_field(pdf, "Unterschrift Auftraggeber", rect=[56, 80, 256, 140])
    separate_field(pdf, "Unterschrift Auftragnehmer", rect=[320, 80, 520, 140])


def case_locked(pdf):
    text_field(pdf, "Betrag", "12.500 EUR")
    lock = pdf.make_indirect(Dictionary(Type=Name.SigFieldLock, Action=Name.Include, Fields=Array([String("Betrag")])))
    merged_field(pdf, "Unterschrift Auftraggeber", Lock=lock)


def case_lock_all(pdf):
    # Signing the first field fixes the whole form, the second field included.
    lock = Dictionary(Type=Name.SigFieldLock, Action=Name.All)
    merged_field(pdf, "Unterschrift Auftraggeber", rect=[56, 80, 256, 140], Lock=lock)
    merged_field(pdf, "Unterschrift Auftragnehmer", rect=[320, 80, 520, 140])


def case_seed_values(pdf):
    # Wishes and requirements we can meet: the PKCS #7 format first, SHA-256
    # among the digests, the reason from the list (all three required).
    seed = Dictionary(Type=Name.SV, Ff=2 | 8 | 64,
                      SubFilter=Array([Name("/adbe.pkcs7.detached"), Name("/ETSI.CAdES.detached")]),
                      DigestMethod=Array([Name.SHA256, Name.SHA512]),
                      Reasons=Array([String("Genehmigt"), String("Geprüft")]))
    merged_field(pdf, "Unterschrift Auftraggeber", SV=pdf.make_indirect(seed))


def case_seed_unmet(pdf):
    seed = Dictionary(Type=Name.SV, Ff=2, SubFilter=Array([Name("/adbe.x509.rsa_sha1")]))
    merged_field(pdf, "Unterschrift Auftraggeber", SV=seed)


def case_text_field(pdf):
    text_field(pdf, "Betrag", "12.500 EUR")
    merged_field(pdf, "Unterschrift Auftraggeber")


def case_zero_size(pdf):
    merged_field(pdf, "Unterschrift Auftraggeber", rect=[0, 0, 0, 0])


# name: (builder, save options)
CASES = {
    "top-level": (case_top_level, {}),
    "kids": (case_kids, {}),
    "separate-widget": (case_separate_widget, {}),
    "object-stream": (case_separate_widget, {"object_stream_mode": pikepdf.ObjectStreamMode.generate}),
    "page-two": (case_page_two, {}),
    "rotated": (case_rotated, {}),
    "two-fields": (case_two_fields, {}),
    "locked": (case_locked, {}),
    "lock-all": (case_lock_all, {}),
    "seed-values": (case_seed_values, {"object_stream_mode": pikepdf.ObjectStreamMode.generate}),
    "seed-unmet": (case_seed_unmet, {}),
    "text-field": (case_text_field, {}),
    "zero-size": (case_zero_size, {}),
}


def make(contract, outdir):
    for name, (build, options) in CASES.items():
        with pikepdf.open(contract) as pdf:
            build(pdf)
            pdf.save(f"{outdir}/{name}.pdf", **options)


def inherited(node, key):
    seen = 0
    while node is not None and seen < 64:
        if key in node:
            return node[key]
        node = node.get("/Parent")
        seen += 1
    return None


def number_text(value):
    text = f"{float(value):.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def inspect(path):
    with pikepdf.open(path) as pdf:
        pages = {page.obj.objgen: index + 1 for index, page in enumerate(pdf.pages)}
        page_of = {}
        for page in pdf.pages:
            for annotation in page.obj.get("/Annots", Array()):
                page_of[annotation.objgen] = pages[page.obj.objgen]
        lines = []

        def walk(node, prefix):
            name = prefix
            if "/T" in node:
                part = str(node.T)
                name = f"{prefix}.{part}" if prefix else part
            kids = [kid for kid in node.get("/Kids", Array())]
            fields = [kid for kid in kids if "/T" in kid]
            widgets = [kid for kid in kids if "/T" not in kid]
            if "/Rect" in node:
                widgets.insert(0, node)
            if fields:
                for kid in fields:
                    walk(kid, name)
                return
            widget = widgets[0] if widgets else None
            rect = [min(widget.Rect[0], widget.Rect[2]), min(widget.Rect[1], widget.Rect[3]),
                    max(widget.Rect[0], widget.Rect[2]), max(widget.Rect[1], widget.Rect[3])] if widget else []
            value = inherited(node, "/V")
            subfilter, action = "-", "-"
            if value is not None and isinstance(value, Dictionary):
                subfilter = str(value.get("/SubFilter", "-"))
                for reference in value.get("/Reference", Array()):
                    if reference.get("/TransformMethod") == Name.FieldMDP:
                        params = reference.TransformParams
                        action = str(params.Action) + "".join(f" {str(f)}" for f in params.get("/Fields", Array()))
            lines.append("\t".join([
                name, str(inherited(node, "/FT")),
                str(page_of.get(widget.objgen, "-")) if widget is not None else "-",
                " ".join(number_text(v) for v in rect),
                "signed" if value is not None else "empty", subfilter, action]))

        for field in pdf.Root.get("/AcroForm", Dictionary()).get("/Fields", Array()):
            walk(field, "")
        signature_fields = sum(1 for line in lines if line.split("\t")[1] == "/Sig")
        print(f"fields {signature_fields}")
        for line in lines:
            print(line)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "inspect":
        inspect(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
