// The incremental update of a signature: appearance, signature dictionary
// with the /ByteRange and /Contents placeholders, widget, page, AcroForm and
// catalog, then the cross-reference section (ISO 32000-1, 12.7 and 12.8).

#include "infra/LogStream.h"
#include "pdf/document/SeedValues.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfTextString.h"
#include "pdf/update/SigImageObject.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"

#include <limits>

namespace Norvik::veloris {

namespace {

// These are the nominal sizes a new object may take from the update budget. makeRoom grows
// capacity only by the amount a text exceeds them.
constexpr std::size_t signatureDictionaryCapacity = 19456;
constexpr std::size_t widgetCapacity = 2048;
constexpr std::size_t acroFormCapacity = 2048;
constexpr int signatureRevision = 119;
// Upper bound for the end of the /Contents string, so that byte positions fit the int32 fields of
// pdfUpdate.
constexpr std::int64_t largestOffset = 2147483646;

// "/M(D:YYYYMMDDHHMMSSZ)" in UTC (ISO 32000-1, 7.9.4).
std::string signingTimeText(std::time_t now) {
    std::tm utc{};
    // gmtime_r fills broken-down UTC time. tm_year counts from 1900 and tm_mon from 0, hence the
    // additions below.
    gmtime_r(&now, &utc);
    return "/M(D:" + paddedText(utc.tm_year + 1900, 4, '0') + paddedText(utc.tm_mon + 1, 2, '0') +
           paddedText(utc.tm_mday, 2, '0') + paddedText(utc.tm_hour, 2, '0') + paddedText(utc.tm_min, 2, '0') +
           paddedText(utc.tm_sec, 2, '0') + "Z)";
}

// An object larger than its nominal size (long texts) takes the excess from
// the update buffer's budget as well, so it never fails for its texts alone.
bool makeRoom(pdfUpdate& upd, std::size_t size, std::size_t nominal) {
    if (size <= nominal) return true;
    const std::size_t excess = size - nominal;
    // Keeps capacity plus the excess within int32 range. If it would overflow, the object is
    // refused instead.
    if (excess > std::numeric_limits<std::int32_t>::max() - static_cast<std::size_t>(upd.capacity)) return false;
    upd.capacity += static_cast<std::uint32_t>(excess);
    return true;
}

// New versions of existing objects copy them whole (a page written on one
// 20 000-byte line): the buffer grows for them instead of refusing the document.
bool makeRoomForChanged(pdfUpdate& upd, std::size_t size) { return upd.makeRoomForChanged(size); }

}  // namespace

int pdfTools::addSignatureDictionary(bool qualified, const SignatureParameters& parameters) {
    // Default terms: the filter chosen by qualified, the default subfilter and an empty reference
    // text.
    return addSignatureDictionary(SignatureDictionaryTerms{defaultFilter(qualified), kDefaultSubFilter, {}}, parameters);
}

int pdfTools::addSignatureDictionary(const SignatureDictionaryTerms& terms, const SignatureParameters& parameters) {
    pdfUpdate& upd = *fp_pdf->upd;
    // The dictionary takes the next free number. addNew refuses any other number, so no object may
    // be added between here and addNew.
    const int n = upd.nextNumber;
    std::string text;
    // A document timestamp carries no /M, /Name, /Location or /Reason. Only its type, filter and
    // subfilter precede /ByteRange.
    if (documentTimestamp) {
        // The token's genTime is the time; a document timestamp has no signer texts.
        text = intText(n) + " 0 obj\n<</Type/DocTimeStamp/Filter/Adobe.PPKLite/SubFilter/ETSI.RFC3161";
    } else {
        text = intText(n) + " 0 obj\n<</Type/Sig/Filter" + lex::nameToken(terms.filter) + "/SubFilter" +
               lex::nameToken(terms.subFilter) + "/R " + intText(signatureRevision);
        const std::string time = signingTimeText(signingClock());
        logDebug("PdfTools: generating time string: ", time);
        text += time;
        // The texts are PDF text strings, escaped for the literal string.
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"/Name(", parameters.signer()},
                                         {"/Location(", parameters.location()},
                                         {"/Reason(", parameters.reason()}}) {
            // Empty texts are left out instead of being written as empty strings.
            if (!value.empty()) text += key + pdfLiteralText(value) + ")";
        }
    }
    // terms.reference is appended exactly as given, between the signer texts and /ByteRange.
    text += terms.reference;
    text += "/ByteRange[";
    // This is the absolute file position of the first placeholder digit. upd.offset is where this
    // object will begin, because addNew writes the text at the current offset.
    const std::int64_t byteRangePos = static_cast<std::int64_t>(upd.offset) + static_cast<std::int64_t>(text.size());
    // This 31-character placeholder is overwritten later by fillByteRange with text of the same
    // width, so no offset after it moves.
    text += "0 0000000000 0000000000 0000000]/Contents<";
    // contentsPos points at the '<' itself, hence the minus one. The byte range excludes
    // everything from '<' through '>'.
    const std::int64_t contentsPos =
        static_cast<std::int64_t>(upd.offset) + static_cast<std::int64_t>(text.size()) - 1;
    // contentsSpan counts '<', the hex digits and '>'. It must be even so the digits come in
    // pairs, at least the default span, and the string must end within largestOffset.
    if (contentsSpan < pdfUpdate::contentsSpan || contentsSpan % 2 != 0 || contentsPos > largestOffset - contentsSpan)
        return setStatus(PDFOFFSET_ERROR);
    // Zero digits fill the string, and the signature's hex later overwrites their start. A span of
    // 16386, for example, leaves 16384 digits, room for 8192 DER bytes.
    text.append(static_cast<std::size_t>(contentsSpan) - 2, '0');
    // The '>' closes the hex string, and the space separates it from the dictionary's '>>'.
    text += "> >>\r\nendobj\r\n";
    if (!makeRoom(upd, text.size(), signatureDictionaryCapacity)) return setStatus(PDFUPDATEFULL_ERROR);
    // Positions are stored only after every check has passed. A refused dictionary therefore
    // leaves byteRangePos unset, and writeXref skips fillByteRange.
    upd.byteRangePos = static_cast<std::int32_t>(byteRangePos);
    upd.contentsPos = static_cast<std::int32_t>(contentsPos);
    upd.contentsLength = contentsSpan;
    const int status = upd.addNew(text, n);
    if (status != PDF_OK) return setStatus(status);
    // The object number is returned on success. Callers treat a negative result as failure.
    return n;
}

int pdfTools::addWidget(int page, int signature, int blank, int appearance, const std::string& description,
                        vlpdf::SigImageObject placed, bool visible, bool qualified) {
    pdfUpdate& upd = *fp_pdf->upd;
    const int n = upd.nextNumber;
    // The field name viewers show; the description is empty from the window.
    // Only the description is encoded, unless it needs UTF-16: then the
    // whole title is one UTF-16 text string.
    const std::string prefix = qualified ? "Qualifizierte Norvik Signatur - " : "Norvik Signatur - ";
    // For signature object 12 and description "Test", the title is the prefix followed by "Test
    // (12)".
    const std::string suffix = " (" + intText(signature) + ")";
    // If the description needs UTF-16, the whole title goes through pdfLiteralText as one text
    // string. Otherwise only the description is encoded, between the plain prefix and suffix.
    const std::string title = documentTimestamp ? "Norvik Zeitstempel" + suffix
                              : needsUnicode(description) ? pdfLiteralText(prefix + description + suffix)
                                                          : prefix + pdfLiteralText(description) + suffix;
    std::string text;
    if (visible) {
        // placed is a copy, so converting its corners here leaves the caller's appearance
        // untouched.
        placed.placeRectangle();
        const auto rect = placed.rectValues();
        // /F 132: print and locked. Only once: a dictionary must not repeat
        // a key (ISO 32000-1, 7.3.7), and readers differ in which one wins.
        text = intText(n) + " 0 obj\n<</Subtype/Widget/FT/Sig/P " + intText(page) + " 0 R/T(" + title +
               ")/V " + intText(signature) + " 0 R/AP<</N " + intText(appearance) + " 0 R>>/Rect[" +
               fixedText(rect[0]) + " " + fixedText(rect[1]) + " " + fixedText(rect[2]) + " " + fixedText(rect[3]) +
               "]/F 132/Type/Annot>>\r\nendobj\r\n";
    } else {
        // An all-zero /Rect with /F 4 gives a widget with no area on the page. Its appearance is
        // the blank object.
        text = intText(n) + " 0 obj\n<</Rect[0.0 0.0 0.0 0.0]/Subtype/Widget/F 4/FT/Sig/P " + intText(page) +
               " 0 R/T(" + title + ")/V " + intText(signature) + " 0 R/AP<</N " + intText(blank) +
               " 0 R>>>>\r\nendobj\r\n";
    }
    // The widget may exceed its nominal size only by as much as makeRoom can add to capacity.
    if (!makeRoom(upd, text.size(), widgetCapacity)) return setStatus(PDFUPDATEFULL_ERROR);
    const int status = upd.addNew(text, n);
    if (status != PDF_OK) return setStatus(status);
    return n;
}

int pdfTools::updateAcroForm(int acroForm, int widget) {
    // An object carrying /FT Sig is treated as a field, not a form. The update then goes on
    // without changing it, and 0 is returned.
    if (checkParam(acroForm, "/FT", "Sig")) {
        // A signature field in place of a form dictionary: left alone.
        logError("PdfTools: checkParam returns false");
        return 0;
    }
    // fillRefInArray yields a new version of the object with the widget added to /Fields. No
    // result counts as a format error.
    auto changed = fillRefInArray(acroForm, "/Fields", widget);
    if (!changed) {
        logError("PdfTools: updateAcroForm return with PDFFORMAT_ERROR");
        return setStatus(PDFFORMAT_ERROR);
    }
    std::string text(changed->object->text());
    // SignaturesExist and AppendOnly (ISO 32000-1, 12.7.2). An AcroForm
    // written inline in the catalog gets them in its own dictionary; an
    // existing value stays as it is.
    std::size_t open = lex::dictionaryAt(text, text.find("obj") + 3, text.size());
    std::size_t end = text.size();
    // When the AcroForm number is the catalog's own, the form is the inline /AcroForm dictionary,
    // so the search for /SigFlags is narrowed to its bounds.
    if (acroForm == fp_pdf->raw->rootNum) {
        auto form = lex::dictValue(text, open, end, "AcroForm");
        if (form && form->kind == lex::Kind::Dictionary) {
            open = form->begin;
            end = form->end;
        }
    }
    const lex::Lookup flags = lex::lookup(text, open, end, "SigFlags");
    if (!flags.wellFormed) {
        logError("PdfTools: updateAcroForm return with PDFFORMAT_ERROR");
        return setStatus(PDFFORMAT_ERROR);
    }
    // The entry is inserted right after '<<', so an existing /SigFlags is never duplicated. For
    // example, "<</Fields[...]>>" becomes "<</SigFlags 3/Fields[...]>>".
    if (!flags.value) text.insert(open + 2, "/SigFlags 3");
    // The object is copied whole, so capacity grows by its size before addChanged checks the room
    // left.
    if (!makeRoomForChanged(*fp_pdf->upd, text.size())) return setStatus(PDFUPDATEFULL_ERROR);
    // The new version keeps the number and generation of the object it replaces.
    const int status = fp_pdf->upd->addChanged(text, changed->number, changed->generation);
    if (status < 0) {
        logError("PdfTools: updateAcroForm return with error", status);
        return setStatus(status);
    }
    // 0 means success here. createSigUpdate treats any other result as failure.
    return 0;
}

int pdfTools::updateCatalog(int acroForm) {
    pdfUpdate& upd = *fp_pdf->upd;
    auto catalog = readObject(upd.rootNum);
    // open is the catalog's outer '<<'. A missing object or dictionary is a parse error.
    const std::size_t open = catalog ? lex::dictionaryAt(catalog->text(), 0, catalog->text().size()) : lex::npos;
    if (open == lex::npos) return setStatus(PDFPARSE_ERROR);
    // The generation comes from the input's cross-reference data when known, and otherwise from
    // the root generation recorded when the update began.
    const int generation = fp_pdf->raw->generationOf(upd.rootNum).value_or(upd.rootGen);
    // /AcroForm goes first, and the old dictionary follows from just after its '<<', so all
    // earlier entries stay.
    const std::string text = intText(upd.rootNum) + " " + intText(generation) + " obj\n<</AcroForm " +
                             intText(acroForm) + " 0 R" + std::string(catalog->text().substr(open + 2));
    if (!makeRoomForChanged(upd, text.size())) return setStatus(PDFUPDATEFULL_ERROR);
    const int status = upd.addChanged(text, upd.rootNum, generation);
    // A negative addChanged result is passed to setStatus. PDF_OK is returned as it is.
    return status < 0 ? setStatus(status) : status;
}

int pdfTools::createSigUpdate(const SignatureParameters& parameters, bool qualified,
                              const vlpdf::SigImageObject& appearance) {
    // Any change from the default instance's corners, page, picture or media box makes the
    // signature visible.
    const bool visible = !vlpdf::isInvisible(appearance);
    logDebug(visible ? "PdfTools: generating update for visible signature"
                     : "PdfTools: generating update for invisible signature");
    // initialize creates the update buffer only once. Its capacity depends on visibility.
    if (!initialize(fp_pdf.get(), visible)) {
        logError("pdfTools: initialize failed");
        return setStatus(PDFMEMORY_ERROR);
    }
    // A status already set on the document stops the update before anything is written.
    if (fp_pdf->status != PDF_OK) return fp_pdf->status;
    pdfUpdate& upd = *fp_pdf->upd;
    // A document timestamp is an allowed change even under P 1.
    if (!documentTimestamp && docMdpPermissions() == 1) {
        logError("PdfTools: the document is certified and allows no changes");
        return setStatus(PDFCERTIFIED_ERROR);
    }

    // work is the copy handed to addImage and addWidget. page stays -1 until addImage (visible) or
    // findAPage (invisible) supplies the page object that the widget and /Annots refer to.
    vlpdf::SigImageObject work = appearance;
    int page = -1;
    int image = 0;
    if (visible) {
        image = addImage(work, page);
        if (image < 0) {
            logError("PdfTools: adding signature image with error", fp_pdf->status);
            return setStatus(fp_pdf->status);
        }
        logDebug("PdfTools: sigImageObjID = ", image);
        // The rotation must be known before addWidget, whose placeRectangle and rectValues depend
        // on it.
        work.rotation = getRotation(page);
    }

    // The blank object is written for both kinds of signature. An invisible widget uses it as its
    // appearance.
    const int blank = addBlank();
    if (blank < 0) {
        logError("pdfTools: error adding DSBlank Object ", blank);
        return setStatus(blank);
    }
    logDebug("pdfTools: DSBlank Object id = ", blank);

    // appearanceForm stays 0 for an invisible signature, whose widget refers to blank instead.
    int appearanceForm = 0;
    if (visible) {
        const int frm = addFrm(blank, image, work);
        if (frm < 0) {
            logError("pdfTools: error adding FRM ", frm);
            return setStatus(frm);
        }
        logDebug("pdfTools: lFRMObjNum = ", frm);
        appearanceForm = addAppearance(frm, work);
        if (appearanceForm < 0) {
            logError("pdfTools: error adding app dict ", appearanceForm);
            return setStatus(appearanceForm);
        }
        logDebug("pdfTools: appDictObjNum = ", appearanceForm);
    }

    // Each object takes nextNumber in creation order: image, blank, form and appearance, then the
    // signature dictionary, the widget and perhaps a new AcroForm.
    const int signature = addSignatureDictionary(qualified, parameters);
    if (signature < 0) {
        logError("pdfTools: error creating signature dictionary ", signature);
        return setStatus(signature);
    }
    logDebug("pdfTools: signatureDictionaryID = ", signature);

    if (!visible) {
        page = findAPage();
        if (page < 0) {
            logError("pdfTools: error finding page ", page);
            return setStatus(page);
        }
        logDebug("pdfTools: pageObjectID = ", page);
    }

    const int widget = addWidget(page, signature, blank, appearanceForm, parameters.description(), work, visible,
                                 qualified);
    if (widget < 0) {
        logError("pdfTools: error creating signature field ", widget);
        return setStatus(widget);
    }
    logDebug("pdfTools: lSigFieldNum = ", widget);

    // The page lists the widget in /Annots (ISO 32000-1, 12.5.2).
    int status = PDF_OK;
    // The result is a new version of the page with the widget reference in /Annots.
    auto pageVersion = fillRefInArray(page, "/Annots", widget);
    if (!pageVersion) {
        status = PDFFORMAT_ERROR;
    } else if (pageVersion->object->length() == 0) {
        logError("pdfTools: lObject->data == nullptr ");
        status = PDFFORMAT_ERROR;
    } else {
        // A changed object keeps its own generation, or every reference to
        // it would point at nothing.
        status = makeRoomForChanged(upd, static_cast<std::size_t>(pageVersion->object->length()))
                     ? upd.addChanged(*pageVersion->object, pageVersion->number, pageVersion->generation)
                     : PDFUPDATEFULL_ERROR;
    }
    if (status < 0) {
        logError("PdfTools: return with error", status);
        return setStatus(status);
    }

    // getReference gives 0 when the catalog has no /AcroForm, and a negative status on error.
    const int acroForm = getReference(upd.rootNum, "/AcroForm");
    if (acroForm < 0) return setStatus(acroForm);
    int newAcroForm = 0;
    if (acroForm == 0) {
        newAcroForm = upd.nextNumber;
        std::string text;
        if (visible) {
            logDebug("pdfTools: newAcroForm visual with id ", newAcroForm);
            // /DR names the blank object as the XObject resource DSz.
            text = intText(newAcroForm) + " 0 obj\n<</Fields[" + intText(widget) +
                   " 0 R]/SigFlags 3/DR<</XObject<</DSz " + intText(blank) + " 0 R>>>>>>\r\nendobj\r\n";
        } else {
            logDebug("pdfTools: newAcroForm with id ", newAcroForm);
            text = intText(newAcroForm) + " 0 obj\n<</Fields[" + intText(widget) + " 0 R]/SigFlags 3>>\r\nendobj\r\n";
        }
        // A new AcroForm must fit its nominal size. Capacity is not grown for it.
        status = text.size() > acroFormCapacity ? PDFUPDATEFULL_ERROR : upd.addNew(text, newAcroForm);
    } else {
        const int r = updateAcroForm(acroForm, widget);
        if (r != 0) {
            logError("PdfTools: UAF return with error ", r);
            return setStatus(r);
        }
        logDebug("PdfTools: updateAcroForm 0");
    }
    if (status < 0) {
        logError("PdfTools: 1 return with error ", status);
        return setStatus(status);
    }
    // Only a new AcroForm needs the catalog rewritten to refer to it. An existing one is already
    // referenced.
    if (newAcroForm != 0) {
        status = updateCatalog(newAcroForm);
        if (status < 0) {
            logError("PdfTools: 2 return with error ", status);
            return setStatus(status);
        }
    }
    if (!fp_pdf->upd) {
        logError("PdfTools: fp_pdf->upd is null ");
        return setStatus(PDFMEMORY_ERROR);
    }
    // writeXref closes the update and appends the cross-reference section. Only then is the final
    // length known, so /ByteRange is filled inside it.
    status = upd.writeXref();
    logDebug("PdfTools: createSigUpdate returns ", status);
    return setStatus(status);
}

}  // namespace Norvik::veloris
