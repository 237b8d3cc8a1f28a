/*
 * Builds the fixture PDFs that the golden signing test runs on, each one a byte string put
 * together from the PdfFixtures helpers. The set holds a large document of pages with
 * pseudo-random image data, the sample document, one with compressed object streams, a hybrid one,
 * the sample with a classic incremental update, forms held indirectly and inline, and a 250-page
 * tree three levels deep. goldenDocuments pairs each document with the name that the golden output
 * test looks up. The builders here use only fixed inputs, and the random one uses a fixed seed,
 * because the expected digests are fixed values over these exact bytes.
 */
#include "tests/signing/GoldenDocuments.h"

#include "tests/pdf/PdfFixtures.h"

#include <cstdint>
#include <cstring>
#include <random>

namespace veloris::test::golden {

using veloris::test::pdf::appendClassicUpdate;
using veloris::test::pdf::classicPdf;
using veloris::test::pdf::FixtureObject;
using veloris::test::pdf::hybridPdf;
using veloris::test::pdf::packedLayout;
using veloris::test::pdf::sampleDocument;
using veloris::test::pdf::streamXrefPdf;
using veloris::test::pdf::StreamXrefLayout;

namespace {

// The size of this text becomes the /Length of every content stream built from it.
const std::string kContent = "BT /F1 12 Tf 72 720 Td (Vertrag) Tj ET";

std::string contentStream() {
    // Because /Length is computed from kContent, it always matches the bytes between stream and
    // endstream.
    return "<</Length " + std::to_string(kContent.size()) + ">>\nstream\n" + kContent + "\nendstream";
}

// A form whose /AcroForm, /Fields and the page's /Annots are all indirect.
std::string indirectFormDocument() {
    // The widget, object 12, is reached twice: through /Fields (object 11) and through the page's
    // /Annots (object 13). The value 14 is one past the highest object number used.
    return classicPdf(
        {
            {1, "<</Type/Catalog/Pages 2 0 R/AcroForm 10 0 R>>"},
            {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
            {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots 13 0 R>>"},
            {4, contentStream()},
            {10, "<</Fields 11 0 R/DA(/Helv 0 Tf 0 g)>>"},
            {11, "[12 0 R]"},
            {12, "<</Type/Annot/Subtype/Widget/FT/Tx/T(Name)/V(Anna)/Rect[100 100 300 120]/P 3 0 R/F 4>>"},
            {13, "[12 0 R]"},
        },
        14, "/Root 1 0 R");
}

// The form written inline in the catalog, with its own /SigFlags.
std::string inlineFormDocument() {
    // The signature widget, object 5, sits directly in both the inline /Fields and /Annots. The
    // value 6 is one past the highest object number.
    return classicPdf(
        {
            {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]/SigFlags 1>>>>"},
            {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>"},
            {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[5 0 R]>>"},
            {4, contentStream()},
            {5, "<</Type/Annot/Subtype/Widget/FT/Sig/T(Unterschrift)/Rect[100 100 300 150]/P 3 0 R/F 4>>"},
        },
        6, "/Root 1 0 R");
}

// Three levels of /Pages nodes, 5 x 5 x 10 pages, every third page turned.
std::string deepTreeDocument() {
    // Object 3 is the single content stream that every page shares. New numbers start at 4.
    std::vector<FixtureObject> objects = {{1, "<</Type/Catalog/Pages 2 0 R>>"}, {3, contentStream()}};
    int next = 4;
    std::string topKids;
    for (int a = 0; a < 5; ++a) {
        // Numbers are handed out depth first: a middle node, then each leaf node followed by its
        // ten pages. So the first middle node is 4, its first leaf is 5 with pages 6 to 15, and
        // its second leaf is 16. Each middle node's subtree takes 56 numbers, and the last number
        // used is 283.
        const int middle = next++;
        topKids += std::to_string(middle) + " 0 R ";
        std::string middleKids;
        for (int b = 0; b < 5; ++b) {
            const int leafNode = next++;
            middleKids += std::to_string(leafNode) + " 0 R ";
            std::string pageKids;
            for (int c = 0; c < 10; ++c) {
                const int page = next++;
                pageKids += std::to_string(page) + " 0 R ";
                // Rotation depends on the object number, not on the page's position. In the first
                // leaf, pages 6, 9, 12 and 15 are turned.
                const std::string rotate = page % 3 == 0 ? "/Rotate 270" : "";
                objects.push_back({page, "<</Type/Page/Parent " + std::to_string(leafNode) + " 0 R/Contents 3 0 R" +
                                             rotate + ">>"});
            }
            // A leaf node is pushed after its pages, so the vector is not in object-number order.
            objects.push_back({leafNode, "<</Type/Pages/Parent " + std::to_string(middle) + " 0 R/Kids[" + pageKids +
                                             "]/Count 10>>"});
        }
        objects.push_back({middle, "<</Type/Pages/Parent 2 0 R/Kids[" + middleKids + "]/Count 50>>"});
    }
    // The count of 250 is 5 middle nodes of 50 pages, and each 50 is 5 leaves of 10 pages.
    objects.push_back({2, "<</Type/Pages/Kids[" + topKids + "]/Count 250/MediaBox[0 0 595 842]>>"});
    // Here next is 284, one past the highest object number.
    return classicPdf(objects, next, "/Root 1 0 R");
}

// Object streams behind a compressed cross-reference stream with the PNG Up
// predictor, as most producers write them.
std::string objectStreamDocument() {
    StreamXrefLayout layout = packedLayout();
    layout.flate = true;
    layout.predictor = 12;
    layout.w1 = 3;
    return streamXrefPdf(layout);
}

}  // namespace

// Each page takes three numbers in a row: the page at 3 + 3p, its content stream at +1 and its
// image at +2. For p = 0 these are 3, 4 and 5, and for p = 5 they are 18, 19 and 20.
std::string imagesDocument(int pages, std::size_t imageBytes) {
    std::vector<FixtureObject> objects;
    objects.push_back({1, "<</Type/Catalog/Pages 2 0 R>>"});
    std::string kids;
    // The fixed seed keeps the image bytes the same on every run.
    std::mt19937_64 random(23);
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        kids += std::to_string(page) + " 0 R ";
        // Only the second page is rotated.
        const std::string rotate = p == 1 ? "/Rotate 180" : "";
        objects.push_back({page, "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(page + 1) +
                                     " 0 R/Resources<</XObject<</Im0 " + std::to_string(page + 2) + " 0 R>>>>" +
                                     rotate + ">>"});
        const std::string draw = "q 500 0 0 700 50 70 cm /Im0 Do Q";
        objects.push_back({page + 1, "<</Length " + std::to_string(draw.size()) + ">>\nstream\n" + draw +
                                         "\nendstream"});
        std::string image = "<</Type/XObject/Subtype/Image/Width 4000/Height 3000/ColorSpace/DeviceRGB"
                            "/BitsPerComponent 8/Filter/DCTDecode/Length " +
                            std::to_string(imageBytes) + ">>\nstream\n";
        const std::size_t at = image.size();
        image.resize(at + imageBytes);
        // Each draw fills 8 bytes. The std::min caps the last copy when imageBytes is not a
        // multiple of 8: for 13 bytes, i = 0 copies 8 and i = 8 copies 5.
        for (std::size_t i = 0; i < imageBytes; i += 8) {
            const std::uint64_t v = random();
            // Copying the 64-bit value writes it in the host's byte order.
            std::memcpy(&image[at + i], &v, std::min<std::size_t>(8, imageBytes - i));
        }
        image += "\nendstream";
        objects.push_back({page + 2, std::move(image)});
    }
    objects.push_back({2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) +
                              "/MediaBox[0 0 595 842]>>"});
    // The value 3 + 3 * pages is one past the highest object number. For 6 pages that is 21.
    return classicPdf(objects, 3 + 3 * pages, "/Root 1 0 R");
}

// The names are the keys that kExpected in the golden output test refers to, and the bytes are
// built fresh on each call.
std::vector<GoldenDocument> goldenDocuments() {
    const std::string sample = sampleDocument();
    return {
        {"images", imagesDocument(6, std::size_t{5} << 20)},
        {"sample", sample},
        {"objectStreams", objectStreamDocument()},
        {"hybrid", hybridPdf(false)},
        {"incrementalUpdate", appendClassicUpdate(sample, {{9, "<</Producer(zweite Fassung)>>"}}, 10,
                                                  "/Root 1 0 R/Info 9 0 R")},
        {"indirectForm", indirectFormDocument()},
        {"inlineForm", inlineFormDocument()},
        {"deepTree", deepTreeDocument()},
    };
}

}  // namespace veloris::test::golden
