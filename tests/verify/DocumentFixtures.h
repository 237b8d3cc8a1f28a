#pragma once
// A small form document for the verification of whole PDFs, and the
// updates the tests append to it: signatures made by the openssl command
// over the byte ranges (approval, certification, FieldMDP lock), form
// filling, annotations, page content, validation data.
//
//   1 catalog (/AcroForm with the fields)   2 page tree   3 the page
//   4 signature field "Unterschrift"         5 page content
//   6 text field "Name" with its appearance 7, font 8
//   9 text field "Ort"                       10 signature field "Gegenzeichnung"
// Objects from 11 on are the updates'.

#include <map>
#include <string>

#include "tests/support/PdfInputs.h"
#include "tests/support/PdfUpdates.h"

namespace veloris::test {

inline std::string withEntry(std::string dictionary, const std::string& entry) {
    const std::size_t close = dictionary.rfind(">>");
    dictionary.insert(close, entry);
    return dictionary;
}

inline std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

inline std::string streamObject(const std::string& dictionary, const std::string& data) {
    return "<<" + dictionary + "/Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
}

inline std::string formDocument() {
    return tinyPdf("/AcroForm<</Fields[4 0 R 6 0 R 9 0 R 10 0 R]/DA(/Helv 0 Tf 0 g)>>",
                   {"<</Type/Annot/Subtype/Widget/FT/Sig/T(Unterschrift)/Rect[50 50 250 120]/F 4/P 3 0 R>>",
                    streamObject("", "BT /F1 12 Tf 72 720 Td (Vertrag) Tj ET"),
                    "<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/Rect[50 700 250 720]/F 4/P 3 0 R/DA(/F1 10 Tf 0 g)"
                    "/AP<</N 7 0 R>>>>",
                    streamObject("/Type/XObject/Subtype/Form/BBox[0 0 200 20]", ""),
                    "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                    "<</Type/Annot/Subtype/Widget/FT/Tx/T(Ort)/Rect[50 660 250 680]/F 4/P 3 0 R/DA(/F1 10 Tf 0 g)>>",
                    "<</Type/Annot/Subtype/Widget/FT/Sig/T(Gegenzeichnung)/Rect[300 50 500 120]/F 4/P 3 0 R>>"},
                   "/Annots[4 0 R 6 0 R 9 0 R 10 0 R]/Contents 5 0 R/Resources<</Font<</F1 8 0 R>>>>");
}

// The field `field` signed with a signature dictionary numbered `number`;
// sigExtra goes into that dictionary, the catalog gets catalogExtra.
inline std::string signField(const std::string& pdf, int field, int number, const ContentsMaker& make,
                             const std::string& subFilter = "ETSI.CAdES.detached", const std::string& sigExtra = {},
                             const std::string& catalogExtra = {}) {
    std::map<int, std::string> objects{
        {field, withEntry(objectText(pdf, field), "/V " + std::to_string(number) + " 0 R")},
        {number, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/" + subFilter + "/M(D:20261216210900+01'00')" + sigExtra +
                     "/ByteRange %BYTERANGE% /Contents %CONTENTS%>>"}};
    if (!catalogExtra.empty()) objects[1] = withEntry(objectText(pdf, 1), catalogExtra);
    return appendSigned(pdf, objects, make);
}

inline std::string docMdp(int permissions) {
    return "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</Type/TransformParams/P " +
           std::to_string(permissions) + "/V/1.2>>>>]";
}

inline std::string fieldMdp(const std::string& fields) {
    return "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/TransformParams/Action/Include"
           "/Fields[" + fields + "]/V/1.2>>>>]";
}

// Updates after signing. `next` is the first free object number.
inline std::string fillName(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{6, replaced(withEntry(objectText(pdf, 6), "/V(Erika Mustermann)"), "/N 7 0 R",
                                           "/N " + std::to_string(next) + " 0 R")},
                              {next, streamObject("/Type/XObject/Subtype/Form/BBox[0 0 200 20]",
                                                  "BT /F1 10 Tf 2 5 Td (Erika Mustermann) Tj ET")}});
}

inline std::string fillNameInPlace(const std::string& pdf) {
    return appendUpdate(pdf, {{6, withEntry(objectText(pdf, 6), "/V(Erika Mustermann)")},
                              {7, streamObject("/Type/XObject/Subtype/Form/BBox[0 0 200 20]",
                                               "BT /F1 10 Tf 2 5 Td (Erika Mustermann) Tj ET")}});
}

inline std::string fillPlace(const std::string& pdf) {
    return appendUpdate(pdf, {{9, withEntry(objectText(pdf, 9), "/V(Berlin)")}});
}

// The page's /Annots with one more reference, however its writer spaced it.
inline std::string withAnnotation(std::string page, int number) {
    const std::size_t open = page.find('[', page.find("/Annots"));
    page.insert(open + 1, std::to_string(number) + " 0 R ");
    return page;
}

inline std::string addNote(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{3, withAnnotation(objectText(pdf, 3), next)},
                              {next, "<</Type/Annot/Subtype/Text/Rect[300 700 320 720]/Contents(Bitte pruefen)/P 3 0 R>>"}});
}

// A comment in the shape of a "hide" shadow attack: an opaque box with an
// appearance, drawn over the signed word "Vertrag" (at 72 720).
inline std::string coverText(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{3, withAnnotation(objectText(pdf, 3), next)},
                              {next, "<</Type/Annot/Subtype/FreeText/Rect[60 705 200 740]/DA(/F1 12 Tf 0 g)/Contents()"
                                     "/P 3 0 R/AP<</N " + std::to_string(next + 1) + " 0 R>>>>"},
                              {next + 1, streamObject("/Type/XObject/Subtype/Form/BBox[0 0 140 35]", "1 g 0 0 140 35 re f")}});
}

// The same box in the empty lower half of the page.
inline std::string boxInTheMargin(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{3, withAnnotation(objectText(pdf, 3), next)},
                              {next, "<</Type/Annot/Subtype/Square/Rect[300 300 440 335]/C[1 0 0]/P 3 0 R>>"}});
}

// A tagged comment: the annotation and the structure tree that tags it
// (ISO 32000-1, 14.7), as a reader that tags its comments writes them.
inline std::string addTaggedNote(const std::string& pdf, int next) {
    const auto n = [next](int i) { return std::to_string(next + i) + " 0 R"; };
    return appendUpdate(pdf, {{1, withEntry(objectText(pdf, 1), "/StructTreeRoot " + n(1) + "/MarkInfo<</Marked true>>")},
                              {3, withEntry(withAnnotation(objectText(pdf, 3), next), "/StructParents 0")},
                              {next, "<</Type/Annot/Subtype/Text/Rect[300 700 320 720]/Contents(Bitte pruefen)/P 3 0 R"
                                     "/StructParent 1>>"},
                              {next + 1, "<</Type/StructTreeRoot/K " + n(2) + "/ParentTree " + n(3) + ">>"},
                              {next + 2, "<</Type/StructElem/S/Annot/P " + n(1) + "/K<</Type/OBJR/Obj " + n(0) +
                                             "/Pg 3 0 R>>>>"},
                              {next + 3, "<</Nums[1 " + n(2) + "]>>"}});
}

inline std::string addPage(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{2, "<</Type/Pages/Kids[3 0 R " + std::to_string(next) + " 0 R]/Count 2>>"},
                              {next, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"}});
}

inline std::string removePage(const std::string& pdf) {
    return appendUpdate(pdf, {{2, "<</Type/Pages/Kids[]/Count 0>>"}});
}

inline std::string changeContent(const std::string& pdf) {
    return appendUpdate(pdf, {{5, streamObject("", "BT /F1 12 Tf 72 720 Td (Kaufvertrag ueber 1 000 000 EUR) Tj ET")}});
}

inline std::string replaceContent(const std::string& pdf, int next) {
    return appendUpdate(pdf, {{3, replaced(objectText(pdf, 3), "/Contents 5 0 R", "/Contents " + std::to_string(next) + " 0 R")},
                              {next, streamObject("", "BT /F1 12 Tf 72 720 Td (Anderer Vertrag) Tj ET")}});
}

}  // namespace veloris::test
