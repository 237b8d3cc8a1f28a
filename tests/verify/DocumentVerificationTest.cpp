// Whole documents: signatures made by the openssl command into a small form
// document, then updates appended after them, each judged by the rules of
// the signature (default, certification with P 1 to 3, FieldMDP lock); the
// levels B-T, B-LT and B-LTA from document timestamps and /DSS data in
// their revisions; and documents built to break the reader.

#include <algorithm>
#include <set>

#include "tests/verify/WholeDocuments.h"

namespace {

using namespace veloris::test;
using verify::ChangeKind;
using verify::Indication;
using verify::Level;
using verify::SubIndication;

using Change = std::pair<ChangeKind, bool>;  // kind, allowed

// Gathers each reported change as a (kind, allowed) pair in a multiset, so the comparison with a
// row ignores the order the verifier lists changes in but still counts a change reported twice as
// two.
std::multiset<Change> changesOf(const verify::SignatureReport& report) {
    std::multiset<Change> out;
    for (const verify::ChangeAfter& change : report.changesAfter) out.insert({change.kind, change.allowed});
    return out;
}

// What an update after the first signature did, and how that signature's
// rules judge it.
struct ChangeCase {
    const char* what;
    int permissions;  // of a certification; 0: approval signature
    const char* lock; // FieldMDP /Fields of the signature ("" none)
    // A plain function pointer; each row's update is a lambda without captures, which converts to
    // it. The update gets the signed form and returns the bytes to verify.
    std::string (*update)(const std::string& signedPdf);
    // Compared with changesOf of the one signature; an empty set means the verifier must report no
    // change after it at all.
    std::multiset<Change> changes;
    Indication indication;
    const char* warning = "";  // among the signature's warnings ("" none)
};

// Rows whose update adds an object use number 12, the next after the signature dictionary at 11.
// Rows with permissions above 0 and rows with a lock are separate: no row asks for both.
const ChangeCase kChangeCases[] = {
    {"nothing", 0, "", [](const std::string& pdf) { return pdf; }, {}, Indication::Valid},
    // Filling a field with a new appearance, and rewriting its old one.
    {"form filled", 0, "", [](const std::string& pdf) { return fillName(pdf, 12); }, {{ChangeKind::FormFill, true}},
     Indication::Valid},
    {"form filled with its appearance rewritten in place", 0, "", [](const std::string& pdf) { return fillNameInPlace(pdf); },
     {{ChangeKind::FormFill, true}}, Indication::Valid},
    {"annotation added", 0, "", [](const std::string& pdf) { return addNote(pdf, 12); }, {{ChangeKind::Annotation, true}},
     Indication::Valid},
    // A comment is no reason to doubt a signature, with or without its tags;
    // one drawn over signed text is what a "hide" shadow attack looks like.
    {"tagged annotation added", 0, "", [](const std::string& pdf) { return addTaggedNote(pdf, 12); },
     {{ChangeKind::Annotation, true}}, Indication::Valid},
    {"annotation drawn over signed text", 0, "", [](const std::string& pdf) { return coverText(pdf, 12); },
     {{ChangeKind::Annotation, true}}, Indication::Valid, "annotation /FreeText added over the content of page 1"},
    {"annotation drawn where the page is empty", 0, "", [](const std::string& pdf) { return boxInTheMargin(pdf, 12); },
     {{ChangeKind::Annotation, true}}, Indication::Valid},
    // Another document than the one signed: the signature fails.
    {"page added", 0, "", [](const std::string& pdf) { return addPage(pdf, 12); }, {{ChangeKind::Pages, false}},
     Indication::Invalid},
    {"page removed", 0, "", [](const std::string& pdf) { return removePage(pdf); }, {{ChangeKind::Pages, false}},
     Indication::Invalid},
    {"page content rewritten", 0, "", [](const std::string& pdf) { return changeContent(pdf); }, {{ChangeKind::Other, false}},
     Indication::Indeterminate},
    {"page content replaced by a new stream", 0, "", [](const std::string& pdf) { return replaceContent(pdf, 12); },
     {{ChangeKind::Other, false}}, Indication::Indeterminate},
    {"catalog given an open action", 0, "",
     [](const std::string& pdf) {
         // Rewrites object 1 with an /OpenAction entry added; the default rules do not allow a
         // catalog change, so it counts as Other and the signature ends Indeterminate rather than
         // Invalid.
         return appendUpdate(pdf, {{1, withEntry(objectText(pdf, 1), "/OpenAction<</S/JavaScript/JS(app.alert(1))>>")}});
     },
     {{ChangeKind::Other, false}}, Indication::Indeterminate},
    {"form field added", 0, "",
     [](const std::string& pdf) {
         // The new field 12 is listed after field 10 in object 1 and carries its own value. Adding
         // a field is not filling one, so it is reported as Other, not as FormFill.
         return appendUpdate(pdf, {{1, replaced(objectText(pdf, 1), "10 0 R]", "10 0 R 12 0 R]")},
                                   {12, "<</FT/Tx/T(Betrag)/V(1 000 000)>>"}});
     },
     {{ChangeKind::Other, false}}, Indication::Indeterminate},
    // A signature dictionary copied into a later update is a change, not
    // a second signature.
    {"signature dictionary rewritten", 0, "",
     [](const std::string& pdf) {
         // A second copy of object 11 with a /Reason slipped in before /M; the test still expects
         // one signature, so this must be judged as a change to the first.
         return appendUpdate(pdf, {{11, replaced(objectText(pdf, 11), "/M(", "/Reason(forged)/M(")}});
     },
     {{ChangeKind::Other, false}}, Indication::Indeterminate},
    // An object nothing points to changes nothing a reader shows.
    {"unreferenced object appended", 0, "", [](const std::string& pdf) { return appendUpdate(pdf, {{12, "<</Junk true>>"}}); },
     {}, Indication::Valid},
    {"bytes appended that are no update", 0, "", [](const std::string& pdf) { return pdf + "trailing words\n"; },
     {{ChangeKind::Other, false}}, Indication::Indeterminate},
    // Certifications (ISO 32000-1, Table 254); /DSS and document
    // timestamps are allowed under every P.
    {"P1 form filled", 1, "", [](const std::string& pdf) { return fillName(pdf, 12); }, {{ChangeKind::FormFill, false}},
     Indication::Indeterminate},
    {"P2 form filled", 2, "", [](const std::string& pdf) { return fillName(pdf, 12); }, {{ChangeKind::FormFill, true}},
     Indication::Valid},
    {"P2 annotation added", 2, "", [](const std::string& pdf) { return addNote(pdf, 12); },
     {{ChangeKind::Annotation, false}}, Indication::Indeterminate},
    {"P3 annotation added", 3, "", [](const std::string& pdf) { return addNote(pdf, 12); },
     {{ChangeKind::Annotation, true}}, Indication::Valid},
    {"P1 validation data added", 1, "",
     [](const std::string& pdf) {
         // Object 1 points to a new object 12 holding an empty /Certs array, the least a /DSS can
         // be; P 1 forbids form filling yet still allows this.
         return appendUpdate(pdf, {{1, withEntry(objectText(pdf, 1), "/DSS 12 0 R")}, {12, "<</Certs[]>>"}});
     },
     {{ChangeKind::Dss, true}}, Indication::Valid},
    // FieldMDP: the locked field may not change, another one may.
    {"locked field filled", 0, "(Name)", [](const std::string& pdf) { return fillName(pdf, 12); },
     {{ChangeKind::FormFill, false}}, Indication::Indeterminate},
    {"field outside the lock filled", 0, "(Name)", [](const std::string& pdf) { return fillPlace(pdf); },
     {{ChangeKind::FormFill, true}}, Indication::Valid},
};

// One program for the whole table: one test PKI.
TEST_F(WholeDocuments, ChangesAfterSigningAreFoundAndJudgedByTheSignaturesRules) {
    // All rows share one test PKI; SCOPED_TRACE names the row in any failure, but an ASSERT that
    // fails ends the whole test, not just that row.
    for (const ChangeCase& row : kChangeCases) {
        SCOPED_TRACE(row.what);
        // *row.lock is false only for the empty string, so fieldMdp is asked for a lock only when
        // the row names a field.
        const std::string lock = *row.lock ? fieldMdp(row.lock) : "";
        // Certification rows are signed with their P and no lock; approval rows pass 0 and the
        // lock, which may be empty.
        const std::string original = row.permissions > 0 ? signedForm(row.permissions) : signedForm(0, lock);
        ASSERT_FALSE(original.empty());
        const std::string updated = row.update(original);
        const verify::FileReport report = verifyBytes(updated);

        // An unreadable file ends the test here, printing the reader's problem text.
        ASSERT_TRUE(report.readable) << report.problem;
        ASSERT_EQ(report.signatures.size(), 1u);
        const verify::SignatureReport& signature = report.signatures[0];
        EXPECT_EQ(signature.field, "Unterschrift");
        // The unsigned form is revision 1 and the signature's own update revision 2, so every
        // change the row's update makes is looked for in revision 3.
        EXPECT_EQ(signature.revision, 2);
        // The signed bytes and the CMS over them stay intact in every row, Invalid ones included;
        // only the rules applied to the later update decide the indication.
        EXPECT_TRUE(signature.integrity);
        EXPECT_EQ(changesOf(signature), row.changes);
        EXPECT_EQ(signature.indication, row.indication) << testing::PrintToString(signature.problems);
        // A change the rules forbid leaves the signature Indeterminate with SigConstraintsFailure,
        // while adding or removing a page makes it Invalid with FormatFailure.
        if (row.indication == Indication::Indeterminate) {
            EXPECT_EQ(signature.subIndication, SubIndication::SigConstraintsFailure);
        }
        if (row.indication == Indication::Invalid) {
            EXPECT_EQ(signature.subIndication, SubIndication::FormatFailure);
        }
        if (*row.warning) {
            // A warning is expected to be the only one and to carry the prefix of the revision it
            // was found in.
            EXPECT_EQ(signature.warnings, (std::vector<std::string>{"revision 3: " + std::string(row.warning)}));
        } else {
            EXPECT_TRUE(signature.warnings.empty()) << testing::PrintToString(signature.warnings);
        }
        // Only the "nothing" row returns the signed bytes unchanged; even an unreferenced object
        // or trailing words lengthen the file past the signed ranges.
        EXPECT_EQ(signature.coversWholeDocument, updated == original);
        // value_or(0) lets an approval signature, which has no certification, match rows with
        // permissions 0.
        EXPECT_EQ(signature.certification.value_or(0), row.permissions);
        for (const verify::ChangeAfter& change : signature.changesAfter) {
            EXPECT_EQ(change.revision, 3);
            EXPECT_FALSE(change.description.empty());
        }
    }
}

TEST_F(WholeDocuments, LaterSignaturesAreAllowedChangesAndEachCoversItsOwnRevision) {
    const std::string first = signedForm();
    // Signs field 10 with a new dictionary at object 12, as field 4 is signed with object 11
    // below, and uses the adbe.pkcs7.detached SubFilter instead of the form's.
    const std::string second = signField(first, 10, 12, signer("rsa-signer"), "adbe.pkcs7.detached");
    ASSERT_FALSE(second.empty());
    const verify::FileReport report = verifyBytes(second);
    ASSERT_EQ(report.signatures.size(), 2u);
    // Three revisions: the form, the first signature and the second.
    EXPECT_EQ(report.revisions, 3);
    EXPECT_EQ(report.signatures[0].field, "Unterschrift");
    EXPECT_EQ(report.signatures[1].field, "Gegenzeichnung");
    // To the first signature, the second one's whole update is a single allowed change of kind
    // Signature.
    EXPECT_EQ(changesOf(report.signatures[0]), (std::multiset<Change>{{ChangeKind::Signature, true}}));
    EXPECT_TRUE(report.signatures[1].changesAfter.empty());
    // Each signature's ranges end where the file ended when it was made, so the first covers
    // exactly the bytes of first and the second the whole file.
    EXPECT_EQ(report.signatures[0].signedLength, first.size());
    EXPECT_EQ(report.signatures[1].signedLength, second.size());
    EXPECT_FALSE(report.signatures[0].coversWholeDocument);
    EXPECT_TRUE(report.signatures[1].coversWholeDocument);
    for (const auto& signature : report.signatures) EXPECT_EQ(signature.indication, Indication::Valid);
    // The visible widgets and where they are.
    EXPECT_EQ(report.signatures[0].page, 1);
    ASSERT_TRUE(report.signatures[1].rect.has_value());
    EXPECT_EQ(*report.signatures[1].rect, (std::array<double, 4>{300, 50, 500, 120}));
    EXPECT_EQ(report.signatures[1].pageRotation, 0);
    EXPECT_EQ(report.signatures[1].pageBox, (std::array<double, 4>{0, 0, 595, 842}));
    // How a turned, cropped page is shown, so that the window frames the
    // widget where the page picture has it.
    const std::string form = formDocument();
    // Object 3 is given /Rotate and /CropBox in an update of its own before field 4 is signed, so
    // the signature sees the turned page as signed content.
    const std::string turned = appendUpdate(form, {{3, withEntry(objectText(form, 3), "/Rotate 270/CropBox[20 30 500 700]")}});
    const verify::FileReport turnedReport = verifyBytes(signField(turned, 4, 11, signer()));
    ASSERT_EQ(turnedReport.signatures.size(), 1u);
    EXPECT_EQ(turnedReport.signatures[0].pageRotation, 270);
    // With a /CropBox present, pageBox reports it; without one, as above, it is the full 0 0 595
    // 842 page.
    EXPECT_EQ(turnedReport.signatures[0].pageBox, (std::array<double, 4>{20, 30, 500, 700}));
    EXPECT_EQ(report.signatures[0].claimedTime, 1797451740);  // /M 2026-12-16T21:09:00+01:00
    EXPECT_EQ(report.signatures[0].level, Level::BB);
    // The two subfilters report levels from separate scales, so Pkcs7B is not a lower or higher
    // step than BB.
    EXPECT_EQ(report.signatures[1].level, Level::Pkcs7B);  // adbe.pkcs7.detached climbs steps of its own
}

// B-T from a document timestamp; B-LT with the path's data in the /DSS;
// B-LTA once a document timestamp covers that data. A /DSS added after the
// last document timestamp (as done to keep that timestamp verifiable) does
// not take B-LTA away.
TEST_F(WholeDocuments, LevelsFollowDocumentTimestampsAndTheValidationDataTheyCover) {
    const std::string signedPdf = signedForm();
    // Each helper's second number is higher whenever the bytes already hold an update begun at 12
    // (18 after a store, 14 after a timestamp, 20 after both), so successive updates keep their
    // objects apart.
    const std::string stamped = withDocumentTimestamp(signedPdf, 12);
    const std::string stored = withStore(signedPdf, 12);
    const std::string storedThenStamped = withDocumentTimestamp(stored, 18);
    const std::string stampedThenStored = withStore(stamped, 14);
    const std::string storedStampedStored = withStore(storedThenStamped, 20);
    ASSERT_FALSE(stamped.empty());
    ASSERT_FALSE(storedThenStamped.empty());

    // pdf is a reference to the strings above, which outlive the array and the loop over it.
    struct Row {
        const char* what;
        const std::string& pdf;
        Level level;
    } rows[] = {
        {"signature alone", signedPdf, Level::BB},
        {"document timestamp", stamped, Level::BT},
        {"validation data without a timestamp", stored, Level::BB},
        {"validation data, then a document timestamp", storedThenStamped, Level::BLTA},
        {"document timestamp, then validation data", stampedThenStored, Level::BLT},
        {"validation data, timestamp, more validation data", storedStampedStored, Level::BLTA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const verify::FileReport report = verifyBytes(row.pdf);
        ASSERT_FALSE(report.signatures.empty());
        // The form's signature is the first entry; document timestamps appear in the same list
        // after it and are checked in the loop below.
        const verify::SignatureReport& signature = report.signatures.front();
        EXPECT_EQ(signature.indication, Indication::Valid) << testing::PrintToString(signature.problems);
        EXPECT_EQ(signature.level, row.level);
        // Stores and document timestamps appended after the signature must each count as allowed
        // changes.
        for (const verify::ChangeAfter& change : signature.changesAfter) EXPECT_TRUE(change.allowed);
        for (const verify::SignatureReport& entry : report.signatures) {
            // A document timestamp has no level of its own, yet must be valid and carry a time.
            if (entry.kind != verify::EntryKind::DocumentTimestamp) continue;
            EXPECT_EQ(entry.indication, Indication::Valid) << testing::PrintToString(entry.problems);
            EXPECT_EQ(entry.level, Level::None);
            EXPECT_TRUE(entry.timestampTime.has_value());
        }
    }
}

// Bytes patched into a signed document without changing its length: the
// ranges, /Contents and the CMS as a forger or a broken writer leaves them.
struct DamageCase {
    const char* what;
    // Takes the signed bytes by value and returns a damaged copy of the same length.
    std::string (*damage)(std::string pdf);
    Indication indication;
    SubIndication subIndication;
    const char* problem;  // among the signature's problems
    // Left false in most rows; only bytes after the CMS inside /Contents keep both the digest and
    // the signature sound.
    bool integrity = false;  // the signed bytes and the signature over them hold
};

// Overwrites the newest /ByteRange, up to and including its closing bracket, with the given text,
// padded with spaces to the same span so no offset in the file moves.
std::string patchRange(std::string pdf, const std::string& with) {
    const std::size_t at = pdf.rfind("/ByteRange [");
    const std::size_t end = pdf.find(']', at);
    std::string ranges = with;
    ranges.resize(end + 1 - at, ' ');
    ranges.back() = ' ';
    pdf.replace(at, end + 1 - at, ranges);
    return pdf;
}

std::vector<long long> rangesOf(const std::string& pdf) {
    // 12 skips the text "/ByteRange [" itself; "/ByteRange [0 840 17224 312]" yields {0, 840,
    // 17224, 312}.
    const std::size_t at = pdf.rfind("/ByteRange [") + 12;
    std::vector<long long> out(4);
    std::sscanf(pdf.c_str() + at, "%lld %lld %lld %lld", &out[0], &out[1], &out[2], &out[3]);
    return out;
}

std::string rangeText(long long a, long long b, long long c, long long d) {
    return "/ByteRange [" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
           std::to_string(d) + "]";
}

const DamageCase kDamageCases[] = {
    {"byte flipped inside a range",
     [](std::string pdf) {
         // Turns the V of "(Vertrag)" into W: one byte inside the first range, so the content
         // digest no longer matches and the CMS check fails with HashFailure.
         pdf[pdf.find("(Vertrag)") + 1] = 'W';
         return pdf;
     },
     Indication::Invalid, SubIndication::HashFailure, "digest differs"},
    {"ranges past the end of the file",
     [](std::string pdf) {
         const auto r = rangesOf(pdf);
         // Lengthens the second range by 100, so it ends 100 bytes beyond the last byte of the
         // file.
         return patchRange(pdf, rangeText(r[0], r[1], r[2], r[3] + 100));
     },
     Indication::Invalid, SubIndication::FormatFailure, "past the end of the file"},
    {"ranges not starting at byte 0",
     [](std::string pdf) {
         const auto r = rangesOf(pdf);
         // Moves the start to 5 and shortens the length by 5, so the first range still ends where
         // it did, at the /Contents string.
         return patchRange(pdf, rangeText(5, r[1] - 5, r[2], r[3]));
     },
     Indication::Invalid, SubIndication::FormatFailure, "do not start at byte 0"},
    {"ranges that overlap",
     [](std::string pdf) {
         const auto r = rangesOf(pdf);
         // The first range now runs r[2] + 10 bytes from 0, ending 10 bytes inside the second
         // range.
         return patchRange(pdf, rangeText(0, r[2] + 10, r[2], r[3]));
     },
     Indication::Invalid, SubIndication::FormatFailure, "overlap"},
    {"ranges leaving out more than /Contents",
     [](std::string pdf) {
         const auto r = rangesOf(pdf);
         // The first range stops 20 bytes early, so the gap covers those 20 bytes as well as the
         // /Contents string.
         return patchRange(pdf, rangeText(0, r[1] - 20, r[2], r[3]));
     },
     Indication::Invalid, SubIndication::FormatFailure, "which is not the /Contents string"},
    {"ranges stopping short of their revision",
     [](std::string pdf) {
         const auto r = rangesOf(pdf);
         // The second range ends 30 bytes before the end of the file, where no revision ends.
         return patchRange(pdf, rangeText(0, r[1], r[2], r[3] - 30));
     },
     Indication::Invalid, SubIndication::FormatFailure, "not where a revision of the file ends"},
    {"/ByteRange not made of integers",
     [](std::string pdf) { return patchRange(pdf, "/ByteRange [0 (x) 1 2]"); }, Indication::Invalid,
     SubIndication::FormatFailure, "no /ByteRange of integers"},
    {"garbage instead of a CMS",
     [](std::string pdf) {
         // 11 skips "/Contents <"; the first 8 hex digits of the CMS become DEADBEEF, so it no
         // longer parses. The empty problem text matches any problem, but at least one must be
         // reported.
         const std::size_t at = pdf.rfind("/Contents <") + 11;
         pdf.replace(at, 8, "DEADBEEF");
         return pdf;
     },
     Indication::Invalid, SubIndication::FormatFailure, ""},
    {"/Contents with bytes after the CMS",
     [](std::string pdf) {
         const std::size_t end = pdf.find('>', pdf.rfind("/Contents <"));
         // Replaces the last 8 hex digits before '>', which lie in the zero padding after the DER,
         // so the CMS and digest stay sound while the padding is not all zeros.
         pdf.replace(end - 8, 8, "0BADC0DE");
         return pdf;
     },
     Indication::Invalid, SubIndication::FormatFailure, "not all zero padding", true},
    {"a SubFilter this program does not check",
     [](std::string pdf) {
         const std::size_t at = pdf.rfind("/SubFilter/ETSI.CAdES.detached");
         // Changes only the last letter, keeping the 30-byte length; the signer accepts nothing it
         // cannot check, so the SubFilter makes it Indeterminate, not Invalid.
         pdf.replace(at, 30, "/SubFilter/ETSI.CAdES.detachex");
         return pdf;
     },
     Indication::Indeterminate, SubIndication::SigConstraintsFailure, "is not supported"},
};

TEST_F(WholeDocuments, DamagedSignaturesEndInTheirIndicationWithAReason) {
    const std::string original = signedForm();
    for (const DamageCase& row : kDamageCases) {
        SCOPED_TRACE(row.what);
        const std::string damaged = row.damage(original);
        // Every damage keeps the length, so the ranges still point at the same offsets and only
        // the damage itself is judged.
        ASSERT_EQ(damaged.size(), original.size());
        const verify::FileReport report = verifyBytes(damaged);
        ASSERT_TRUE(report.readable) << report.problem;
        ASSERT_EQ(report.signatures.size(), 1u);
        const verify::SignatureReport& signature = report.signatures[0];
        EXPECT_EQ(signature.indication, row.indication);
        EXPECT_EQ(signature.subIndication, row.subIndication);
        EXPECT_EQ(signature.integrity, row.integrity);
        const bool named = std::ranges::any_of(signature.problems, [&](const std::string& problem) {
            return problem.find(row.problem) != std::string::npos;
        });
        EXPECT_TRUE(named) << testing::PrintToString(signature.problems);
    }
}

// Documents that must end in a report, never a crash or a hang.
TEST_F(WholeDocuments, HostileDocumentsEndInAReport) {
    const std::string signedPdf = signedForm();
    std::string prevLoop = appendUpdate(signedPdf, {{12, "<</A 1>>"}});
    const std::size_t prev = prevLoop.rfind("/Prev ");
    const std::size_t last = prevLoop.rfind("startxref\n") + 10;
    // Replaces the value of the newest trailer's /Prev, up to its closing '>', with the offset
    // after the last "startxref", so that section names itself as its previous one.
    prevLoop.replace(prev + 6, prevLoop.find('>', prev) - prev - 6, prevLoop.substr(last, prevLoop.find('\n', last) - last));
    std::string deepFields = "<</T(a)/Kids[12 0 R]>>";
    // Object 1 lists field 12 after field 10; 12 through 399 each have the next as their only kid,
    // and 400 points back to 12, so the tree is 389 levels deep and never ends.
    std::map<int, std::string> nested{{1, replaced(objectText(signedPdf, 1), "10 0 R]", "10 0 R 12 0 R]")}};
    for (int i = 12; i < 400; ++i) nested[i] = "<</T(x)/Kids[" + std::to_string(i + 1) + " 0 R]/Parent " + std::to_string(i - 1) + " 0 R>>";
    nested[400] = "<</T(x)/Kids[12 0 R]>>";  // and a loop at the bottom
    // Over five thousand unclosed brackets, stored as /X in object 3.
    std::string deepValue = "[";
    for (int i = 0; i < 5000; ++i) deepValue += "[";
    // Just above the largest CMS read: decoded, but not parsed.
    const std::string hugeContents = appendSigned(
        formDocument(),
        {{4, withEntry(objectText(formDocument(), 4), "/V 11 0 R")},
         {11, "<</Type/Sig/SubFilter/ETSI.CAdES.detached/ByteRange %BYTERANGE% /Contents %CONTENTS%>>"}},
        [](const std::string&) { return std::vector<std::uint8_t>(verify::kMaxCmsSize + 1, 0x30); }, verify::kMaxCmsSize + 1);

    struct Row {
        const char* what;
        std::string pdf;
        bool readable;
        std::size_t signatures;
    } rows[] = {
        {"not a PDF", "just some words\n", false, 0},
        {"empty file", "", false, 0},
        {"/Prev naming its own section", prevLoop, false, 0},
        {"field tree nested deeply and looping", appendUpdate(signedPdf, nested), true, 1},
        {"value nested deeper than the reader goes", appendUpdate(signedPdf, {{3, withEntry(objectText(signedPdf, 3), "/X " + deepValue)}}), true, 1},
        {"/Contents larger than any CMS", hugeContents, true, 1},
        {"signature value that is no dictionary",
         appendUpdate(formDocument(), {{4, withEntry(objectText(formDocument(), 4), "/V 11 0 R")}, {11, "(text)"}}), true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const verify::FileReport report = verifyBytes(row.pdf);
        EXPECT_EQ(report.readable, row.readable) << report.problem;
        // A report is readable exactly when it carries no file problem.
        EXPECT_EQ(report.readable, report.problem.empty());
        EXPECT_EQ(report.signatures.size(), row.signatures);
        // None of these documents may yield a Valid signature, whatever the reader makes of them.
        for (const verify::SignatureReport& signature : report.signatures) EXPECT_NE(signature.indication, Indication::Valid);
    }
}

// A document rewritten by qpdf with object and cross-reference streams, and
// one linearized: the signature appended to each covers its revision.
TEST_F(WholeDocuments, SignaturesOverStreamAndLinearizedDocumentsCoverTheirRevision) {
    writeText(work_ / "form.pdf", formDocument());
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--object-streams=generate"},
                                                   std::vector<std::string>{"--linearize"}}) {
        SCOPED_TRACE(options.front());
        // --static-id makes qpdf write a fixed /ID, so the rewritten file is the same on every
        // run.
        std::vector<std::string> argv{"qpdf", "--static-id"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {(work_ / "form.pdf").string(), (work_ / "rewritten.pdf").string()});
        ASSERT_EQ(run(argv).exitCode, 0);
        const std::string rewritten = readText(work_ / "rewritten.pdf");
        // qpdf renumbers: a field of its own, listed in the catalog as qpdf
        // shows it.
        const int catalog = std::stoi(rewritten.substr(rewritten.rfind("/Root ") + 6));
        // qpdf prints the catalog as it sees it; that text, with the new field put first in
        // /Fields, becomes the catalog of the appended update.
        const CommandResult shown =
            run({"qpdf", "--show-object=" + std::to_string(catalog), (work_ / "rewritten.pdf").string()});
        ASSERT_NE(shown.out.find("/Fields [ "), std::string::npos) << shown.out;
        // The trailer's /Size is the first free object number: the field takes it and the
        // signature dictionary the one after.
        const int next = trailerSize(rewritten);
        const std::string field = std::to_string(next);
        const std::string signedPdf = appendSigned(
            rewritten,
            {{catalog, replaced(shown.out, "/Fields [ ", "/Fields [ " + field + " 0 R ")},
             {next, "<</FT/Sig/T(Neu)/V " + std::to_string(next + 1) + " 0 R/Rect[0 0 0 0]/Type/Annot/Subtype/Widget>>"},
             {next + 1, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached/ByteRange %BYTERANGE% "
                        "/Contents %CONTENTS%>>"}},
            signer());
        ASSERT_FALSE(signedPdf.empty());
        const verify::FileReport report = verifyBytes(signedPdf);
        ASSERT_EQ(report.signatures.size(), 1u) << report.problem;
        EXPECT_EQ(report.signatures[0].indication, Indication::Valid) << testing::PrintToString(report.signatures[0].problems);
        EXPECT_EQ(report.signatures[0].revision, report.revisions);
        // qpdf's output, linearized included, counts as one revision, and the appended signature
        // as the second.
        EXPECT_EQ(report.revisions, 2);
        EXPECT_TRUE(report.signatures[0].coversWholeDocument);
    }
}

}  // namespace
