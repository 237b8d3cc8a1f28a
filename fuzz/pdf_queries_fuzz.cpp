// The dictionary queries on arbitrary object text: the input becomes
// object 3 (the only page) of a small sound document, and every query the
// signature update makes is asked of it; the lexer reads the input on its
// own as well.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzDocuments.h"
#include "pdf/DocumentInventory.h"
#include "pdf/PdfLexer.h"
#include "pdf/pdfObject.h"
#include "pdf/pdfTools.h"

namespace {

using namespace Norvik::veloris;

constexpr std::string_view keys[] = {"Type", "Pages", "Kids", "Parent", "Annots", "Fields", "MediaBox",
                                     "Rotate", "Count", "Resources", "AcroForm", "Perms", "DocMDP"};

void lexWhole(std::string_view text) {
    std::size_t p = 0;
    while (auto token = lex::nextValue(text, p, text.size())) {
        if (token->end <= p || token->end > text.size()) std::abort();  // no progress or beyond the end
        switch (token->kind) {
            case lex::Kind::Name: (void)lex::nameText(token->text(text)); break;
            case lex::Kind::Number: (void)lex::integerOf(text, *token); break;
            case lex::Kind::Reference: (void)lex::referenceOf(text, *token); break;
            case lex::Kind::Dictionary:
                for (std::string_view key : keys) {
                    (void)lex::dictValue(text, token->begin, text.size(), key);
                    const lex::Lookup found = lex::lookup(text, token->begin, text.size(), key);
                    if (found.value && found.value->end > text.size()) std::abort();
                }
                break;
            default: break;
        }
        p = token->end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    lexWhole(body);

    pdfObject object(static_cast<int>(size) + 1);
    object.append(body);
    pdfTools::cutOffSubDirectories(object);

    const std::string pdf = veloris::fuzz::classicDocument({
        "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields 4 0 R>>>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>",
        body,
        "[3 0 R]",
    });
    // The input as the only page and the only form field of the inventory.
    (void)takeInventory(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    pdfTools tools;
    if (tools.load(std::vector<std::uint8_t>(pdf.begin(), pdf.end()), "fuzz") != 0) return 0;
    for (int number = 1; number <= 4; ++number) {
        for (std::string_view key : keys) {
            (void)tools.getReference(number, key);
            (void)tools.getReferences(number, key);
            (void)tools.getIntValue(number, key);
            (void)tools.getStrParam(number, key);
            (void)tools.checkParam(number, key, "Page");
        }
        (void)tools.getArrayString(number);
    }
    (void)tools.getPageCoordinates(3);
    (void)tools.getRotateForPageObject(3);
    (void)tools.getRotation(3);
    (void)tools.findAPage();
    (void)tools.findPage(1, -1, 0);
    (void)tools.fillRefInArray(3, "Annots", 9);
    (void)tools.fillRefInArray(1, "Fields", 9);
    return 0;
}
