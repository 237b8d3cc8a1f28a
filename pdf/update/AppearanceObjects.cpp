// The appearance objects of a signature added to the update: the seal image,
// the blank form, the form "FRM" that draws both, and the appearance form
// that turns FRM with the page.

#include "infra/LogStream.h"
#include "pdf/update/DSBlankObj.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/update/SigImageObject.h"
#include "pdf/pdfTools.h"

namespace Norvik::veloris {

namespace {
constexpr int formCapacity = 1024;
}

int pdfTools::setStatus(int status) {
    if (fp_pdf) fp_pdf->status = status;
    return status;
}

int pdfTools::addImage(vlpdf::SigImageObject& appearance, int& page) {
    pdfUpdate& upd = *fp_pdf->upd;
    const int n = upd.nextNumber;
    appearance.setObjectNumber(n);
    appearance.setGeneration(0);
    page = findPage(fp_pdf->raw->rootNum, appearance.page, 0);
    if (page < 0) return setStatus(PDFPAGE_ERROR);
    appearance.mediaBox = getPageCoordinates(page).value_or("");
    // A query on the way may have failed (an unreadable page tree node).
    int status = fp_pdf->status;
    if (status == PDF_OK) status = upd.addNew(appearance.imageObjectText(), n);
    if (status != PDF_OK) {
        logError("PdfTools: return with error ", status);
        return setStatus(status);
    }
    return n;
}

int pdfTools::addBlank() {
    pdfUpdate& upd = *fp_pdf->upd;
    const vlpdf::DSBlankObj blank(upd.nextNumber);
    pdfObject object(formCapacity);
    object.append(blank.toString());
    const int status = upd.addNew(object, blank.objectNumber());
    if (status != PDF_OK) {
        logError("PdfTools: error adding blank object ", status);
        return setStatus(status);
    }
    return blank.objectNumber();
}

// A form object of at most formCapacity bytes as new object n.
int pdfTools::addForm(const std::string& text, int n) {
    pdfObject object(formCapacity);
    const int status = object.append(text) < 0 ? PDFUPDATEFULL_ERROR : fp_pdf->upd->addNew(object, n);
    if (status != PDF_OK) {
        logError("PdfTools: return with error ", status);
        return setStatus(status);
    }
    return n;
}

int pdfTools::addFrm(int blank, int image, const vlpdf::SigImageObject& appearance) {
    const int n = fp_pdf->upd->nextNumber;
    const double w = appearance.width();
    const double h = appearance.height();
    // The blank form, then the picture scaled from its unit square to the
    // form's bounding box.
    const std::string content = "q 1 0 0 1 0 0 cm /n0 Do Q\r\nq " + shortText(w) + " 0 0 " + shortText(h) +
                                " 0 0 cm /n2 Do Q\t % scale\r\n";
    const std::string text =
        intText(n) + " 0 obj\n<</Subtype/Form/Length " + intText(static_cast<long long>(content.size())) +
        "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]/Resources<</XObject<</n0 " + intText(blank) + " 0 R/n2 " +
        intText(image) + " 0 R>>/ProcSet[/PDF]>>/Type/XObject/BBox[0.0 0.0 " + fixedText(w) + " " + fixedText(h) +
        "]/FormType 1>>stream\r\n" + content + "\r\nendstream\r\nendobj\r\n";
    return addForm(text, n);
}

int pdfTools::addAppearance(int frm, const vlpdf::SigImageObject& appearance) {
    const int n = fp_pdf->upd->nextNumber;
    const std::string text = intText(n) + " 0 obj\n<</Subtype/Form/Length 26/Matrix[" +
                             rotationMatrix(appearance.rotation) + "]/Resources<</XObject<</FRM " + intText(frm) +
                             " 0 R>>/ProcSet[/PDF]>>/Type/XObject/BBox[0.0 0.0 " + fixedText(appearance.width()) +
                             " " + fixedText(appearance.height()) +
                             "]/FormType 1>>stream\r\nq 1 0 0 1 0 0 cm /FRM Do Q\r\nendstream\r\nendobj\r\n";
    return addForm(text, n);
}

}  // namespace Norvik::veloris
