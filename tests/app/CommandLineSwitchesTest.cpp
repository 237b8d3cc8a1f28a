// The command line before the toolkit's parser: "/" counts as a switch
// character only in front of a declared name, so absolute document paths
// stay documents, and option values are never rewritten.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <string>
#include <vector>

#include "app/CommandLineSwitches.h"
#include "tests/support/CaseName.h"

namespace {

using veloris::test::caseName;
using namespace Norvik::veloris::app;
using Args = std::vector<std::string>;

struct RewriteCase {
    const char* what;
    Args given;
    Args expected;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.what; }

class RewriteSlashSwitchesTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteSlashSwitchesTest, rewritesOnlyDeclaredNames) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(rewriteSlashSwitches(c.given), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteSlashSwitchesTest, ::testing::Values(
    // An absolute path is the document, not an unknown option.
    RewriteCase{"absolute document", {"/tmp/x.pdf"}, {"/tmp/x.pdf"}},
    // The value of -t is a path and stays one.
    RewriteCase{"target value", {"-t", "/tmp/y.pdf", "/tmp/x.pdf"}, {"-t", "/tmp/y.pdf", "/tmp/x.pdf"}},
    // "/nq" and "/c" are switches.
    RewriteCase{"slash switches", {"/nq", "/c", "/tmp/x.pdf"}, {"-nq", "-c", "/tmp/x.pdf"}},
    // "/r" takes the next argument as its value, even one that looks like a switch.
    RewriteCase{"slash option with value", {"/r", "/c", "/l", "Berlin"}, {"-r", "/c", "-l", "Berlin"}},
    // Long names with "/" become "--" names; an attached value keeps the next argument free.
    RewriteCase{"long names", {"/nonQualified", "/target=/tmp/z.pdf", "/tmp/x.pdf"},
                {"--nonQualified", "--target=/tmp/z.pdf", "/tmp/x.pdf"}},
    // A file at the root named like a switch prefix is still a document: "/nqx" is no declared name.
    RewriteCase{"undeclared name", {"/nqx", "/reasons.pdf"}, {"/nqx", "/reasons.pdf"}},
    // After "--" nothing is rewritten.
    RewriteCase{"after double dash", {"--", "/nq"}, {"--", "/nq"}},
    // The "-" forms pass unchanged, and their values are skipped alike.
    RewriteCase{"dash forms", {"-nq", "--reason", "/l", "-c"}, {"-nq", "--reason", "/l", "-c"}}),
    caseName<RewriteCase>);

TEST(InfoRequest, helpAndVersionAreFoundOnlyAsOptionsBeforeDoubleDash) {
    struct Case {
        const char* what;
        Args given;
        InfoRequest expected;
    };
    const Case cases[] = {
        // Plain requests.
        {"help", {"--help"}, InfoRequest::help},
        {"version", {"/tmp/x.pdf", "--version"}, InfoRequest::version},
        // The first one given wins.
        {"first wins", {"--version", "--help"}, InfoRequest::version},
        // A reason that reads "--help" is a value, not a request.
        {"option value", {"-r", "--help"}, InfoRequest::none},
        // After "--" it is a document name.
        {"after double dash", {"--", "--help"}, InfoRequest::none},
        // An ordinary start.
        {"none", {"-nq", "/tmp/x.pdf"}, InfoRequest::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(infoRequest(c.given), c.expected);
    }
}

}  // namespace
