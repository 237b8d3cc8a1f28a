// The pure parts of the command-line signer: option parsing and the PIN
// file's first line.

#include <gtest/gtest.h>

#include <cstring>

#include "cli/CliOptions.h"
#include "cli/PinFilePrompt.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik::veloris::cli;

// Returns the parsed options. On a usage error it records a non-fatal failure with the message and
// returns a default CliOptions, so the test goes on and its expectations fail against the defaults
// instead of std::get throwing.
CliOptions parsed(const std::vector<std::string>& arguments) {
    auto result = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "usage error: " << error->message;
        return {};
    }
    return std::get<CliOptions>(result);
}

TEST(CliOptions, longShortAndAttachedFormsFillTheRecord) {
    // Mixes the accepted forms: a short option with its value as the next argument (-o out.pdf), a
    // long option with =value, a short option with its value attached (-lWien), and flags. The -1
    // after --page is read as that option's value, not as an option; the table below refuses 0 and
    // -2.
    const CliOptions o = parsed({"-o", "out.pdf", "--reason=Prüfung (intern)", "-lWien", "--advanced", "--force",
                                 "--seal", "s.xml", "--page", "-1", "--rect", "10,5,40,15", "--convert", "--dpi",
                                 "150", "--module", "/m.so", "--slot", "2", "--ca-file", "ca.pem", "--pin-file",
                                 "pin", "--tsa", "https://tsa.example/rfc3161", "--tsa-policy", "1.3.6.1.4.1.99999.1.2",
                                 "--tsa-user", "erika", "--tsa-password-file", "tsa.pw", "in.pdf"});
    EXPECT_EQ(o.inputs, std::vector<std::string>{"in.pdf"});
    EXPECT_EQ(o.output, "out.pdf");
    EXPECT_EQ(o.reason, "Prüfung (intern)");
    EXPECT_EQ(o.location, "Wien");
    EXPECT_TRUE(o.advanced);
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.seal, "s.xml");
    EXPECT_EQ(o.page, -1);
    ASSERT_TRUE(o.rect);
    // The ASSERT above keeps this dereference away from an empty rect, and the extra parentheses
    // keep the braces' commas from splitting the macro arguments.
    EXPECT_EQ(*o.rect, (PercentRect{10, 5, 40, 15}));
    EXPECT_TRUE(o.convert);
    EXPECT_EQ(o.dpi, 150);
    EXPECT_EQ(o.module, "/m.so");
    EXPECT_EQ(o.slot, 2);
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_EQ(o.pinFile, "pin");
    EXPECT_EQ(o.tsaUrl, "https://tsa.example/rfc3161");
    EXPECT_EQ(o.tsaPolicy, "1.3.6.1.4.1.99999.1.2");
    EXPECT_EQ(o.tsaUser, "erika");
    EXPECT_EQ(o.tsaPasswordFile, "tsa.pw");
}

TEST(CliOptions, defaultsAreQualifiedInvisibleFirstPageFirstSlot) {
    // Only a document is given, so each expectation below reads a default.
    const CliOptions o = parsed({"in.pdf"});
    EXPECT_FALSE(o.advanced);
    EXPECT_FALSE(o.seal);
    EXPECT_EQ(o.page, 1);
    EXPECT_EQ(o.slot, 0);
    EXPECT_FALSE(o.output);
    EXPECT_FALSE(o.force);
    EXPECT_FALSE(o.tsaUrl);  // the setting decides, empty by default: no timestamp
}

TEST(CliOptions, doubleDashEndsOptionsSoDocumentsMayStartWithADash) {
    // Without the "--", -odd.pdf would be read as -o with the attached value dd.pdf, the same way
    // -lWien is read above, and no document would remain.
    EXPECT_EQ(parsed({"--", "-odd.pdf"}).inputs, std::vector<std::string>{"-odd.pdf"});
}

TEST(CliOptions, severalDocumentsAreABatchAndOutputThenNamesTheFolder) {
    // With two documents, -o goes to outputDir and output stays empty; the single-document call
    // below shows the same option naming the file instead.
    const CliOptions batch = parsed({"-o", "signed", "a.pdf", "b.pdf"});
    EXPECT_EQ(batch.inputs, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_FALSE(batch.output);
    EXPECT_EQ(batch.outputDir, "signed");
    const CliOptions single = parsed({"-o", "x.pdf", "a.pdf"});  // one document: -o is the file
    EXPECT_EQ(single.output, "x.pdf");
    EXPECT_FALSE(single.outputDir);
    EXPECT_EQ(parsed({"--output-dir=out", "a.pdf"}).outputDir, "out");
}

TEST(CliOptions, listHelpAndVersionNeedNoDocument) {
    // Each of these sets its flag without any document; the table below shows that --list is
    // refused when a document is given.
    EXPECT_TRUE(parsed({"--list"}).list);
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"--version"}).version);
}

TEST(CliOptions, aFieldTakesTheSealAndTheFieldListTakesOneDocument) {
    // A field name may hold a dot and a blank and is kept as given; --seal goes with the field,
    // while --page and --rect together with --field are refused below.
    const CliOptions field = parsed({"--field", "Vertrag.Unterschrift Auftraggeber", "--seal", "s.png", "a.pdf"});
    EXPECT_EQ(field.field, "Vertrag.Unterschrift Auftraggeber");
    EXPECT_EQ(field.seal, "s.png");
    const CliOptions listing = parsed({"--list-fields", "a.pdf"});
    EXPECT_TRUE(listing.listFields);
    EXPECT_EQ(listing.inputs, std::vector<std::string>{"a.pdf"});
}

TEST(CliOptions, wrongCommandLinesAreUsageErrorsNamingTheProblem) {
    // Each row is a command line that must fail, plus a piece of text its usage message must
    // contain.
    struct Row {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    // The rows cover a missing document, unknown options, missing or unwanted values, numbers out
    // of range, rectangles that are malformed or leave the page, options that need a companion
    // (--rect or --page need --seal, --dpi needs --convert, --tsa-password-file needs --tsa-user),
    // conflicting modes, and malformed timestamp settings.
    const Row rows[] = {
        {{}, "no document"},
        {{"-o", "x.pdf", "--output-dir", "d", "a.pdf"}, "either -o or --output-dir"},
        {{"--bogus", "a.pdf"}, "unknown option --bogus"},
        {{"-x", "a.pdf"}, "unknown option -x"},
        {{"a.pdf", "-o"}, "-o needs a value"},
        {{"--force=yes", "a.pdf"}, "--force takes no value"},
        {{"--seal", "s.png", "--page", "0", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--page", "-2", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--page", "3x", "a.pdf"}, "--page"},
        {{"--seal", "s.png", "--rect", "10,5,40", "a.pdf"}, "--rect"},
        {{"--seal", "s.png", "--rect", "40,5,10,15", "a.pdf"}, "--rect"},    // left not left of right
        {{"--seal", "s.png", "--rect", "10,5,40,150", "a.pdf"}, "--rect"},   // beyond the page
        {{"--seal", "s.png", "--rect", "10,5,40,15,", "a.pdf"}, "--rect"},
        {{"--seal", "s.png", "--rect", "1e1,5,nan,15", "a.pdf"}, "--rect"},
        {{"--rect", "10,5,40,15", "a.pdf"}, "--seal"},                        // a rectangle without a seal
        {{"--page", "2", "a.pdf"}, "--seal"},
        {{"--dpi", "150", "a.pdf"}, "--convert"},
        {{"--convert", "--dpi", "5", "a.pdf"}, "--dpi"},
        {{"--slot", "-1", "a.pdf"}, "--slot"},
        {{"--list", "a.pdf"}, "--list takes no document"},
        {{"--list-fields"}, "--list-fields takes one document"},
        {{"--list-fields", "a.pdf", "b.pdf"}, "--list-fields takes one document"},
        {{"--list", "--list-fields", "a.pdf"}, "either --list or --list-fields"},
        {{"--field", "", "a.pdf"}, "--field wants the name"},
        {{"--field", "Unterschrift", "--seal", "s.png", "--rect", "10,5,40,15", "a.pdf"}, "--page and --rect"},
        {{"--field", "Unterschrift", "--seal", "s.png", "--page", "2", "a.pdf"}, "--page and --rect"},
        {{"--field", "Unterschrift", "--convert", "a.pdf"}, "--convert"},
        {{"--tsa", "ftp://tsa.example/", "a.pdf"}, "--tsa"},                // only HTTP and HTTPS
        {{"--tsa", "tsa.example", "a.pdf"}, "--tsa"},
        {{"--tsa-policy", "policy-a", "a.pdf"}, "--tsa-policy"},
        {{"--tsa-policy", "1..2", "a.pdf"}, "--tsa-policy"},
        {{"--tsa-policy", "1", "a.pdf"}, "--tsa-policy"},                    // one arc is no identifier
        {{"--tsa-user", "erika:geheim", "a.pdf"}, "--tsa-user"},            // ':' would split the basic credentials
        {{"--tsa-password-file", "pw", "a.pdf"}, "--tsa-user"},             // a password for nobody
        {{"--tsa-password", "geheim", "a.pdf"}, "unknown option --tsa-password"},  // never on the command line
    };
    for (const Row& row : rows) {
        std::string line;
        // Joins the arguments with blanks so the trace names the failing row.
        for (const std::string& a : row.arguments) line += a + " ";
        SCOPED_TRACE(line);
        auto result = parseCommandLine(row.arguments);
        // ASSERT rather than EXPECT, because std::get on the next line would throw if the result
        // held options.
        ASSERT_TRUE(std::holds_alternative<UsageError>(result));
        EXPECT_NE(std::get<UsageError>(result).message.find(row.mentions), std::string::npos)
            << std::get<UsageError>(result).message;
    }
}

TEST(PinFile, firstLineWithoutItsLineEndIsThePin) {
    // Each row is file content and the PIN expected from it, or nullopt when the content yields no
    // usable PIN.
    struct Row {
        std::string content;
        std::optional<std::string> pin;
    };
    // The last row is one character longer than SecurePin's capacity, so it must be refused rather
    // than cut short.
    const Row rows[] = {
        {"123456\n", "123456"},
        {"123456", "123456"},                 // no line end at all
        {"123456\r\nsecond line\n", "123456"},
        {"12 34\n", "12 34"},                 // blanks belong to the PIN
        {"\n123456\n", std::nullopt},         // an empty first line is no PIN
        {"", std::nullopt},
        {std::string(Norvik::SecurePin::kCapacity + 1, '1') + "\n", std::nullopt},
    };
    for (const Row& row : rows) {
        // Only the first 20 characters go into the trace, so the long row does not flood the
        // output.
        SCOPED_TRACE(row.content.substr(0, 20));
        // The reader takes raw bytes and a length, so the string's data is passed reinterpreted as
        // unsigned char.
        const auto pin = pinFromFirstLine(reinterpret_cast<const unsigned char*>(row.content.data()), row.content.size());
        ASSERT_EQ(pin.has_value(), row.pin.has_value());
        if (pin) {
            // The PIN is compared as text built from its data and size, without relying on a
            // terminating zero.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin->data()), pin->size()), *row.pin);
        }
    }
}

}  // namespace
