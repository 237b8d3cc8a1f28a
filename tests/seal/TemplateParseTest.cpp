// Seal templates as tables of small documents: each row a template, the code
// LoadFromXml returns, the error line it must log, and what the descriptor
// must hold afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SealTestSupport.h"
#include "seal/SealDescriptor.h"

using Norvik::veloris::SealDescriptor;
using Norvik::veloris::SealImage;
using Norvik::veloris::SealLabel;

namespace {

struct TemplateCase {
    std::string name;
    std::string xml;
    int code;
    std::string errorLine;  // empty: no ERROR line at all
    std::function<void(const SealDescriptor&)> check;
};

// Descriptor fields outside the template's reach start with these values so a
// row can show that a malformed value leaves a field untouched.
SealDescriptor presetDescriptor() {
    SealDescriptor seal;
    seal.x = 33;
    seal.page = 9;
    seal.positionType = 1;
    seal.author = "before";
    return seal;
}

std::string wrap(const std::string& body) { return "<Seal>" + body + "</Seal>"; }

const SealLabel& onlyLabel(const SealDescriptor& seal) {
    EXPECT_EQ(seal.labels.size(), 1u);
    static const SealLabel none;
    return seal.labels.empty() ? none : seal.labels.front();
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

void PrintTo(const TemplateCase& row, std::ostream* os) { *os << row.name; }

class TemplateTable : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateTable, loadsAsDescribed) {
    const TemplateCase& row = GetParam();
    veloris::test::LogCapture log;
    SealDescriptor seal = presetDescriptor();
    EXPECT_EQ(seal.LoadFromXml(row.xml), row.code);
    if (row.errorLine.empty())
        EXPECT_EQ(log.count(" ERROR "), 0) << "unexpected error line";
    else
        EXPECT_TRUE(log.has("ERROR", row.errorLine)) << "missing: " << row.errorLine;
    EXPECT_TRUE(log.has("DEBUG", "LibVelorisPdf: LoadFromXml returned with code - " + std::to_string(row.code)));
    if (row.check) row.check(seal);
}

const TemplateCase kDescriptionAndPosition[] = {
    // The root element's name is free; a background alone gives no labels or images.
    {"AnyRootBackgroundOnly", "<Whatever><B64bgImage>QUJD</B64bgImage></Whatever>", 0, "",
     [](const SealDescriptor& s) {
         EXPECT_EQ(s.background, bytesOf("ABC"));
         EXPECT_TRUE(s.labels.empty());
         EXPECT_TRUE(s.images.empty());
     }},
    // Unknown elements are ignored together with their (here malformed) attributes.
    {"UnknownElementsIgnored", wrap("<Frame x='abc' center='maybe'><Other/></Frame>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.labels.empty()); }},
    // Element names are case-sensitive: "label" is not "Label".
    {"ElementNamesCaseSensitive", wrap("<label type='static'>x</label>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.labels.empty()); }},
    {"DescriptionTexts", wrap("<Description author='Norvik' name='Siegel' description='Für Verträge'/>"), 0, "",
     [](const SealDescriptor& s) {
         EXPECT_EQ(s.author, "Norvik");
         EXPECT_EQ(s.name, "Siegel");
         EXPECT_EQ(s.description, "F\xC3\xBCr Vertr\xC3\xA4ge");  // UTF-8, not '?'
     }},
    // A Latin-1 template: its texts still arrive as UTF-8.
    {"Latin1TemplateBecomesUtf8",
     "<?xml version='1.0' encoding='ISO-8859-1'?><Seal><Description author='J\xFCrgen Stra\xDF" "e'/></Seal>", 0,
     "", [](const SealDescriptor& s) { EXPECT_EQ(s.author, "J\xC3\xBCrgen Stra\xC3\x9F" "e"); }},
    // An unknown attribute stops the element: attributes after it are skipped.
    {"DescriptionUnknownAttribute", wrap("<Description name='N' colour='red' author='A'/>"), 6,
     "TemplateParseHandlers: Invalid attribute in description",
     [](const SealDescriptor& s) {
         EXPECT_EQ(s.name, "N");
         EXPECT_EQ(s.author, "before");
     }},
    {"PositionAllAttributes", wrap("<Position type='relative' x='12.5mm' y=' 7' w='1e2' h='-3.25' page='4'/>"), 0,
     "",
     [](const SealDescriptor& s) {
         EXPECT_EQ(s.positionType, 0);
         EXPECT_DOUBLE_EQ(s.x, 12.5);
         EXPECT_DOUBLE_EQ(s.y, 7);
         EXPECT_DOUBLE_EQ(s.w, 100);
         EXPECT_DOUBLE_EQ(s.h, -3.25);
         EXPECT_EQ(s.page, 4);
     }},
    {"PositionAbsolute", wrap("<Position type='absolute'/>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(s.positionType, 1); }},
    // Only the exact lower-case words count.
    {"PositionTypeCapitalised", wrap("<Position type='Absolute'/>"), 6,
     "TemplateParseHandlers: Error while parsing position type",
     [](const SealDescriptor& s) { EXPECT_EQ(s.positionType, 1); }},
    {"PositionUnknownAttribute", wrap("<Position x='5' z='1' y='6'/>"), 6,
     "TemplateParseHandlers: Invalid attribute in position",
     [](const SealDescriptor& s) {
         EXPECT_DOUBLE_EQ(s.x, 5);
         EXPECT_DOUBLE_EQ(s.y, 0);
     }},
    // A number must begin with a number; the field keeps its value.
    {"NumberNotANumber", wrap("<Position x='abc' y='4'/>"), 6, "TemplateParseHandlers: Error while parsing double",
     [](const SealDescriptor& s) {
         EXPECT_DOUBLE_EQ(s.x, 33);
         EXPECT_DOUBLE_EQ(s.y, 4);
     }},
    {"NumberEmpty", wrap("<Position x=''/>"), 6, "TemplateParseHandlers: Error while parsing double",
     [](const SealDescriptor& s) { EXPECT_DOUBLE_EQ(s.x, 33); }},
    {"NumberInfinityRefused", wrap("<Position x='inf'/>"), 6, "TemplateParseHandlers: Error while parsing double",
     [](const SealDescriptor& s) { EXPECT_DOUBLE_EQ(s.x, 33); }},
    {"NumberOutOfRange", wrap("<Position x='1e999'/>"), 6, "TemplateParseHandlers: Error while parsing double",
     [](const SealDescriptor& s) { EXPECT_DOUBLE_EQ(s.x, 33); }},
    {"NumberLeadingPointAndSign", wrap("<Position x='+.5' y='-0.25cm'/>"), 0, "",
     [](const SealDescriptor& s) {
         EXPECT_DOUBLE_EQ(s.x, 0.5);
         EXPECT_DOUBLE_EQ(s.y, -0.25);
     }},
    // An integer takes the whole-number prefix, like a stream extraction.
    {"IntegerPrefix", wrap("<Position page='12.9'/>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(s.page, 12); }},
    {"IntegerNegative", wrap("<Position page=' -1'/>"), 0, "", [](const SealDescriptor& s) { EXPECT_EQ(s.page, -1); }},
    {"IntegerNotANumber", wrap("<Position page='last'/>"), 6, "TemplateParseHandlers: Error while parsing int",
     [](const SealDescriptor& s) { EXPECT_EQ(s.page, 9); }},
    {"IntegerOverflow", wrap("<Position page='99999999999'/>"), 6, "TemplateParseHandlers: Error while parsing int",
     [](const SealDescriptor& s) { EXPECT_EQ(s.page, 9); }},
};
INSTANTIATE_TEST_SUITE_P(DescriptionAndPosition, TemplateTable, ::testing::ValuesIn(kDescriptionAndPosition),
                         [](const auto& info) { return info.param.name; });

const TemplateCase kLabels[] = {
    // A placeholder label: its text is <<type>>, its content is ignored.
    {"PlaceholderLabel", wrap("<Label type='signer' x='10' y='20'>ignored</Label>"), 0, "",
     [](const SealDescriptor& s) {
         const SealLabel& l = onlyLabel(s);
         EXPECT_EQ(l.type, 0);
         EXPECT_EQ(l.text, "<<signer>>");
         EXPECT_DOUBLE_EQ(l.x, 10);
         EXPECT_DOUBLE_EQ(l.y, 20);
     }},
    // A label without attributes has the documented defaults.
    {"LabelDefaults", wrap("<Label/>"), 0, "",
     [](const SealDescriptor& s) {
         const SealLabel& l = onlyLabel(s);
         EXPECT_EQ(l.type, 0);
         EXPECT_EQ(l.text, "");
         EXPECT_FALSE(l.center);
         EXPECT_FALSE(l.wrap);
         EXPECT_EQ(l.fgColor, 0u);
         EXPECT_EQ(l.bgColor, 0u);
         EXPECT_DOUBLE_EQ(l.w, 0);
     }},
    {"StaticLabel", wrap("<Label type='static' w='120' h='30' center='true' wrap='false'>Signiert</Label>"), 0, "",
     [](const SealDescriptor& s) {
         const SealLabel& l = onlyLabel(s);
         EXPECT_EQ(l.type, 1);
         EXPECT_EQ(l.text, "Signiert");
         EXPECT_TRUE(l.center);
         EXPECT_FALSE(l.wrap);
         EXPECT_DOUBLE_EQ(l.w, 120);
         EXPECT_DOUBLE_EQ(l.h, 30);
     }},
    // Content over several lines keeps its breaks and indentation.
    {"StaticLabelMultiLine", wrap("<Label type='static'>Erste\n    Zweite\n</Label>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).text, "Erste\n    Zweite\n"); }},
    // Entities and character references in content arrive decoded, umlauts as UTF-8.
    {"StaticLabelReferences", wrap("<Label type='static'>A &amp; B &#xE4;&lt;</Label>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).text, "A & B \xC3\xA4<"); }},
    {"DynamicLabel", wrap("<Label type='dynamic'>Ort: %location, %timestamp</Label>"), 0, "",
     [](const SealDescriptor& s) {
         EXPECT_EQ(onlyLabel(s).type, 2);
         EXPECT_EQ(onlyLabel(s).text, "Ort: %location, %timestamp");
     }},
    {"ColoursWithSpaces", wrap("<Label fgColor='( 255 , 0 , 0 )' bgColor='(0,0,255)'/>"), 0, "",
     [](const SealDescriptor& s) {
         EXPECT_EQ(onlyLabel(s).fgColor, 0x0000FFu);  // red in the lowest byte
         EXPECT_EQ(onlyLabel(s).bgColor, 0xFF0000u);
     }},
    // Any single character separates the components.
    {"ColourOtherSeparators", wrap("<Label fgColor='(255;128;0)'/>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).fgColor, 0x0080FFu); }},
    // Each component keeps its low 8 bits.
    {"ColourComponentLowByte", wrap("<Label fgColor='(256,1,-1)'/>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).fgColor, 0xFF0100u); }},
    // A component that cannot be read counts as 0 (and so do those after it).
    {"ColourUnreadableComponent", wrap("<Label fgColor='(7,x,3)'/>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).fgColor, 0x000007u); }},
    {"ColourWithoutParentheses", wrap("<Label fgColor='255,0,0' bgColor='(1,2,3)'/>"), 6,
     "TemplateParseHandlers: Error while parsing color",
     [](const SealDescriptor& s) {
         EXPECT_EQ(onlyLabel(s).fgColor, 0u);
         EXPECT_EQ(onlyLabel(s).bgColor, 0x030201u);
     }},
    // A boolean is exactly "true" or "false"; the label stays, the field keeps its value.
    {"BooleanCapitalised", wrap("<Label center='True' wrap='true'/>"), 6,
     "TemplateParseHandlers: Error while parsing bool",
     [](const SealDescriptor& s) {
         EXPECT_FALSE(onlyLabel(s).center);
         EXPECT_TRUE(onlyLabel(s).wrap);
     }},
    {"LabelNumberMalformed", wrap("<Label type='static' x='left'>T</Label>"), 6,
     "TemplateParseHandlers: Error while parsing double",
     [](const SealDescriptor& s) { EXPECT_EQ(onlyLabel(s).text, "T"); }},
    // A label with an unknown attribute is dropped with its content; its neighbours stay.
    {"LabelUnknownAttributeDropped",
     wrap("<Label type='static'>one</Label><Label type='static' font='Arial'>two</Label>"
          "<Label type='static'>three</Label>"),
     6, "TemplateParseHandlers: Invalid attribute in label",
     [](const SealDescriptor& s) {
         ASSERT_EQ(s.labels.size(), 2u);
         EXPECT_EQ(s.labels[0].text, "one");
         EXPECT_EQ(s.labels[1].text, "three");
     }},
    // Attribute names are case-sensitive too.
    {"LabelAttributeCase", wrap("<Label X='1'/>"), 6, "TemplateParseHandlers: Invalid attribute in label",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.labels.empty()); }},
};
INSTANTIATE_TEST_SUITE_P(Labels, TemplateTable, ::testing::ValuesIn(kLabels),
                         [](const auto& info) { return info.param.name; });

const TemplateCase kPictures[] = {
    {"ImageWithBox", wrap("<Image x='1' y='2.5' w='30' h='40'>QUJD</Image>"), 0, "",
     [](const SealDescriptor& s) {
         ASSERT_EQ(s.images.size(), 1u);
         EXPECT_EQ(s.images[0].bytes, bytesOf("ABC"));
         EXPECT_DOUBLE_EQ(s.images[0].y, 2.5);
         EXPECT_DOUBLE_EQ(s.images[0].h, 40);
     }},
    // Base64 split over lines with indentation decodes as if on one line.
    {"Base64OverLines", wrap("<B64bgImage>\r\n    SGVs\r\n    bG8s\n  IFdv\n  cmxk\n</B64bgImage>"), 0, "",
     [](const SealDescriptor& s) { EXPECT_EQ(s.background, bytesOf("Hello, World")); }},
    {"Base64Padding", wrap("<Image>QUI=</Image><Image>QQ==</Image>"), 0, "",
     [](const SealDescriptor& s) {
         ASSERT_EQ(s.images.size(), 2u);
         EXPECT_EQ(s.images[0].bytes, bytesOf("AB"));
         EXPECT_EQ(s.images[1].bytes, bytesOf("A"));
     }},
    {"Base64Empty", wrap("<B64bgImage>  \n </B64bgImage>"), 6, "TemplateParseHandlers: Error while parsing b64 image",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.background.empty()); }},
    {"Base64OutsideAlphabet", wrap("<B64bgImage>QU!D</B64bgImage>"), 6,
     "TemplateParseHandlers: Error while parsing b64 image",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.background.empty()); }},
    {"Base64TabIsOutsideAlphabet", wrap("<B64bgImage>QU\tJD</B64bgImage>"), 6,
     "TemplateParseHandlers: Error while parsing b64 image", nullptr},
    {"Base64NotWholeGroups", wrap("<B64bgImage>QUJDR</B64bgImage>"), 6,
     "TemplateParseHandlers: Error while parsing b64 image", nullptr},
    {"Base64PaddingInTheMiddle", wrap("<B64bgImage>QQ==QUJD</B64bgImage>"), 6,
     "TemplateParseHandlers: Error while parsing b64 image", nullptr},
    // An image with empty content is kept, without bytes.
    {"ImageEmptyContent", wrap("<Image x='1'/>"), 6, "TemplateParseHandlers: Error while parsing b64 image",
     [](const SealDescriptor& s) {
         ASSERT_EQ(s.images.size(), 1u);
         EXPECT_TRUE(s.images[0].bytes.empty());
     }},
    // A dropped image's content must not land in the image before it.
    {"ImageUnknownAttributeDropped", wrap("<Image x='1'>QUJD</Image><Image x='2' alt='logo'>WFla</Image>"), 6,
     "TemplateParseHandlers: Invalid attribute in image",
     [](const SealDescriptor& s) {
         ASSERT_EQ(s.images.size(), 1u);
         EXPECT_EQ(s.images[0].bytes, bytesOf("ABC"));
     }},
    // A dropped image as the very first element: nothing to write into.
    {"FirstImageDropped", wrap("<Image src='x'>QUJD</Image>"), 6, "TemplateParseHandlers: Invalid attribute in image",
     [](const SealDescriptor& s) { EXPECT_TRUE(s.images.empty()); }},
};
INSTANTIATE_TEST_SUITE_P(Pictures, TemplateTable, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return info.param.name; });

const TemplateCase kParserMessages[] = {
    {"MalformedXmlIsFatal", "<Seal><Label type='static'>x</Seal>", 6,
     "TemplateParseHandlers: SAXParseException fatalErrorexpected end of tag 'Label'", nullptr},
    {"EmptyTextIsFatal", "", 6, "TemplateParseHandlers: SAXParseException fatalErrorinvalid document structure",
     nullptr},
    // A document that declares a grammar is validated against it.
    {"ValidationErrorsAreErrors", "<!DOCTYPE Seal [<!ELEMENT Seal EMPTY>]><Seal><Other/></Seal>", 6,
     "TemplateParseHandlers: SAXParseException error: element 'Other' is not allowed for content model 'EMPTY'",
     nullptr},
    // Warnings count as errors.
    {"WarningsCount", "<?xml version='1.0' encoding='UTF-16'?><Seal/>", 6,
     "TemplateParseHandlers: SAXParseException warningencoding 'UTF-16' from XML declaration or manually set "
     "contradicts the auto-sensed encoding; ignoring",
     nullptr},
    // What was read before a fatal error stays.
    {"ContentBeforeFatalErrorKept", "<Seal><Description name='kept'/><Label type='static'>x</Label><", 6,
     "TemplateParseHandlers: SAXParseException fatalErrorelement name expected",
     [](const SealDescriptor& s) {
         EXPECT_EQ(s.name, "kept");
         EXPECT_EQ(onlyLabel(s).text, "x");
     }},
};
INSTANTIATE_TEST_SUITE_P(ParserMessages, TemplateTable, ::testing::ValuesIn(kParserMessages),
                         [](const auto& info) { return info.param.name; });

TEST(TemplateLoad, emptiesLabelsImagesAndBackgroundButKeepsOtherFields) {
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(wrap("<B64bgImage>QUJD</B64bgImage><Image>QUJD</Image><Label/>"
                                    "<Description author='A'/><Position x='5' page='2'/>")),
              0);
    ASSERT_EQ(seal.LoadFromXml(std::string_view("<Seal/>")), 0);
    EXPECT_TRUE(seal.labels.empty());
    EXPECT_TRUE(seal.images.empty());
    EXPECT_TRUE(seal.background.empty());
    EXPECT_EQ(seal.author, "A");
    EXPECT_DOUBLE_EQ(seal.x, 5);
    EXPECT_EQ(seal.page, 2);
}

TEST(TemplateLoad, acceptsTheFileBytes) {
    const std::string xml = wrap("<Label type='static'>Gr\xC3\xBC\xC3\x9F" "e</Label>");
    const std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(std::span<const std::uint8_t>(bytes)), 0);
    EXPECT_EQ(onlyLabel(seal).text, "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST(TemplateLoad, keepsLabelAndImageOrder) {
    SealDescriptor seal;
    ASSERT_EQ(seal.LoadFromXml(wrap("<Label type='static'>1</Label><Image x='1'>QQ==</Image>"
                                    "<Label type='reason'/><Image x='2'>QQ==</Image><Label type='dynamic'>3</Label>")),
              0);
    ASSERT_EQ(seal.labels.size(), 3u);
    EXPECT_EQ(seal.labels[0].text, "1");
    EXPECT_EQ(seal.labels[1].text, "<<reason>>");
    EXPECT_EQ(seal.labels[2].text, "3");
    ASSERT_EQ(seal.images.size(), 2u);
    EXPECT_DOUBLE_EQ(seal.images[0].x, 1);
    EXPECT_DOUBLE_EQ(seal.images[1].x, 2);
}

}  // namespace
