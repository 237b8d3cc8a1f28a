#pragma once
// The signing engine: one object per signing run. load() opens a PDF in the
// document model (document/rawPdf.h), which reads only what is asked for;
// the queries answer what the signature update needs from one object's
// typed values at a time, references followed.
//
// Numbers inside the engine are formatted and parsed in the C locale
// (NumberText.h, ByteScan.h); the process locale is never switched, so the
// rest of the program keeps the user's locale.

#include "pdf/PdfStatus.h"
#include "pdf/SignatureFields.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/FormFields.h"
#include "pdf/document/pdfObject.h"
#include "pdf/pdfDocument.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

class SignatureParameters;
struct SigningRequest;
struct PreparationResult;
class PrefixDigest;
class MemorySource;
namespace vlpdf {
class SigImageObject;
}

// A new version of an object, to be filed under number and generation.
struct changedObject {
    std::unique_ptr<pdfObject> object;
    int number = 0;
    int generation = 0;
};

// What the signature dictionary says besides the signature's texts.
struct SignatureDictionaryTerms {
    std::string filter;      // /Filter
    std::string subFilter;   // /SubFilter
    std::string reference;   // "/Reference[...]" (a field lock), or empty
};

// A signature field of the loaded document found by name, with the check
// of a signature of given terms going into it.
struct FieldTarget {
    FieldCheck check;
    FormField field;
};

class pdfTools {
public:
    // Most references a list query returns.
    static constexpr std::size_t maxReferences = 10000;
    // Deepest page tree walked: real trees are a few levels deep, and a
    // chain of nested /Pages nodes in a crafted file must not exhaust the stack.
    static constexpr std::size_t maxPageTreeDepth = 1024;

    pdfTools() = default;
    ~pdfTools() = default;
    pdfTools(const pdfTools&) = delete;
    pdfTools& operator=(const pdfTools&) = delete;

    // Opens the document and reads its cross-reference data. 0 or a
    // negative status; -10 for an encrypted file, -31 for one with bytes
    // before its header, -12 for one too large for the engine's offsets.
    // A previous document is dropped first.
    int load(std::shared_ptr<const DocumentSource> source, const std::string& name);
    // The same for the whole file in memory (taken by move; no other copy
    // is made, and MobSig_getHash hands the bytes on into its file image).
    int load(std::vector<std::uint8_t> bytes, const std::string& name);

    pdfDocument* document() { return fp_pdf.get(); }
    const pdfDocument* document() const { return fp_pdf.get(); }

    // Removes every nested dictionary from the object text, keeping the
    // keys that held them: /Resources<</Font<<...>>>>/Rotate 90 becomes
    // /Resources/Rotate 90.
    static void cutOffSubDirectories(pdfObject& object);

    // Number of the object the key refers to; 0 when the key is absent; the
    // object's own number for an inline dictionary in an object with
    // /Fields; -3 on failure.
    int getReference(int object, std::string_view key);
    // Numbers of the references in the array at the key (direct, or an
    // indirect array object); empty when the key is absent; none when the
    // object cannot be read. At most maxReferences.
    std::optional<std::vector<int>> getReferences(int object, std::string_view key);
    // Integer value of the key; 0 when absent or unreadable; -3 (and the
    // document status -3) when the object cannot be read.
    int getIntValue(int object, std::string_view key);
    // Name, number or literal-string value of the key (not decoded).
    std::optional<std::string> getStrParam(int object, std::string_view key);
    // True when the key's value contains the expected text.
    bool checkParam(int object, std::string_view key, std::string_view expected);
    // Contents of the object's /MediaBox array ("0 0 595 842").
    std::optional<std::string> getArrayString(int object);
    // Media box of a page, inherited through /Parent.
    std::optional<std::string> getPageCoordinates(int page);
    // Object number of page `target` (1-based; -1 the last page) below
    // `node`, `counted` pages already passed. Top level: (rootNum, n, 0).
    // Below a /Pages node a negative result counts the pages passed; from
    // the catalog a page that does not exist gives -15.
    int findPage(int node, int target, int counted);
    // The first page of the document.
    int findAPage();
    // /Rotate of the page itself (not inherited), and as 0, 90, 180 or 270.
    std::optional<std::string> getRotateForPageObject(int page);
    int getRotation(int page);
    static std::string rotationMatrix(int rotation);
    // A new version of the object with a reference to `reference` (generation
    // 0) added to the array at the key; none on failure.
    std::optional<changedObject> fillRefInArray(int object, std::string_view key, int reference);

    // --- The signature update, after load() (one run per object) ---

    // Builds the update (appearance, signature dictionary with placeholders,
    // widget, page, AcroForm, catalog, cross-reference section) and
    // describes it. 0 or a negative status (also kept as the document
    // status); the result is only written on success.
    int prepareUpdate(const SignatureParameters& parameters, const SigningRequest& request,
                      const vlpdf::SigImageObject& appearance, PreparedUpdate& update);
    // prepareUpdate, then the digest over the byte ranges (continuing prefix
    // when it is usable) and the whole output image in the result (bytes
    // given to load() moved into it).
    int MobSig_getHash(const SignatureParameters& parameters, const SigningRequest& request,
                       PreparationResult& result, const vlpdf::SigImageObject& appearance,
                       PrefixDigest* prefix = nullptr);
    // The update without the digest; 0 or a negative status, also kept as
    // the document status.
    int createSigUpdate(const SignatureParameters& parameters, bool qualified,
                        const vlpdf::SigImageObject& appearance);

    // Steps of the update. Each returns the new object's number or a
    // negative status (kept as the document status too).
    int addImage(vlpdf::SigImageObject& appearance, int& page);
    int addBlank();
    int addForm(const std::string& text, int n);
    int addFrm(int blank, int image, const vlpdf::SigImageObject& appearance);
    int addAppearance(int frm, const vlpdf::SigImageObject& appearance);
    int addSignatureDictionary(bool qualified, const SignatureParameters& parameters);
    int addSignatureDictionary(const SignatureDictionaryTerms& terms, const SignatureParameters& parameters);
    int addWidget(int page, int signature, int blank, int appearance, const std::string& description,
                  vlpdf::SigImageObject placed, bool visible, bool qualified);
    // 0 or a negative status.
    int updateAcroForm(int acroForm, int widget);
    int updateCatalog(int acroForm);

    // --- Signing into a signature field the document already has ---

    // The field of that full name and whether a signature of these terms
    // may go into it (FieldCheck says why not).
    FieldTarget findSignatureField(const std::string& name, const FieldSignatureTerms& terms);
    // The update that signs into request.field: the field's new version
    // gets /V, its widget the appearance (the seal fitted into its /Rect,
    // or the blank form); no field is added. 0 or a negative status
    // (PDFFIELD_ERROR when the field cannot take the signature).
    int createFieldSigUpdate(const SignatureParameters& parameters, const SigningRequest& request,
                             const vlpdf::SigImageObject& appearance);

    // The DocMDP access permissions /P of a certified document (1 to 3),
    // 0 when the document is not certified.
    int docMdpPermissions();

    // Source of the signing time written as /M (seconds since the epoch).
    std::function<std::time_t()> signingClock = [] { return std::time(nullptr); };
    // Length of the /Contents placeholder the signature dictionary gets.
    std::int32_t contentsSpan = kDefaultContentsSpan;
    // A document timestamp (/Type /DocTimeStamp) instead of a signature.
    bool documentTimestamp = false;

private:
    // Keeps status as the document status and returns it.
    int setStatus(int status);

    std::unique_ptr<pdfObject> readObject(int number) const;
    // Object `number` of the loaded document; nullptr when it cannot be read.
    std::shared_ptr<const IndirectObject> objectOf(int number) const;
    // "object 12 at byte 4711" (or in its object stream), for the log line
    // of a refusal.
    std::string whereIs(int number) const;
    // The entry at key of the object's dictionary, references followed.
    ResolvedValue entryOf(const std::shared_ptr<const IndirectObject>& object, std::string_view key) const;
    int findPageIn(int node, int target, int counted, std::vector<int>& path);

    std::unique_ptr<pdfDocument> fp_pdf;
    std::shared_ptr<MemorySource> ownedBytes_;  // the document, when load() was given its bytes
};

}  // namespace Norvik::veloris
