#pragma once
// The signature fields with a value that one revision of a PDF holds,
// document timestamps included, found by the form's one walk through the
// catalog's /AcroForm /Fields and their /Kids (pdf/document/FormFields.h;
// ISO 32000-1, 12.7.3.1: /FT and /V are inherited, the full name joins the
// /T of every level with "."), and what their signature dictionaries
// (12.8.1, Table 252) say. Everything is copied out, so the revision's
// document model may go once this is read.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pdf/document/rawPdf.h"
#include "verify/SignedBytes.h"

namespace Norvik::veloris::verify {

// A FieldMDP lock (12.8.2.4): the fields a signature locks once signed.
struct FieldLock {
    enum class Action { All, Include, Exclude };
    Action action = Action::All;
    std::vector<std::string> fields;  // full names

    bool locks(const std::string& field) const;
};

struct SignatureField {
    std::string fieldName;       // full name, UTF-8
    int signatureObject = 0;     // object number of the signature dictionary, 0 when it is direct
    std::string type;            // /Type: "Sig", "DocTimeStamp" or empty
    std::string subFilter;       // without the slash
    std::optional<std::vector<long long>> byteRange;  // none when not an array of integers
    Bytes contents;              // /Contents decoded
    bool contentsIsString = false;
    // Where the /Contents string lies in the file ("<" up to ">"); none when
    // the dictionary is packed in an object stream.
    std::optional<std::uint64_t> contentsPosition;
    std::uint64_t contentsTokenLength = 0;
    std::optional<std::time_t> claimedTime;  // /M
    std::string signerName;      // /Name
    std::string reason;
    std::string location;
    std::optional<int> docMdpPermissions;  // P of a certification (/Reference with /DocMDP)
    std::optional<FieldLock> lock;         // /Reference with /FieldMDP, else the field's /Lock
    int widgetObject = 0;        // the widget annotation (the field itself when merged)
    int pageObject = 0;          // the widget's /P
    std::optional<std::array<double, 4>> rect;  // the widget's /Rect
};

// The signature fields of the document, in the order of the field tree (a
// signature dictionary that several fields name comes once per field);
// empty when the catalog has no form.
std::vector<SignatureField> signatureFields(const rawPdf& pdf);

// The file position of the first byte of an object's text (IndirectObject
// text: its value); none for an object packed in an object stream.
std::optional<std::uint64_t> textPosition(const rawPdf& pdf, const IndirectObject& object);

}  // namespace Norvik::veloris::verify
