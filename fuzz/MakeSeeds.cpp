// veloris-fuzz-seeds <folder>: writes the starting corpora of the fuzz
// targets that can be made in code, one subfolder per target: PDFs of every
// cross-reference kind (the test suite's generators), object texts for the
// queries, pictures from the product's own encoders, and texts. Pictures of
// other kinds, certificates and the hand-made seeds are added by
// scripts/make-fuzz-seeds.sh.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "infra/Base64.h"
#include "seal/ImageCodec.h"
#include "seal/RgbBitmap.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::pdf;

// Creates the folder and its parents on each call, then writes in binary mode so CR LF and NUL
// octets are kept; an existing file of that name is replaced.
void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}
void put(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    put(folder, name, std::string(bytes.begin(), bytes.end()));
}

void pdfSeeds(const fs::path& folder) {
    const std::string sample = sampleDocument();
    put(folder, "classic.pdf", sample);
    put(folder, "classic-update.pdf",
        appendClassicUpdate(sample, {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 180>>"}}, 10,
                            "/Root 1 0 R/Info 9 0 R"));
    put(folder, "xref-stream-packed.pdf", streamXrefPdf(packedLayout()));
    // Each variant starts from packedLayout and changes only the fields of its case: Flate with
    // predictor 12 and a three-byte first field, or tight packing.
    StreamXrefLayout flate = packedLayout();
    flate.flate = true;
    flate.predictor = 12;
    flate.w1 = 3;
    put(folder, "xref-stream-flate-predictor.pdf", streamXrefPdf(flate));
    StreamXrefLayout tight = packedLayout();
    tight.tightPacking = true;
    put(folder, "object-stream-tight.pdf", streamXrefPdf(tight));
    // A stream cross-reference update over the classic sample with index pairs {4, 1} and {10, 1};
    // size 11 covers the new number 10.
    StreamXrefLayout update;
    update.base = sample;
    update.objects = {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 180/Contents 7 0 R>>"}};
    update.xrefNumber = 10;
    update.size = 11;
    update.index = {{4, 1}, {10, 1}};
    update.trailerKeys = "/Root 1 0 R/Info 9 0 R";
    put(folder, "xref-stream-update-index.pdf", streamXrefPdf(update));
    // The base already uses stream cross-references; this layer adds object stream 7, whose
    // /Extends names object 4.
    StreamXrefLayout extends;
    extends.base = streamXrefPdf(packedLayout());
    extends.packed = {{8, "<</Producer(second stream)>>"}};
    extends.objStmNumber = 7;
    extends.objStmKeys = "/Extends 4 0 R";
    extends.xrefNumber = 9;
    extends.size = 10;
    extends.index = {{7, 3}};
    extends.trailerKeys = "/Root 1 0 R/Info 8 0 R";
    put(folder, "object-stream-extends.pdf", streamXrefPdf(extends));
    // Values given as references wherever the engine reads one.
    StreamXrefLayout indirect = packedLayout();
    indirect.flate = true;
    indirect.size = 9;
    // The two stream lengths are stored in objects 7 and 8, and size 9 makes room for both.
    indirect.objStmLengthObject = 7;
    indirect.xrefLengthObject = 8;
    put(folder, "indirect-lengths.pdf", streamXrefPdf(indirect));
    // /Count 5 0 R points at object 5, which is itself "8 0 R", so the value 1 is reached only
    // through two references; /Kids, /Annots and /Fields are references too.
    put(folder, "indirect-page-tree.pdf",
        classicPdf({{1, "<</Type/Catalog/Pages 2 0 R/AcroForm 6 0 R>>"},
                    {2, "<</Type/Pages/Kids 4 0 R/Count 5 0 R/MediaBox[0 0 595 842]>>"},
                    {3, "<</Type/Page/Parent 2 0 R/Annots 7 0 R>>"},
                    {4, "[3 0 R]"},
                    {5, "8 0 R"},
                    {6, "<</Fields 7 0 R>>"},
                    {7, "[]"},
                    {8, "1"}},
                   9, "/Root 1 0 R"));
    put(folder, "hybrid.pdf", hybridPdf(false));
    put(folder, "hybrid-free-rows.pdf", hybridPdf(true));
    // A signed-looking document: AcroForm with a field, certified by DocMDP.
    put(folder, "acroform-docmdp.pdf",
        classicPdf({{1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/SigFlags 3>>/Perms<</DocMDP 5 0 R>>>>"},
                    {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
                    {3, "<</Type/Page/Parent 2 0 R/Annots[4 0 R]>>"},
                    {4, "<</FT/Sig/T(Sig1)/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R/V 5 0 R>>"},
                    {5, "<</Type/Sig/Reference[<</TransformMethod/DocMDP/TransformParams<</P 2>>>>]>>"}},
                   6, "/Root 1 0 R"));
    // The leaves sit under an intermediate Pages node and inherit /MediaBox and /Rotate 270 from
    // object 2; page 5 adds its own /CropBox.
    put(folder, "nested-pages.pdf",
        classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                    {2, "<</Type/Pages/Kids[3 0 R]/Count 2/MediaBox[0 0 595 842]/Rotate 270>>"},
                    {3, "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2>>"},
                    {4, "<</Type/Page/Parent 3 0 R>>"},
                    {5, "<</Type/Page/Parent 3 0 R/CropBox[0 0 100 100]>>"}},
                   6, "/Root 1 0 R"));
}

void querySeeds(const fs::path& folder) {
    // Texts a query must read past: an escaped parenthesis in a string, a string that looks like a
    // /Pages key, a comment hiding /Rotate 8, a #20 escape in a name, a hex string, padded arrays
    // with a negative real, and a stream.
    const std::vector<std::string> bodies = {
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Annots[5 0 R 6 0 R]>>",
        "<</Resources<</Font<</F1<</Type/Font>>>>>>/Type/Page/Title(Q\\)3)/Hex <41bc>>>",
        "<</Type/Page/Parent 2 0 R/Annots 4 0 R/Lang(x\\) /Pages 9 0 R)% /Rotate 8\n/Rotate -90>>",
        "<</Type#20X/Page/Kids[3 0 R]/Count 1/Fields[ 4 0 R 5 0 R]/MediaBox[ -1.5 0 595.276 841.89 ]>>",
        "[3 0 R 2 0 R]",
        "<</Type/Page/Parent 2 0 R>>\nstream\nabc\nendstream",
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) put(folder, "object" + std::to_string(i), bodies[i]);
}

void pictureSeeds(const fs::path& png, const fs::path& jpeg) {
    using Norvik::veloris::RgbBitmap;
    RgbBitmap small(7, 3, 0x336699);
    small.at(1, 1) = 0xFF0000;
    RgbBitmap wide(64, 2, 0xFFFFFF);
    // x * 0x040404 is a grey ramp from 0 up to 0xFCFCFC at x = 63.
    for (int x = 0; x < 64; ++x) wide.at(x, 1) = static_cast<std::uint32_t>(x * 0x040404);
    put(png, "small.png", Norvik::veloris::encodePng(small));
    put(png, "wide.png", Norvik::veloris::encodePng(wide));
    put(jpeg, "small-q90.jpg", Norvik::veloris::encodeJpeg(small, 90));
    put(jpeg, "wide-q30.jpg", Norvik::veloris::encodeJpeg(wide, 30));
}

void textSeeds(const fs::path& text, const fs::path& base64) {
    // The last text is built with an explicit length of 4 so that it keeps its NUL and ends on a
    // lone UTF-8 lead byte.
    const std::vector<std::string> texts = {"Max Mustermann", "Prüfung (Straße) \\ 5 €", "a\rb\nc\r\n",
                                            "Ω 😀 東京", "þÿ", std::string("a\0b\xC3", 4)};
    for (std::size_t i = 0; i < texts.size(); ++i) put(text, "text" + std::to_string(i), texts[i]);
    // Base64 cases: a padded text, CR LF between two padded groups, only slashes, padding in the
    // middle, empty input, and the encoding of 100 octets 0x7f.
    const std::vector<std::string> encoded = {"TWF4IE11c3Rlcm1hbm4=", "QQ==\r\nQkM=", "////", "AB=C", "",
                                              Norvik::encodeBase64(std::string(100, '\x7f'))};
    for (std::size_t i = 0; i < encoded.size(); ++i) put(base64, "base64-" + std::to_string(i), encoded[i]);
}

}  // namespace

// Exit status 2 for wrong usage; each subfolder is named after the fuzz target whose corpus it
// holds.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: veloris-fuzz-seeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    pdfSeeds(root / "pdf_prepare_fuzz");
    querySeeds(root / "pdf_queries_fuzz");
    pictureSeeds(root / "png_fuzz", root / "jpeg_fuzz");
    textSeeds(root / "text_string_fuzz", root / "base64_fuzz");
    return 0;
}
