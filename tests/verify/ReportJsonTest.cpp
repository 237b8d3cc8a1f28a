// The JSON report: its exact shape for a fixed report, and strings of every
// kind read back by Python's json module (not ours).

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "verify/JsonWriter.h"
#include "verify/ReportJson.h"

namespace {

namespace verify = Norvik::veloris::verify;

// Builds the fully populated report that both tests use; the second test overwrites only
// signer.subject, so everything else in the expected JSON stays fixed.
verify::SignatureReport signedContract() {
    verify::SignatureReport report;
    report.field = "Signatur1";
    report.kind = verify::EntryKind::Signature;
    report.subFilter = "ETSI.CAdES.detached";
    report.revision = 2;
    // The four strings are common name, subject, issuer and serial, in that order, matching the
    // "signer" object in the expected text.
    report.signer = {"Erika Mustermann", "CN=Erika Mustermann,C=DE", "CN=Veloris Demo Signing CA,C=DE", "0x1001"};
    report.indication = verify::Indication::Valid;
    report.integrity = true;
    report.coversWholeDocument = false;
    // Each entry is {revision, kind, allowed}; the second one has kind Other and is not allowed,
    // so both enum spellings and both boolean values appear in the output.
    report.changesAfter = {{3, verify::ChangeKind::Annotation, true}, {4, verify::ChangeKind::Other, false}};
    report.trusted = true;
    report.revocation = verify::RevocationStatus::Good;
    // Seconds since the epoch, written as UTC with a trailing Z; timestampTime is left unset here,
    // so it comes out as null.
    report.claimedTime = 1'735'725'600;  // 2025-01-01T10:00:00Z
    report.level = verify::Level::BT;
    report.fields = {"Signatur1", "Kopie"};
    // trusted and valid are never set on this timestamp, so the expected JSON shows their defaults
    // as false.
    verify::TimestampDetail stamp;
    stamp.time = 1'735'725'660;  // 2025-01-01T10:01:00Z
    stamp.tsa.subject = "CN=Veloris Demo Timestamp,C=DE";
    stamp.imprintMatches = true;
    stamp.intact = true;
    report.timestamps = {stamp};
    report.warnings = {"revision 3: annotation /FreeText added over the content of page 1"};
    return report;
}

// The second entry sets only a few fields, so the unset ones show their defaults: empty signer
// strings, integrity false, revocation "not-checked", level "none" and claimed_time null.
TEST(ReportJson, KeysInTheirOrderTimesInUtcNullWhenAbsent) {
    verify::SignatureReport stamp;
    stamp.field = "Zeitstempel";
    stamp.kind = verify::EntryKind::DocumentTimestamp;
    stamp.subFilter = "ETSI.RFC3161";
    stamp.revision = 3;
    stamp.indication = verify::Indication::Indeterminate;
    stamp.subIndication = verify::SubIndication::NoCertificateChainFound;
    // This is 3600 seconds after the first report's claimedTime, which the expected text shows as
    // exactly one hour later.
    stamp.timestampTime = 1'735'729'200;
    stamp.problems = {"the TSA's certificate does not chain to a trusted CA"};
    // Each file entry is {name, readable, signatures}; an unreadable file with no signatures is
    // still written, with an empty array.
    const std::string json = verify::reportJson({{"vertrag.pdf", true, {signedContract(), stamp}}, {"kaputt.pdf", false, {}}});
    // The comparison is exact text: two-space indentation, keys in a fixed order, empty arrays as
    // [] and a final newline.
    EXPECT_EQ(json, R"([
  {
    "file": "vertrag.pdf",
    "readable": true,
    "signatures": [
      {
        "field": "Signatur1",
        "kind": "signature",
        "subfilter": "ETSI.CAdES.detached",
        "revision": 2,
        "signer": {
          "common_name": "Erika Mustermann",
          "subject": "CN=Erika Mustermann,C=DE",
          "issuer": "CN=Veloris Demo Signing CA,C=DE",
          "serial": "0x1001"
        },
        "indication": "valid",
        "subindication": "",
        "integrity": true,
        "covers_whole_document": false,
        "changes_after": [
          {
            "revision": 3,
            "kind": "annotation",
            "allowed": true
          },
          {
            "revision": 4,
            "kind": "other",
            "allowed": false
          }
        ],
        "trusted": true,
        "revocation": "good",
        "claimed_time": "2025-01-01T10:00:00Z",
        "timestamp_time": null,
        "level": "B-T",
        "fields": [
          "Signatur1",
          "Kopie"
        ],
        "timestamps": [
          {
            "time": "2025-01-01T10:01:00Z",
            "tsa": "CN=Veloris Demo Timestamp,C=DE",
            "imprint_matches": true,
            "intact": true,
            "trusted": false,
            "valid": false
          }
        ],
        "problems": [],
        "warnings": [
          "revision 3: annotation /FreeText added over the content of page 1"
        ]
      },
      {
        "field": "Zeitstempel",
        "kind": "document-timestamp",
        "subfilter": "ETSI.RFC3161",
        "revision": 3,
        "signer": {
          "common_name": "",
          "subject": "",
          "issuer": "",
          "serial": ""
        },
        "indication": "indeterminate",
        "subindication": "NO_CERTIFICATE_CHAIN_FOUND",
        "integrity": false,
        "covers_whole_document": false,
        "changes_after": [],
        "trusted": false,
        "revocation": "not-checked",
        "claimed_time": null,
        "timestamp_time": "2025-01-01T11:00:00Z",
        "level": "none",
        "fields": [],
        "timestamps": [],
        "problems": [
          "the TSA's certificate does not chain to a trusted CA"
        ],
        "warnings": []
      }
    ]
  },
  {
    "file": "kaputt.pdf",
    "readable": false,
    "signatures": []
  }
]
)");
    // With no files at all the output collapses to a single line.
    EXPECT_EQ(verify::reportJson({}), "[]\n");
}

TEST(ReportJson, EveryStringReadsBackAsWhatItCanBe) {
    struct Case {
        const char* what;
        std::string text;
        // Valid multibyte text passes through unchanged. Invalid bytes come back as U+FFFD: one
        // per byte for the surrogate and for the over-range sequence, and two for the cut-short
        // sequence.
        std::string readBack;  // as Python decodes the JSON, UTF-8
    };
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", "a\"b\\c"},
        {"control characters", std::string("t\tn\nr\rz\x01", 8) + std::string(1, '\0') + "e", "t\tn\nr\rz\x01" + std::string(1, '\0') + "e"},
        {"German umlauts stay", "Jürgen Müller", "Jürgen Müller"},
        {"a lone Latin-1 byte", "M\xFCller", "M\xEF\xBF\xBDller"},
        {"an encoded surrogate", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
        {"a sequence cut short", "end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"line separator and emoji", "\xE2\x80\xA8\xF0\x9F\x94\x8F", "\xE2\x80\xA8\xF0\x9F\x94\x8F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        verify::SignatureReport report = signedContract();
        // Only the subject varies, so the Python path r[0]['signatures'][0]['signer']['subject']
        // reaches the text under test.
        report.signer.subject = c.text;
        // Python decodes its input strictly as UTF-8, so any invalid byte in the output makes it
        // exit non-zero. surrogatepass writes an escaped lone surrogate back as raw bytes instead
        // of raising, so such an escape would not match the expected U+FFFD.
        const veloris::test::CommandResult decoded = veloris::test::run(
            {"python3", "-c",
             "import json,sys; r=json.loads(sys.stdin.buffer.read().decode('utf-8'));"
             "sys.stdout.buffer.write(r[0]['signatures'][0]['signer']['subject'].encode('utf-8','surrogatepass'))"},
            verify::reportJson({{"x.pdf", true, {report}}}));
        // A non-zero exit means the JSON could not be decoded or parsed; Python's stderr explains
        // why.
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decoded.out, c.readBack);
    }
}

}  // namespace
