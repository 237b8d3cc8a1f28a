// Documents as other producers and forgers leave them, made at test time:
// ranges of shapes this program's signer never writes, a cross-reference
// chain that hides earlier revisions, a revision edited after signing, one
// signature named by two fields, and long-term documents whose roots the
// verifier does not trust. Integrity is compared with pdfsig's verdict on
// the same bytes; levels with what the construction put in.

#include <algorithm>
#include <regex>

#include "cms/SignatureTimestamp.h"
#include "tests/verify/WholeDocuments.h"

namespace {

using namespace veloris::test;
using verify::Indication;
using verify::Level;
using verify::SubIndication;

class OtherProducers : public WholeDocuments {
protected:
    // The form signed in field 4 (object 11) with ranges of the layout.
    std::string signedWithRanges(const RangeLayout& layout) {
        const std::string form = formDocument();
        return appendSignedWithRanges(
            form,
            {{4, withEntry(objectText(form, 4), "/V 11 0 R")},
             {11, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached/M(D:20261216210900+01'00')"
                  "/ByteRange %BYTERANGE% /Contents %CONTENTS%>>"}},
            signer(), layout);
    }

    // A CAdES signature with a signature timestamp of the test TSA over
    // its value.
    ContentsMaker timestampedSigner() {
        return [this](const std::string& ranges) {
            const Octets der = signer()(ranges);
            const std::optional<Norvik::Bytes> value = Norvik::veloris::cms::signatureValueOf(der);
            if (!value) return Octets{};
            return Norvik::veloris::cms::withSignatureTimestamp(der, opensslTimestamp(pki(), work_, *value))
                .value_or(Octets{});
        };
    }
};

using Layout = std::vector<long long> (*)(std::size_t begin, std::size_t end, std::size_t size);

// Shapes of /ByteRange the standards forbid, each over bytes whose digest
// the CMS signs: the signature is intact, its format failed.
struct RangeCase {
    const char* what;
    Layout layout;
    const char* problem;
};

const RangeCase kRangeCases[] = {
    // One range, up to /Contents: nothing behind it is signed.
    {"one range", [](std::size_t begin, std::size_t, std::size_t) { return std::vector<long long>{0, static_cast<long long>(begin)}; },
     "do not leave out exactly the /Contents string"},
    // The gap hides more than /Contents, as a signature-wrapping forgery
    // needs it.
    {"a gap larger than /Contents",
     [](std::size_t begin, std::size_t end, std::size_t size) {
         return std::vector<long long>{0, static_cast<long long>(begin) - 40, static_cast<long long>(end),
                                       static_cast<long long>(size - end)};
     },
     "which is not the /Contents string"},
    {"an uncovered tail",
     [](std::size_t begin, std::size_t end, std::size_t size) {
         return std::vector<long long>{0, static_cast<long long>(begin), static_cast<long long>(end),
                                       static_cast<long long>(size - end) - 30};
     },
     "not where a revision of the file ends"},
};

TEST_F(OtherProducers, ForbiddenRangeShapesAreFormatFailuresOfIntactSignatures) {
    for (const RangeCase& row : kRangeCases) {
        SCOPED_TRACE(row.what);
        const std::string pdf = signedWithRanges(row.layout);
        ASSERT_FALSE(pdf.empty());
        const verify::FileReport report = verifyBytes(pdf);
        ASSERT_EQ(report.signatures.size(), 1u) << report.problem;
        const verify::SignatureReport& signature = report.signatures[0];
        EXPECT_TRUE(signature.integrity) << testing::PrintToString(signature.problems);
        EXPECT_EQ(signature.indication, Indication::Invalid);
        EXPECT_EQ(signature.subIndication, SubIndication::FormatFailure);
        EXPECT_TRUE(std::ranges::any_of(signature.problems, [&](const std::string& problem) {
            return problem.find(row.problem) != std::string::npos;
        })) << testing::PrintToString(signature.problems);
        EXPECT_EQ(pdfsigIntegrity(pdf), ourIntegrity(report));
    }
}

// The newest cross-reference section lists every object and names no
// /Prev (as a rewriting tool or a chain cut at "/Prev 0" leaves it): the
// chain shows one revision, the signatures still end at theirs.
TEST_F(OtherProducers, RevisionsHiddenFromTheChainAreFoundWhereTheirSignaturesEnd) {
    const std::string twice = signField(signedForm(), 10, 12, signer("rsa-signer"));
    ASSERT_FALSE(twice.empty());
    // The offset of the newest "n 0 obj" of every object, in one table.
    std::map<int, std::size_t> offsets;
    static const std::regex object(R"((?:^|[\r\n])(\d+) 0 obj)");
    for (auto it = std::sregex_iterator(twice.begin(), twice.end(), object); it != std::sregex_iterator(); ++it)
        offsets[std::stoi((*it)[1])] = static_cast<std::size_t>(it->position(1));
    std::string full = twice + "13 0 obj\n<</Note(rewritten table)>>\nendobj\n";
    offsets[13] = twice.size();
    const std::size_t section = full.size();
    full += "xref\n0 14\n0000000000 65535 f \n";
    for (int number = 1; number <= 13; ++number) {
        const std::string digits = std::to_string(offsets.at(number));
        full += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    full += "trailer\n<</Size 14/Root 1 0 R>>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";

    const verify::FileReport report = verifyBytes(full);
    ASSERT_TRUE(report.readable) << report.problem;
    ASSERT_EQ(report.signatures.size(), 2u);
    EXPECT_EQ(report.revisions, 4);  // the form, two signatures, the rewritten table
    EXPECT_EQ(report.signatures[0].revision, 2);
    EXPECT_EQ(report.signatures[1].revision, 3);
    for (const verify::SignatureReport& signature : report.signatures) {
        EXPECT_EQ(signature.indication, Indication::Valid) << testing::PrintToString(signature.problems);
        EXPECT_TRUE(signature.problems.empty()) << testing::PrintToString(signature.problems);
    }
    EXPECT_EQ(pdfsigIntegrity(full), ourIntegrity(report));
}

// A revision edited after it was signed: by a byte (the second signature's
// digest no longer matches), and by its cross-reference entry pointing
// away from the second signature's dictionary, so that the form no longer
// reaches it. Both signatures are reported either way; in the second case
// the first one cannot tell what the unreadable object changed.
TEST_F(OtherProducers, ARevisionEditedAfterSigningKeepsEverySignatureReported) {
    const std::string once = signedForm();
    const std::string twice = signField(once, 10, 12, signer("rsa-signer"));
    ASSERT_FALSE(twice.empty());

    std::string edited = twice;
    const std::size_t date = edited.find("/M(D:2026", once.size());
    ASSERT_NE(date, std::string::npos);
    edited[date + 8] = '7';  // 2026 becomes 2027 in the second signature's dictionary

    std::string unreached = twice;
    const std::size_t entry = unreached.find("12 1\n", unreached.rfind("\nxref\n"));
    ASSERT_NE(entry, std::string::npos);
    const std::string catalogOffset = std::to_string(twice.find("1 0 obj"));
    unreached.replace(entry + 5, 10, std::string(10 - catalogOffset.size(), '0') + catalogOffset);

    for (const auto& [what, pdf] : {std::pair{"a byte changed", edited}, std::pair{"its entry pointing away", unreached}}) {
        SCOPED_TRACE(what);
        const verify::FileReport report = verifyBytes(pdf);
        ASSERT_TRUE(report.readable) << report.problem;
        ASSERT_EQ(report.signatures.size(), 2u);
        EXPECT_TRUE(report.signatures[0].integrity);
        EXPECT_EQ(report.signatures[0].indication, pdf == edited ? Indication::Valid : Indication::Indeterminate)
            << testing::PrintToString(report.signatures[0].problems);
        const verify::SignatureReport& second = report.signatures[1];
        EXPECT_FALSE(second.integrity);
        EXPECT_EQ(second.indication, Indication::Invalid);
        EXPECT_EQ(second.subIndication, SubIndication::HashFailure);
        EXPECT_EQ(second.signer.commonName, "Max Mustermann (RSA)");
        EXPECT_EQ(pdfsigIntegrity(pdf), ourIntegrity(report));
    }
    const verify::FileReport report = verifyBytes(unreached);
    ASSERT_EQ(report.signatures.size(), 2u);
    EXPECT_TRUE(report.signatures[1].field.empty());
    EXPECT_TRUE(std::ranges::any_of(report.signatures[1].problems, [](const std::string& problem) {
        return problem.find("is not reached through the document's form") != std::string::npos;
    })) << testing::PrintToString(report.signatures[1].problems);
}

// Two fields whose /V is one signature dictionary: one signature, both names.
TEST_F(OtherProducers, ASignatureNamedByTwoFieldsIsReportedOnceWithBothNames) {
    const std::string signedPdf = signedForm();
    const std::string copied =
        appendUpdate(signedPdf, {{1, replaced(objectText(signedPdf, 1), "10 0 R]", "10 0 R 12 0 R]")},
                                 {12, "<</FT/Sig/T(Kopie)/V 11 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R>>"}});
    const verify::FileReport report = verifyBytes(copied);
    ASSERT_EQ(report.signatures.size(), 1u);
    EXPECT_EQ(report.signatures[0].field, "Unterschrift");
    EXPECT_EQ(report.signatures[0].fields, (std::vector<std::string>{"Unterschrift", "Kopie"}));
    const std::vector<bool> pdfsig = pdfsigIntegrity(copied);
    EXPECT_FALSE(pdfsig.empty());
    EXPECT_TRUE(std::ranges::all_of(pdfsig, [](bool intact) { return intact; }));
}

// Long-term documents built by the test PKI, verified with nothing trusted:
// the level is what the structure holds, the indication says the roots are
// unknown, each timestamp says it is intact but not trusted.
TEST_F(OtherProducers, LevelsOfUntrustedDocumentsFollowTheirStructure) {
    const Norvik::TrustedCertStore nothing;
    const auto ltaOf = [&](const std::string& subFilter) {
        const std::string signedPdf = signField(formDocument(), 4, 11, signer(), subFilter);
        return withDocumentTimestamp(withStore(signedPdf, 12), 18);
    };
    const std::string timestamped = signField(formDocument(), 4, 11, timestampedSigner());
    ASSERT_FALSE(timestamped.empty());
    struct Row {
        const char* what;
        std::string pdf;
        Level level;
    } rows[] = {
        {"CAdES with validation data and a document timestamp", ltaOf("ETSI.CAdES.detached"), Level::BLTA},
        {"adbe.pkcs7.detached extended alike", ltaOf("adbe.pkcs7.detached"), Level::Pkcs7LTA},
        {"CAdES with a signature timestamp", timestamped, Level::BT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.pdf.empty());
        const verify::FileReport report = verifyBytesTrusting(row.pdf, nothing);
        ASSERT_FALSE(report.signatures.empty()) << report.problem;
        const verify::SignatureReport& signature = report.signatures.front();
        EXPECT_TRUE(signature.integrity);
        EXPECT_EQ(signature.level, row.level) << testing::PrintToString(signature.problems);
        EXPECT_FALSE(signature.trusted);
        EXPECT_EQ(signature.indication, Indication::Indeterminate);
        EXPECT_EQ(signature.subIndication, SubIndication::NoCertificateChainFound);
        for (const verify::SignatureReport& stamp : report.signatures) {
            if (stamp.kind != verify::EntryKind::DocumentTimestamp) continue;
            EXPECT_TRUE(stamp.integrity);
            EXPECT_TRUE(stamp.timestampTime.has_value());
            ASSERT_TRUE(stamp.timestamp.has_value());
            EXPECT_TRUE(stamp.timestamp->intact);
            EXPECT_FALSE(stamp.timestamp->trusted);
        }
        if (row.level == Level::BT) {
            ASSERT_EQ(signature.timestamps.size(), 1u);
            EXPECT_TRUE(signature.timestamps[0].intact);
            EXPECT_EQ(signature.timestamps[0].imprintMatches, true);
            EXPECT_FALSE(signature.timestamps[0].trusted);
            EXPECT_TRUE(signature.timestampTime.has_value());  // the time is the token's, trusted or not
        }
        // Trusted, the same documents are valid at the same level.
        const verify::FileReport trusted = verifyBytes(row.pdf);
        EXPECT_EQ(trusted.signatures.front().indication, Indication::Valid)
            << testing::PrintToString(trusted.signatures.front().problems);
        EXPECT_EQ(trusted.signatures.front().level, row.level);
        EXPECT_EQ(pdfsigIntegrity(row.pdf), ourIntegrity(report));
    }
}

}  // namespace
