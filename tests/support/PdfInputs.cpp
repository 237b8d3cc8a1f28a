/*
 * Builds small PDF files as text. tinyPdf writes the header, then each body as object 1, 2, 3 and
 * onward in list order, then a classic cross-reference table of their byte offsets and a trailer
 * whose startxref points at that table. The other three functions only assemble extra object
 * bodies and dictionary fragments and hand them to tinyPdf. Their references such as 4 0 R and 5 0
 * R hold only because the entries of `more` are numbered 4, 5 and onward in the order given.
 */
#include "tests/support/PdfInputs.h"

namespace veloris::test {

std::string tinyPdf(const std::string& catalogExtra, const std::vector<std::string>& more,
                    const std::string& pageExtra) {
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R" + catalogExtra + ">>",
                                       "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]" + pageExtra + ">>"};
    bodies.insert(bodies.end(), more.begin(), more.end());
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The offset is taken before "N 0 obj" is written, because a table entry must point at the
        // first byte of the object's header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The subsection starts at object 0 and counts one more than the bodies, since object 0 is the
    // required free entry heading the table.
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // Each entry is a ten-digit, zero-padded offset plus " 00000 n \n", so every table line
        // has the same 20-byte width as the free entry.
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string certifiedPdf(int permissions) {
    // The catalog's /Perms names object 4, a signature dictionary whose ByteRange and Contents are
    // zero placeholders, with the DocMDP level taken from `permissions`.
    return tinyPdf("/Perms<</DocMDP 4 0 R>>",
                   {"<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 0 0 0]/Contents<00>"
                    "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</P " +
                    std::to_string(permissions) + "/V/1.2>>>>]>>"});
}

std::string documentTimestampPdf() {
    // Object 4 is the signature field, a widget listed in both the form and the page's /Annots,
    // and its /V names object 5, the timestamp dictionary.
    return tinyPdf("/AcroForm<</Fields[4 0 R]/SigFlags 3>>",
                   {"<</FT/Sig/T(Zeitstempel)/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R/V 5 0 R>>",
                    "<</Type/DocTimeStamp/Filter/Adobe.PPKLite/SubFilter/ETSI.RFC3161/ByteRange[0 0 0 0]"
                    "/Contents<00>>>"},
                   "/Annots[4 0 R]");
}

std::string annotatedPdf(int links, int formFields) {
    std::vector<std::string> objects;
    std::string annotations;
    std::string fields;
    // Links take numbers 4 onward first and fields follow. Each rectangle sits 40 points below the
    // one before: i = 0 spans 700 to 730, i = 1 spans 660 to 690.
    for (int i = 0; i < links + formFields; ++i) {
        const std::string number = std::to_string(4 + i);
        const std::string rect = "/Rect[50 " + std::to_string(700 - 40 * i) + " 300 " + std::to_string(730 - 40 * i) + "]";
        annotations += number + " 0 R ";
        if (i < links) {
            objects.push_back("<</Type/Annot/Subtype/Link" + rect + "/Border[0 0 1]/A<</S/URI/URI(https://norvik.example/" +
                              number + ")>>>>");
        } else {
            // Every annotation goes into the page's /Annots, but only the text fields are listed
            // in the form's /Fields.
            fields += number + " 0 R ";
            objects.push_back("<</Type/Annot/Subtype/Widget/FT/Tx/T(Feld" + number + ")/V(Wert " + number + ")" + rect +
                              "/P 3 0 R/F 4/DA(/Helv 12 Tf 0 g)>>");
        }
    }
    // A form dictionary, with its default appearance and Helvetica font resource, is written only
    // when at least one field exists.
    const std::string form =
        formFields > 0 ? "/AcroForm<</Fields[" + fields + "]/DA(/Helv 12 Tf 0 g)/DR<</Font<</Helv<</Type/Font"
                         "/Subtype/Type1/BaseFont/Helvetica>>>>>>>>"
                       : "";
    return tinyPdf(form, objects, "/Annots[" + annotations + "]");
}

}  // namespace veloris::test
