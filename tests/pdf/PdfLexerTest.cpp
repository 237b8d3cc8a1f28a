// The lexer every dictionary query runs on: the extent and kind of each
// value, the cases where bytes look like syntax but are not (inside strings
// and comments), and malformed input, which must give no token and no crash.

#include "pdf/syntax/PdfLexer.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvik::veloris;

struct ValueCase {
    const char* what;
    std::string text;
    lex::Kind kind;
    std::size_t length;  // bytes of the value from its first non-blank byte
};

TEST(PdfLexer, EachValueIsOneWholeToken) {
    const std::vector<ValueCase> cases = {
        {"name with escape", "/Pa#67es/Next", lex::Kind::Name, 8},
        // An escaped ")" and a balanced pair do not end the string.
        {"literal string", "(a\\)b(c]d)e) rest", lex::Kind::LiteralString, 12},
        {"hexadecimal string across lines", "<00 ff\n5D>]", lex::Kind::HexString, 10},
        {"dictionary holding \">>\" in a string", "<</A(>>)/B<</C 1>>>>/D", lex::Kind::Dictionary, 20},
        {"array holding \"]\" in a string and a comment", "[1 (]) %]\n[2]]x", lex::Kind::Array, 14},
        {"reference across white space", "12\r\n0 %c\nR/X", lex::Kind::Reference, 10},
        {"object header is a number, not a reference", "12 0 obj", lex::Kind::Number, 2},
        {"real number", "-3.5]", lex::Kind::Number, 4},
        {"keyword", "true/X", lex::Kind::Keyword, 4},
        {"comment before the value", "% note\n  /Name", lex::Kind::Name, 5},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto token = lex::nextValue(c.text, 0, c.text.size());
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->kind, c.kind);
        EXPECT_EQ(token->end - token->begin, c.length) << token->text(c.text);
    }
}

TEST(PdfLexer, MalformedInputGivesNoToken) {
    for (const std::string& text : {std::string("(unclosed \\) string"), std::string("<<"), std::string("[1 2"),
                                    std::string("<abc"), std::string("<</A 1"), std::string(")"), std::string(""),
                                    std::string("   % only a comment")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(lex::nextValue(text, 0, text.size()).has_value());
    }
    // The end given is respected: the string closes only beyond it.
    const std::string cut = "(abc)";
    EXPECT_FALSE(lex::nextValue(cut, 0, 4).has_value());
}

TEST(PdfLexer, DeepNestingNeitherRecursesNorCrashes) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto token = lex::nextValue(deep, 0, deep.size());
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->end, deep.size());
    const std::string open = std::string(200000, '<');
    EXPECT_FALSE(lex::nextValue(open, 0, open.size()).has_value());
}

TEST(PdfLexer, DictionaryLookupSeesOnlyTopLevelKeys) {
    const std::string dict =
        "<</Lang(/Pages 9 0 R)% /Pages 8 0 R\n/Res<</Pages 7 0 R>>/Pa#67es 2 0 R/Type/Catalog>>";
    auto pages = lex::dictValue(dict, 0, dict.size(), "/Pages");
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(lex::referenceOf(dict, *pages)->number, 2);
    EXPECT_EQ(lex::nameText(lex::dictValue(dict, 0, dict.size(), "Type")->text(dict)), "Catalog");
    const lex::Lookup absent = lex::lookup(dict, 0, dict.size(), "Missing");
    EXPECT_TRUE(absent.wellFormed);
    EXPECT_FALSE(absent.value.has_value());
    EXPECT_EQ(absent.close, dict.size() - 2);
    // A key without a value: the dictionary cannot be read.
    EXPECT_FALSE(lex::lookup("<</A 1/B>>", 0, 10, "C").wellFormed);
}

TEST(PdfLexer, NamesDecodeTheirEscapes) {
    EXPECT_EQ(lex::nameText("/A#20B"), "A B");
    EXPECT_EQ(lex::nameText("/#zz"), "#zz");  // not an escape: kept
    EXPECT_EQ(lex::nameText("/End#4"), "End#4");
    EXPECT_EQ(lex::keyText("Pages"), lex::keyText("/Pa#67es"));
}

}  // namespace
