// The incremental update of a signature that goes into a signature field the
// document already has (ISO 32000-1, 12.7.4.5 and 12.8): the appearance
// (the seal fitted into the widget's rectangle, or the blank form), the
// signature dictionary (with the field's lock as a FieldMDP reference), new
// versions of the field and its widget, the page only when it does not
// list the widget yet, the AcroForm only when its /SigFlags lack a bit.
// No field is added: the prepared one keeps its name, page and /Rect.

#include "infra/LogStream.h"
#include "pdf/document/SeedValues.h"
#include "pdf/pdfTools.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfTextString.h"
#include "pdf/update/DSBlankObj.h"
#include "pdf/update/DictionaryEdit.h"
#include "pdf/update/SigImageObject.h"

#include <algorithm>

namespace Norvik::veloris {

namespace {

constexpr int formCapacity = 1024;
constexpr int signatureFlags = 3;  // SignaturesExist and AppendOnly (12.7.2)

std::string referenceText(int number) { return intText(number) + " 0 R"; }

// The field's /Lock (Table 233) as the signature reference of a FieldMDP
// transform (12.8.2.4, Tables 253 and 256): after this signature the
// listed fields (or all, or all others) must not change.
std::string fieldLockReference(const rawPdf& raw, const std::shared_ptr<const IndirectObject>& field) {
    ResolvedValue lock = raw.lookup(field, field->value, "Lock");
    if (!lock || !lock->is(PdfValue::Type::Dictionary)) return {};
    ResolvedValue action = raw.lookup(lock.holder, *lock, "Action");
    std::string actionName = action && action->is(PdfValue::Type::Name) ? std::string(*action->name()) : "All";
    // An action we do not know locks everything: the stricter reading.
    if (actionName != "Include" && actionName != "Exclude") actionName = "All";
    std::string params = "<</Type/TransformParams/Action/";
    params += actionName;
    if (actionName != "All") {
        params += "/Fields[";
        ResolvedValue fields = raw.lookup(lock.holder, *lock, "Fields");
        if (fields && fields->is(PdfValue::Type::Array)) {
            for (const PdfValue& item : fields->items()) {
                ResolvedValue name = raw.resolve(fields.holder, &item);
                if (!name || !name->is(PdfValue::Type::String)) continue;
                params += '(';
                params += pdfLiteralText(utf8FromPdfText(*name->string()));
                params += ')';
            }
        }
        params += "]";
    }
    params += "/V/1.2>>";
    return "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams" + params + "/Data " +
           intText(raw.rootNum) + " " + intText(raw.rootGen) + " R>>]";
}

// The widget's size as the page is shown: width and height swap on a page
// turned by 90 or 270 degrees.
std::pair<double, double> shownSize(const FormField& field) {
    const double w = field.rect[2] - field.rect[0];
    const double h = field.rect[3] - field.rect[1];
    if (field.rotation == 90 || field.rotation == 270) return {h, w};
    return {w, h};
}

}  // namespace

int pdfTools::createFieldSigUpdate(const SignatureParameters& parameters, const SigningRequest& request,
                                   const vlpdf::SigImageObject& appearance) {
    const FieldTarget target = findSignatureField(
        request.field, FieldSignatureTerms{request.qualified, parameters.reason(), request.timestamped});
    if (!target.check.ok()) return setStatus(target.check.status);
    const FormField& field = target.field;
    // A widget without area stays invisible: there is nothing to draw into.
    const bool drawSeal = !vlpdf::isInvisible(appearance) && field.widget != 0 && hasArea(field.rect);
    logDebug("PdfTools: signing into the field \"", field.name, "\" (object ", field.field, ", widget ", field.widget,
             drawSeal ? ", with the seal)" : ", invisible)");
    if (!initialize(fp_pdf.get(), drawSeal)) {
        logError("pdfTools: initialize failed");
        return setStatus(PDFMEMORY_ERROR);
    }
    pdfUpdate& upd = *fp_pdf->upd;
    const rawPdf& raw = *fp_pdf->raw;

    int shown = 0;  // the widget's normal appearance
    if (drawSeal) {
        vlpdf::SigImageObject image = appearance;
        image.setObjectNumber(upd.nextNumber);
        image.setGeneration(0);
        const int imageNumber = upd.nextNumber;
        if (int status = upd.addNew(image.imageObjectText(), imageNumber); status != PDF_OK) return setStatus(status);
        // The picture fitted into the widget as the page shows it, its
        // aspect kept and centred; the form's matrix turns it with the page.
        const auto [width, height] = shownSize(field);
        const double pictureWidth = std::max(appearance.pixelWidth, 1);
        const double pictureHeight = std::max(appearance.pixelHeight, 1);
        const double scale = std::min(width / pictureWidth, height / pictureHeight);
        const double drawnWidth = pictureWidth * scale;
        const double drawnHeight = pictureHeight * scale;
        const std::string content = "q " + fixedText(drawnWidth) + " 0 0 " + fixedText(drawnHeight) + " " +
                                    fixedText((width - drawnWidth) / 2) + " " + fixedText((height - drawnHeight) / 2) +
                                    " cm /Seal Do Q\r\n";
        shown = upd.nextNumber;
        const std::string form = intText(shown) + " 0 obj\n<</Type/XObject/Subtype/Form/FormType 1/BBox[0.0 0.0 " +
                                 fixedText(width) + " " + fixedText(height) + "]/Matrix[" +
                                 rotationMatrix(field.rotation) + "]/Resources<</XObject<</Seal " +
                                 referenceText(imageNumber) + ">>/ProcSet[/PDF/ImageC]>>/Length " +
                                 intText(static_cast<long long>(content.size())) + ">>stream\r\n" + content +
                                 "endstream\r\nendobj\r\n";
        if (form.size() >= formCapacity) return setStatus(PDFUPDATEFULL_ERROR);
        if (int status = upd.addNew(form, shown); status != PDF_OK) return setStatus(status);
    } else {
        shown = addBlank();
        if (shown < 0) return shown;
    }

    SignatureDictionaryTerms terms{target.check.filter, target.check.subFilter,
                                   fieldLockReference(raw, objectOf(field.field))};
    const int signature = addSignatureDictionary(terms, parameters);
    if (signature < 0) {
        logError("pdfTools: error creating signature dictionary ", signature);
        return setStatus(signature);
    }

    // The field gets its value, the widget its appearance: one new version
    // when they are one dictionary. A separate widget repeats the value:
    // widely used readers start from the page's widget and take /V from it
    // without inheriting it from its field, and would see no signature.
    const auto changeObject = [&](int number, std::initializer_list<std::string_view> drop, const std::string& add) {
        auto object = objectOf(number);
        if (!object || !object->value.is(PdfValue::Type::Dictionary)) return setStatus(PDFPARSE_ERROR);
        const int generation = raw.generationOf(number).value_or(0);
        const std::string text = editedObject(*object, generation, object->value, drop, add);
        if (!upd.makeRoomForChanged(text.size())) return setStatus(PDFUPDATEFULL_ERROR);
        const int status = upd.addChanged(text, number, generation);
        return status < 0 ? setStatus(status) : PDF_OK;
    };
    const std::string value = "/V " + referenceText(signature);
    const std::string look = "/AP<</N " + referenceText(shown) + ">>";
    if (field.widget == field.field) {
        if (int status = changeObject(field.field, {"V", "AP"}, value + look); status < 0) return status;
    } else {
        if (int status = changeObject(field.field, {"V"}, value); status < 0) return status;
        if (field.widget != 0) {
            if (int status = changeObject(field.widget, {"V", "AP"}, value + look); status < 0) return status;
        }
    }

    // A widget that no page lists would not be shown: it joins the page its
    // /P names.
    if (field.widget != 0 && field.pageObject == 0) {
        const int page = getReference(field.widget, "P");
        auto pageObject = page > 0 ? objectOf(page) : nullptr;
        if (pageObject && pageObject->value.is(PdfValue::Type::Dictionary) && !pageObject->value.get("Kids")) {
            auto pageVersion = fillRefInArray(page, "/Annots", field.widget);
            if (!pageVersion) return setStatus(PDFFORMAT_ERROR);
            if (!upd.makeRoomForChanged(static_cast<std::size_t>(pageVersion->object->length())))
                return setStatus(PDFUPDATEFULL_ERROR);
            if (int status = upd.addChanged(*pageVersion->object, pageVersion->number, pageVersion->generation);
                status < 0)
                return setStatus(status);
        }
    }

    // The form says that it holds signatures and must only be appended to.
    auto catalog = objectOf(raw.rootNum);
    if (!catalog) return setStatus(PDFPARSE_ERROR);
    ResolvedValue form = raw.lookup(catalog, catalog->value, "AcroForm");
    if (!form || !form->is(PdfValue::Type::Dictionary)) return setStatus(PDFFORMAT_ERROR);
    const auto flags = raw.integerOf(form.holder, form->get("SigFlags"));
    const long long wanted = flags.value_or(0) | signatureFlags;
    if (!flags || *flags != wanted) {
        const int generation = raw.generationOf(form.holder->number).value_or(0);
        const std::string text =
            editedObject(*form.holder, generation, *form, {"SigFlags"}, "/SigFlags " + intText(wanted));
        if (!upd.makeRoomForChanged(text.size())) return setStatus(PDFUPDATEFULL_ERROR);
        if (int status = upd.addChanged(text, form.holder->number, generation); status < 0) return setStatus(status);
    }
    const int status = upd.writeXref();
    logDebug("PdfTools: createFieldSigUpdate returns ", status);
    return setStatus(status);
}

}  // namespace Norvik::veloris
