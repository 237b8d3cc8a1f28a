#pragma once
// Small PDF inputs written as text by the tests themselves: a one-page
// document with a classic cross-reference table, and from it documents that
// carry a certification or a document timestamp (whose signature values are
// placeholders: they are there to be found, not to be verified), or links
// and form fields on their page.

#include <string>
#include <vector>

namespace veloris::test {

// Object 1 the catalog (catalogExtra added to it), 2 the page tree, 3 the
// A4 page (pageExtra added to it); the further objects get 4, 5, ...
std::string tinyPdf(const std::string& catalogExtra, const std::vector<std::string>& more = {},
                    const std::string& pageExtra = {});

// Certified with DocMDP access permissions 1 to 3 (ISO 32000-1, 12.8.2.2).
std::string certifiedPdf(int permissions);

// A signature field whose value is a document timestamp (/ETSI.RFC3161).
std::string documentTimestampPdf();

// A page with this many link annotations and form fields (text fields).
std::string annotatedPdf(int links, int formFields);

}  // namespace veloris::test
