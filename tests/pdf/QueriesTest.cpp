// Dictionary queries on small hand-written documents: values behind nested
// dictionaries, inline AcroForms, media box inheritance, page tree walks,
// rotation and the new object versions made by fillRefInArray.

#include "pdf/pdfTools.h"
#include "tests/pdf/PdfFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;

// Loads a document of the given objects (catalog 1 unless one is given).
class Queries : public ::testing::Test {
protected:
    // Builds a classic file with /Root 1 0 R and the given /Size; numbers below /Size with no
    // fixture object (30 in a size of 40) stay free.
    void loadObjects(std::vector<FixtureObject> objects, int size = 40) {
        pdf = classicPdf(objects, size, "/Root 1 0 R");
        ASSERT_EQ(tools.load(toBytes(pdf), ""), 0);
    }
    std::string pdf;
    pdfTools tools;
};

// Nested dictionaries go but their keys stay, and the text is cut after "endobj", dropping "rest".
// Text after endobj stays when nothing is removed.
TEST(CutOffSubDirectories, RemovesNestedDictionariesAndKeepsTheirKeys) {
    pdfObject object(200);
    object.append(std::string_view("<</Resources<</Font<</F1<</Type/Font>>>>>>/Rotate 90>>\r\nendobj\r\nrest"));
    pdfTools::cutOffSubDirectories(object);
    EXPECT_EQ(object.text(), "<</Resources/Rotate 90>>\r\nendobj");
    // The byte after the new length must be a terminating NUL.
    EXPECT_EQ(object.data()[object.length()], '\0');

    pdfObject flat(50);
    flat.append(std::string_view("<</Type/Page>>\r\nendobj\r\n"));
    pdfTools::cutOffSubDirectories(flat);
    EXPECT_EQ(flat.text(), "<</Type/Page>>\r\nendobj\r\n");  // nothing removed, nothing cut
}

TEST_F(Queries, StrParamReadsNamesNumbersAndStringsOutsideNestedDictionaries) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {3, "<</Resources<</Font<</F1<</Type/Font/Subtype/Type1>>>>>>/Type/Page/Rotate 90/Title(Q3)/Hex <41bc>>>"},
        {4, "<</Type\n/Page>>"},
        {5, "<</Type\n/X/Type /Pages>>"},
    });
    EXPECT_EQ(tools.getStrParam(3, "Type"), "Page");       // the nested /Type/Font is cut away
    EXPECT_EQ(tools.getStrParam(3, "Rotate"), "90");
    EXPECT_EQ(tools.getStrParam(3, "Title"), "Q3");
    // A hex string is not decoded; the fixed placeholder text comes back.
    EXPECT_EQ(tools.getStrParam(3, "Hex"), "***could not be decoded***");
    EXPECT_EQ(tools.getStrParam(3, "Missing"), std::nullopt);
    EXPECT_EQ(tools.getStrParam(4, "Type"), "Page");  // any white space may separate key and value
    EXPECT_EQ(tools.getStrParam(5, "Type"), "X");     // a repeated key: the first one counts
    // Object 30 has no definition, so its lookup gives nothing rather than an error.
    EXPECT_EQ(tools.getStrParam(30, "Type"), std::nullopt);  // free object
}

TEST_F(Queries, KeysAreTokensNotBytes) {
    // 20000 filler bytes inside a literal string, so the key search must get past a very long
    // token.
    const std::string longLine = "/Padding(" + std::string(20000, 'x') + ")";
    loadObjects({
        // "/Pages" inside a literal string (with an escaped parenthesis) and a comment.
        {1, "<</Lang(x\\) /Pages 9 0 R)/Type/Catalog% /Pages 8 0 R\n/Pages 2 0 R>>"},
        // A name escape (/Pa#67es is /Pages) and a nested dictionary with the same key.
        {3, "<</Font<</Pages 9 0 R>>/Pa#67es 2 0 R/Type/Catalog>>"},
        // Keys without white space, the wanted one last before ">>".
        {4, "<</Type/Catalog/Pages 2 0 R>>"},
        // A 20 000-byte line before the key, comments between key and value.
        {5, "<<" + longLine + "/Kids%c\n[ 6 0 R %x\n7 0 R\n 8 0 R ]/Count%c\n 3/Type /Pages>>"},
        {6, "<</Type/Page/Rotate%c\n90/Contents(/Annots[1 0 R])>>"},
    });
    struct Row {
        const char* what;
        int object;
        const char* key;
        int reference;
    };
    // Keys work with or without the leading slash. A key whose value is a dictionary, not a
    // reference, gives -3, and the /Pages inside that dictionary is not taken.
    for (const Row& row : {Row{"string and comment skipped", 1, "Pages", 2}, Row{"name escape", 3, "/Pages", 2},
                           Row{"no white space", 4, "Pages", 2}, Row{"nested key is not the object's", 3, "Font", -3}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(tools.getReference(row.object, row.key), row.reference);
    }
    // Comments between the array's entries, and between key and value, are skipped: Kids gives 6,
    // 7, 8 and Count gives 3.
    EXPECT_EQ(tools.getReferences(5, "Kids"), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(tools.getIntValue(5, "Count"), 3);
    EXPECT_EQ(tools.getStrParam(5, "Type"), "Pages");
    EXPECT_EQ(tools.getRotation(6), 90);
    // "/Annots" in a string is not the key: the key is added to the dictionary.
    auto changed = tools.fillRefInArray(6, "/Annots", 12);
    ASSERT_TRUE(changed.has_value());
    // The new version starts with object 6's own header, and the key goes at the start of the
    // dictionary.
    EXPECT_TRUE(changed->object->text().starts_with("6 0 obj\n<</Annots [12 0 R]/Type/Page")) << changed->object->text();
}

TEST_F(Queries, ReferenceLookupHandlesInlineAcroForms) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R/AcroForm 7 0 R>>"},
        {2, "<</Type/Catalog/Pages 3 0 R/AcroForm<</Fields[]>>>>"},
        {3, "<</Type/Catalog/Pages 3 0 R/AcroForm<</DA(x)>>>>"},
        {4, "<</Kids[9 0 R 10 0 R]/Parent 12 0 R>>"},
    });
    // 0 means the key is absent and a negative value means an error; an inline AcroForm with
    // /Fields gives the catalog's own number, and one without /Fields gives PDFPARSE_ERROR.
    EXPECT_EQ(tools.getReference(1, "/AcroForm"), 7);
    EXPECT_EQ(tools.getReference(1, "Pages"), 2);
    EXPECT_EQ(tools.getReference(2, "/AcroForm"), 2);  // inline with /Fields: the catalog itself
    EXPECT_EQ(tools.getReference(3, "/AcroForm"), PDFPARSE_ERROR);
    // For an array value, the first reference counts: 9 of [9 0 R 10 0 R].
    EXPECT_EQ(tools.getReference(4, "Kids"), 9);
    EXPECT_EQ(tools.getReference(4, "Parent"), 12);
    EXPECT_EQ(tools.getReference(4, "Missing"), 0);
    // Object 25 is free and object 0 is not a valid number; both are errors, not "absent".
    EXPECT_EQ(tools.getReference(25, "Kids"), PDFPARSE_ERROR);
    EXPECT_EQ(tools.getReference(0, "Kids"), PDFPARSE_ERROR);
}

TEST_F(Queries, ReferenceListsComeFromDirectAndIndirectArrays) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Kids[3 0 R 4 0 R\n5 0 R]/Count 3>>"},
        {3, "<</Annots 6 0 R/MediaBox[0 0 1 1]>>"},
        {4, "<</Annots 7 0 R>>"},
        {5, "<</Annots[]>>"},
        {6, "[11 0 R 12 0 R]"},
        {7, "<</Type/Annot>>"},
    });
    // Direct arrays, arrays in another object (6), and a single reference to a dictionary (7,
    // giving just {7}) are all read. An empty array and a missing key give empty lists, and only a
    // free object gives nullopt.
    EXPECT_EQ(tools.getReferences(2, "Kids"), (std::vector<int>{3, 4, 5}));
    // An indirect array; the "[" of /MediaBox further on is not this value.
    EXPECT_EQ(tools.getReferences(3, "/Annots"), (std::vector<int>{11, 12}));
    EXPECT_EQ(tools.getReferences(4, "/Annots"), std::vector<int>{7});  // one annotation dictionary
    EXPECT_EQ(tools.getReferences(5, "/Annots"), std::vector<int>{});
    EXPECT_EQ(tools.getReferences(2, "/Annots"), std::vector<int>{});
    EXPECT_EQ(tools.getReferences(20, "Kids"), std::nullopt);
}

TEST_F(Queries, IntValuesAndParameterChecks) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Resources<</Count 9>>/Count 12/Kids[]>>"},
        {3, "<</FT /Sig/T(a)>>"},
        {4, "<</SigFlags 3/Fields[]>>"},
    });
    // The nested /Count 9 under /Resources is not the node's /Count 12; a missing key reads as 0.
    EXPECT_EQ(tools.getIntValue(2, "Count"), 12);
    EXPECT_EQ(tools.getIntValue(2, "Missing"), 0);
    EXPECT_TRUE(tools.checkParam(3, "/FT", "Sig"));
    // An empty expected value only checks that the key is present.
    EXPECT_TRUE(tools.checkParam(4, "/SigFlags", ""));
    EXPECT_FALSE(tools.checkParam(3, "/FT", "Btn"));
    EXPECT_FALSE(tools.checkParam(4, "/FT", ""));
    EXPECT_EQ(tools.document()->status, 0);
    EXPECT_EQ(tools.getIntValue(33, "Count"), PDFPARSE_ERROR);
    // Reading a free object is the one query that changes document()->status; the checks before it
    // leave it at 0.
    EXPECT_EQ(tools.document()->status, PDFPARSE_ERROR);  // the only query that marks the document
}

TEST_F(Queries, RotationAndItsMatrix) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {3, "<</Type/Page/Rotate 90>>"},
        {4, "<</Type/Page/Rotate 180>>"},
        {5, "<</Type/Page/Rotate 270>>"},
        {6, "<</Type/Page/Rotate -90>>"},
        {7, "<</Type/Page>>"},
    });
    struct Case {
        int page;
        int rotation;
        const char* matrix;
    };
    // Matrices follow "cos sin -sin cos 0 0": 90 gives 0 1 -1 0 and 270 gives 0 -1 1 0. Rotate -90
    // reads as 0, as does a page without /Rotate, so both give the identity.
    for (const Case& c : {Case{3, 90, "0.0 1.0 -1.0 0.0 0.0 0.0"}, Case{4, 180, "-1.0 0.0 0.0 -1.0 0.0 0.0"},
                          Case{5, 270, "0.0 -1.0 1.0 0.0 0.0 0.0"}, Case{6, 0, "1.0 0.0 0.0 1.0 0.0 0.0"},
                          Case{7, 0, "1.0 0.0 0.0 1.0 0.0 0.0"}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(tools.getRotation(c.page), c.rotation);
        EXPECT_EQ(pdfTools::rotationMatrix(tools.getRotation(c.page)), c.matrix);
    }
}

TEST_F(Queries, MediaBoxIsInheritedThroughParents) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"},
        {3, "<</Type/Page/Parent 4 0 R>>"},
        {4, "<</Type/Pages/Parent 2 0 R/Kids[3 0 R]/Count 1>>"},
        {5, "<</Type/Page/Parent 6 0 R/MediaBox 7 0 R>>"},
        {6, "<</Type/Pages>>"},
        {7, "[0 0 300 400]"},
        {8, "<</Type/Page/Parent 9 0 R>>"},
        {9, "<</Type/Pages/Parent 10 0 R>>"},
        {10, "<</Type/Pages/Parent 9 0 R>>"},
        {11, "<</Type/Page/Parent 11 0 R>>"},
        {12, "<</Type/Page/Parent 6 0 R>>"},
    });
    // Page 3 gets no box from its parent 4 and takes it from 4's parent 2.
    EXPECT_EQ(tools.getPageCoordinates(3), "0 0 595 842");  // two levels up
    EXPECT_EQ(tools.getPageCoordinates(5), "0 0 300 400");  // indirect array
    // Page 12's parent 6 has neither a box nor a parent, so the walk ends with nothing.
    EXPECT_EQ(tools.getPageCoordinates(12), std::nullopt);  // no box anywhere
    EXPECT_EQ(tools.getPageCoordinates(11), std::nullopt);  // its own parent
    // 8's parents 9 and 10 name each other, and the walk must stop instead of cycling.
    EXPECT_EQ(tools.getPageCoordinates(8), std::nullopt);   // parents that loop
}

// Catalog 1; root 2 (Count 5) with kids 3 (/Pages, Count 3) and pages 7, 8.
// The first subtree's kids point at free objects: reaching page 4 must not
// enter it.
std::vector<FixtureObject> countedTree() {
    // Pages 1 to 3 are counted inside subtree 3, so page 4 is object 7 (3 + 1) and page 5 is
    // object 8.
    return {
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R 7 0 R 8 0 R]/Count 5>>"},
        {3, "<</Type/Pages/Parent 2 0 R/Kids[30 0 R 31 0 R 32 0 R]/Count 3>>"},
        {7, "<</Type/Page/Parent 2 0 R>>"},
        {8, "<</Type/Page/Parent 2 0 R>>"},
    };
}

TEST_F(Queries, PageTreeWalkSkipsSubtreesByTheirCount) {
    loadObjects(countedTree());
    // The first argument is the catalog; the walk goes past subtree 3 by its /Count of 3 without
    // reading its free kids.
    EXPECT_EQ(tools.findPage(1, 4, 0), 7);
    EXPECT_EQ(tools.findPage(1, 5, 0), 8);
    EXPECT_EQ(tools.findPage(1, -1, 0), 8);
    EXPECT_EQ(tools.findPage(1, 6, 0), PDFPAGE_ERROR);
    // Index 0 is not a page number, and 6 is past the root's /Count of 5.
    EXPECT_EQ(tools.findPage(1, 0, 0), PDFPAGE_ERROR);
    EXPECT_LT(tools.findPage(1, 2, 0), 0);  // lies in the broken subtree
}

// Counts of -7 and twice 2147483647 cannot be summed into a real page range; every target,
// including the last page (-1), must fail.
TEST_F(Queries, PageTreeWithImpossibleCountsFindsNothing) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>"},
        {3, "<</Type/Pages/Kids[]/Count -7>>"},
        {4, "<</Type/Pages/Kids[]/Count 2147483647>>"},
        {5, "<</Type/Pages/Kids[]/Count 2147483647>>"},
    });
    for (int target : {1, 2, 3, -1}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(tools.findPage(1, target, 0), PDFPAGE_ERROR);
    }
}

// Node 3's first kid is node 2 again, so every walk meets the loop before it reaches page 4.
TEST_F(Queries, PageTreeThatContainsItselfEnds) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 2>>"},
        {3, "<</Type/Pages/Kids[2 0 R 4 0 R]/Count 2>>"},
        {4, "<</Type/Page>>"},
    });
    EXPECT_EQ(tools.findPage(1, 1, 0), PDFPAGE_ERROR);
    EXPECT_EQ(tools.findPage(1, 2, 0), PDFPAGE_ERROR);
    EXPECT_EQ(tools.findAPage(), PDFPAGE_ERROR);  // 2 -> 3 -> 2 ...
}

// Catalog 1 and a chain of `depth` nested /Pages nodes 2, 3, ... whose
// last one holds the only page.
std::vector<FixtureObject> nestedTree(int depth) {
    // Objects 2 to depth+1 are /Pages nodes, each naming the next; the page is object depth+2, so
    // 20 levels put it at 22.
    std::vector<FixtureObject> objects{{1, "<</Type/Catalog/Pages 2 0 R>>"}};
    for (int n = 2; n < depth + 2; ++n) {
        objects.push_back({n, "<</Type/Pages/Kids[" + std::to_string(n + 1) + " 0 R]/Count 1>>"});
    }
    objects.push_back({depth + 2, "<</Type/Page>>"});
    return objects;
}

TEST_F(Queries, DeeplyNestedPageTreeEndsWithoutExhaustingTheStack) {
    loadObjects(nestedTree(20), 30);
    EXPECT_EQ(tools.findPage(1, 1, 0), 22);
    // Deep enough to overflow the stack of an unbounded walk.
    const int depth = 200000;
    // /Size depth+3 (200003) makes room for objects up to 200002, the page included.
    loadObjects(nestedTree(depth), depth + 3);
    // The 20-level chain is walked, and this one must give PDFPAGE_ERROR instead of running out of
    // stack.
    EXPECT_EQ(tools.findPage(1, 1, 0), PDFPAGE_ERROR);
}

TEST_F(Queries, FirstPageFollowsTheFirstKids) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>"},
        {3, "<</Type/Pages/Kids[4 0 R]/Count 1>>"},
        {4, "<</Type/Page/Parent 3 0 R>>"},
        {5, "<</Type/Page/Parent 2 0 R>>"},
    });
    // The first kid is followed at each level: 2, then 3, then page 4.
    EXPECT_EQ(tools.findAPage(), 4);
    pdfTools broken;
    ASSERT_EQ(broken.load(toBytes(classicPdf(countedTree(), 40, "/Root 1 0 R")), ""), 0);
    // In countedTree the first kids lead 2, 3 and then to free object 30, which gives
    // PDFPARSE_ERROR here rather than findPage's PDFPAGE_ERROR.
    EXPECT_EQ(broken.findAPage(), PDFPARSE_ERROR);  // the first kid of the first subtree is missing
}

// One fillRefInArray scenario: the body of object 3 and the full text of the new version expected
// for it.
struct FillCase {
    const char* what;
    std::string page;  // body of object 3
    std::string expected;
};

TEST_F(Queries, FillRefInArrayAddsTheReference) {
    // A direct array takes the new reference first. A missing key is added with a one-reference
    // array at the start. An array in object 9 is copied inline with 12 appended last.
    const std::vector<FillCase> cases = {
        {"direct array: new reference first", "<</Type/Page/Annots[5 0 R]>>",
         "3 0 obj\n<</Type/Page/Annots[12 0 R 5 0 R]>>\nendobj\r\n"},
        {"key absent: inserted at the start", "<</Type/Page>>", "3 0 obj\n<</Annots [12 0 R]/Type/Page>>\nendobj\r\n"},
        {"indirect array: copied inline, reference last", "<</Type/Page/Annots 9 0 R/Rotate 0>>",
         "3 0 obj\n<</Type/Page/Annots [5 0 R 12 0 R]/Rotate 0>>\nendobj\r\n"},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        pdfTools one;
        const std::string file = classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"}, {3, c.page}, {9, "[5 0 R]"}}, 20,
                                            "/Root 1 0 R");
        ASSERT_EQ(one.load(toBytes(file), ""), 0);
        auto changed = one.fillRefInArray(3, "/Annots", 12);
        ASSERT_TRUE(changed.has_value());
        EXPECT_EQ(changed->object->text(), c.expected);
        EXPECT_EQ(changed->number, 3);
        EXPECT_EQ(changed->generation, 0);
        // "/SigFlags 3" is 11 bytes, so the buffer must have at least that much room past the
        // text.
        EXPECT_GE(changed->object->capacity(), changed->object->length() + 11);  // room for /SigFlags 3
    }
}

TEST_F(Queries, FillRefInArrayKeepsTheGenerationOfTheObject) {
    const std::string file =
        classicPdf({{1, "<</Type/Catalog/Pages 2 0 R>>"}, {3, "<</Type/Page/Annots[5 0 R]>>", 7}}, 20, "/Root 1 0 R");
    ASSERT_EQ(tools.load(toBytes(file), ""), 0);
    auto changed = tools.fillRefInArray(3, "/Annots", 12);
    ASSERT_TRUE(changed.has_value());
    EXPECT_TRUE(changed->object->text().starts_with("3 7 obj\n"));
    EXPECT_EQ(changed->generation, 7);
}

TEST_F(Queries, FillRefInArrayRefusesValuesThatCannotTakeAReference) {
    loadObjects({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {3, "<</Type/Page/Annots/None>>"},
        {4, "<</Type/Page/Annots>>"},
        {5, "[1 0 R]"},
        {6, "<</Annots 9 0 R>>"},
    });
    // A name, a key with no value before ">>", an object that is not a dictionary, a reference to
    // free object 9, and free object 35 all give no new version.
    EXPECT_FALSE(tools.fillRefInArray(3, "/Annots", 12).has_value());  // a name
    EXPECT_FALSE(tools.fillRefInArray(4, "/Annots", 12).has_value());  // end of the dictionary
    EXPECT_FALSE(tools.fillRefInArray(5, "/Annots", 12).has_value());  // not a dictionary
    EXPECT_FALSE(tools.fillRefInArray(6, "/Annots", 12).has_value());  // array object missing
    EXPECT_FALSE(tools.fillRefInArray(35, "/Annots", 12).has_value());
}

}  // namespace
