// Templates come from users' files: the parser must never reach outside the
// text, must bound entity expansion, must report oversize texts, and must
// share the XML library safely between loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SealTestSupport.h"
#include "seal/SealDescriptor.h"
#include "seal/TemplateLoader.h"
#include "seal/XercesLibrary.h"
#include "tests/support/TestSupport.h"

using Norvik::veloris::SealDescriptor;
using Norvik::veloris::XercesLibrary;

namespace {

const char* const kSecret = "NORVIK-SECRET-4711";

// The secret must appear nowhere in what a load produced.
void expectSecretAbsent(const SealDescriptor& seal) {
    for (const auto& label : seal.labels) EXPECT_EQ(label.text.find(kSecret), std::string::npos);
    EXPECT_EQ(seal.author.find(kSecret), std::string::npos);
    EXPECT_EQ(seal.name.find(kSecret), std::string::npos);
}

TEST(TemplateSafety, externalEntityIsNotRead) {
    veloris::test::TempDir dir;
    veloris::test::writeText(dir / "secret.txt", kSecret);
    const std::string url = "file://" + (dir / "secret.txt").string();
    struct Row {
        const char* what;
        std::string xml;
    };
    const Row rows[] = {
        // an external general entity in the content
        {"content entity",
         "<!DOCTYPE Seal [<!ENTITY e SYSTEM '" + url + "'>]><Seal><Label type='static'>&e;</Label></Seal>"},
        // the same in an attribute value through an internal entity's replacement
        {"entity in description",
         "<!DOCTYPE Seal [<!ENTITY e SYSTEM '" + url + "'>]><Seal><Description author='&e;'/></Seal>"},
        // a parameter entity pulling in an external DTD fragment
        {"parameter entity", "<!DOCTYPE Seal [<!ENTITY % p SYSTEM '" + url + "'> %p;]><Seal/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        veloris::test::LogCapture log;
        SealDescriptor seal;
        const int code = seal.LoadFromXml(row.xml);
        EXPECT_TRUE(code == 6 || code == 4) << code;
        expectSecretAbsent(seal);
        EXPECT_EQ(log.count(kSecret), 0);
    }
}

TEST(TemplateSafety, externalDtdIsNotLoaded) {
    veloris::test::TempDir dir;
    // Were this DTD read, &e; would expand to the secret and the label would carry it.
    veloris::test::writeText(dir / "seal.dtd",
                             std::string("<!ELEMENT Seal ANY><!ENTITY e '") + kSecret + "'>");
    const std::string xml = "<!DOCTYPE Seal SYSTEM 'file://" + (dir / "seal.dtd").string() +
                            "'><Seal><Label type='static'>x&e;</Label></Seal>";
    veloris::test::LogCapture log;
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(xml), 6);
    expectSecretAbsent(seal);
    EXPECT_TRUE(log.has("ERROR", "TemplateParseHandlers: SAXParseException fatalErrorunable to open DTD document 'file://" +
                                     (dir / "seal.dtd").string() + "'"));
}

TEST(TemplateSafety, entityExpansionIsBounded) {
    // Ten to the sixth expansions of a ten-character entity if unbounded.
    std::string dtd = "<!ENTITY a0 'aaaaaaaaaa'>";
    for (int i = 1; i <= 6; ++i) {
        dtd += "<!ENTITY a" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
        dtd += "'>";
    }
    const std::string xml = "<!DOCTYPE Seal [" + dtd + "]><Seal><Label type='static'>&a6;</Label></Seal>";
    veloris::test::LogCapture log;
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(xml), 6);
    EXPECT_EQ(log.count("entity expansions"), 1);
    for (const auto& label : seal.labels) EXPECT_LT(label.text.size(), 1000000u);
}

TEST(TemplateSafety, oversizeTemplateIsReportedAndStillParsed) {
    // A label, then padding in a comment beyond the size limit.
    std::string xml = "<Seal><Label type='static'>kept</Label><!--";
    xml.append(Norvik::veloris::kMaxTemplateSize, 'x');
    xml += "--></Seal>";
    veloris::test::LogCapture log;
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(xml), 7);
    EXPECT_TRUE(log.has("ERROR", "LibVelorisPdf: Image in signature seal exeeds maximum size"));
    ASSERT_EQ(seal.labels.size(), 1u);
    EXPECT_EQ(seal.labels[0].text, "kept");
}

TEST(TemplateSafety, contentErrorOutranksOversize) {
    std::string xml = "<Seal><Label type='static' center='yes'>x</Label><!--";
    xml.append(Norvik::veloris::kMaxTemplateSize, 'x');
    xml += "--></Seal>";
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(xml), 6);
}

TEST(TemplateSafety, templateOfExactlyTheLimitIsNotOversize) {
    std::string xml = "<Seal><!--";
    xml.append(Norvik::veloris::kMaxTemplateSize - xml.size() - std::string("--></Seal>").size(), 'x');
    xml += "--></Seal>";
    ASSERT_EQ(xml.size(), Norvik::veloris::kMaxTemplateSize);
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(xml), 0);
}

TEST(TemplateSafety, failedLibraryStartReturnsOneWithEmptiedDescriptor) {
    veloris::test::LogCapture log;
    SealDescriptor seal;
    seal.labels.resize(2);
    seal.images.resize(1);
    seal.background = {1, 2, 3};
    seal.author = "stays";
    const int code = Norvik::veloris::loadSealTemplate(seal, "<Seal><Label/></Seal>",
                                                       [] { return std::optional<XercesLibrary>{}; });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(seal.labels.empty());
    EXPECT_TRUE(seal.images.empty());
    EXPECT_TRUE(seal.background.empty());
    EXPECT_EQ(seal.author, "stays");
    // The start failure returns at once, without the closing debug line.
    EXPECT_EQ(log.count("LoadFromXml returned with code"), 0);
}

TEST(TemplateSafety, libraryIsReleasedAfterEveryLoad) {
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(std::string_view("<Seal/>")), 0);
    EXPECT_EQ(seal.LoadFromXml(std::string_view("<Seal>")), 6);
    EXPECT_EQ(XercesLibrary::references(), 0);
}

TEST(TemplateSafety, heldReferenceKeepsTheLibraryAcrossLoads) {
    std::optional<XercesLibrary> held = XercesLibrary::acquire();
    ASSERT_TRUE(held);
    SealDescriptor seal;
    EXPECT_EQ(seal.LoadFromXml(std::string_view("<Seal><Label type='static'>a</Label></Seal>")), 0);
    EXPECT_EQ(XercesLibrary::references(), 1);
    XercesLibrary moved = std::move(*held);
    held.reset();
    EXPECT_EQ(XercesLibrary::references(), 1);
}

}  // namespace
