#pragma once
// The terminal fields of a document's interactive form (ISO 32000-1, 12.7):
// the catalog's /AcroForm /Fields walked through /Kids, each field with its
// full name, its inherited type, its first widget annotation and the page
// whose /Annots list that widget. Fields and widgets may be one merged
// dictionary or separate objects, and may lie in object streams; everything
// is read through the document model with references followed.
//
// A prepared signature field is found here by its full name; its /Lock and
// /SV are read from the field object when it is signed. The earlier
// signatures' field locks (FieldMDP) tell which fields may no longer change.

#include "pdf/document/rawPdf.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

struct FormField {
    std::string name;     // the /T of every level joined by "." (UTF-8); levels without /T add nothing
    std::string type;     // /FT, inherited from the ancestors ("Sig", "Tx", ...); empty when none gives one
    int field = 0;        // object number of the terminal field
    int widget = 0;       // its first widget annotation (the field itself when merged); 0: none
    int page = 0;         // 1-based page whose /Annots list the widget; 0: none does
    int pageObject = 0;   // that page's object number; 0: none
    int rotation = 0;     // /Rotate of that page (inherited): 0, 90, 180 or 270
    std::array<double, 4> pageBox{};  // that page's visible area (crop box, else media box): left, bottom, right, top
    std::array<double, 4> rect{};  // the widget's /Rect, normalised: left, bottom, right, top
    bool hasValue = false;  // /V (inherited) present and not null: the signature field is signed
    bool hasLock = false;   // /Lock
    bool hasSeedValues = false;  // /SV

    bool isSignatureField() const { return type == "Sig"; }
};

struct FormFields {
    int status = 0;  // negative when the form cannot be read at all
    std::vector<FormField> fields;  // in the order of /Fields, depth first
};

class FormFieldReader {
public:
    // Field dictionaries walked at most (a form is a few thousand at most;
    // a crafted file must not keep the walk going).
    static constexpr std::size_t maxNodes = 200000;
    // Deepest field hierarchy followed.
    static constexpr std::size_t maxDepth = 64;

    explicit FormFieldReader(const rawPdf& raw) : raw_(raw) {}

    // Every terminal field with its page. The page walk that finds the
    // widgets' pages runs only when the form has fields.
    FormFields read() const;
    // The same without the pages (no page walk): for finding one field.
    FormFields fieldsOnly() const;
    // The page of one field read by fieldsOnly: the page its widget's /P
    // names when that page lists the widget (counted through the page
    // tree), else the one a walk through every page finds.
    void locate(FormField& field) const;

    // True when a signature made before locks the field of this full name:
    // a FieldMDP transform of a signature's /Reference, or the /Lock of a
    // signed signature field, whose /Action and /Fields cover the name (a
    // listed name covers its descendants too).
    bool lockedByEarlierSignature(const std::vector<FormField>& fields, std::string_view name) const;

private:
    void placeAllOnPages(std::vector<FormField>& fields) const;
    void placeOnPage(FormField& field, int page, int pageObject) const;
    // The object numbers of a page's annotations.
    std::vector<int> annotationsOf(int page) const;

    const rawPdf& raw_;
};

// The page objects of the document in page order; at most `limit`. Empty
// when the page tree cannot be read.
std::vector<int> pageObjects(const rawPdf& raw, std::size_t limit = 10000000);

// The 1-based number of a page object, counted up through its /Parent
// chain with the /Count of the kids before it; none when the tree cannot be
// counted that way (a loop, a missing count, a node that does not list its
// kid, a top that is not the catalog's page tree).
std::optional<int> pageIndexOf(const rawPdf& raw, int page);

// /Rotate of a page, inherited through /Parent, as 0, 90, 180 or 270.
int inheritedRotation(const rawPdf& raw, int page);

// The part of a page that viewers show: its crop box within its media box
// (both inherited through /Parent), normalised; all zero when the page has
// no readable media box.
std::array<double, 4> visibleBox(const rawPdf& raw, int page);

}  // namespace Norvik::veloris
