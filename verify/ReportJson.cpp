/*
 * Serialises the verification results to JSON. reportJson writes one object per file and passes
 * each signature to signature(), which writes its keys in a fixed order and hands nested values to
 * the small writers above it. All of them drive one JsonWriter through matched begin and end
 * calls. A new key must therefore go between the beginObject and endObject of its own object, at
 * the place the report format gives it.
 */
#include "verify/ReportJson.h"

#include "verify/JsonWriter.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// An absent instant is written as null rather than left out, so the key is always present.
void timeValue(JsonWriter& json, const std::optional<std::time_t>& instant) {
    if (instant)
        json.value(isoTime(*instant));
    else
        json.null();
}

void signer(JsonWriter& json, const SignerSummary& summary) {
    json.beginObject();
    json.member("common_name", summary.commonName);
    json.member("subject", summary.subject);
    json.member("issuer", summary.issuer);
    json.member("serial", summary.serial);
    json.endObject();
}

void changes(JsonWriter& json, const std::vector<ChangeAfter>& list) {
    json.beginArray();
    for (const ChangeAfter& change : list) {
        json.beginObject();
        // The revision is widened to long long for the writer's integer value.
        json.member("revision", static_cast<long long>(change.revision));
        json.member("kind", nameOf(change.kind));
        json.member("allowed", change.allowed);
        json.endObject();
    }
    json.endArray();
}

void strings(JsonWriter& json, const std::vector<std::string>& list) {
    json.beginArray();
    for (const std::string& text : list) json.value(text);
    json.endArray();
}

void timestamps(JsonWriter& json, const std::vector<TimestampDetail>& list) {
    json.beginArray();
    for (const TimestampDetail& stamp : list) {
        json.beginObject();
        // The key is written on its own because the value that follows may be null.
        json.key("time");
        timeValue(json, stamp.time);
        json.member("tsa", stamp.tsa.subject);
        json.key("imprint_matches");
        // imprintMatches has three states: true, false, or null when absent.
        if (stamp.imprintMatches)
            json.value(*stamp.imprintMatches);
        else
            json.null();
        json.member("intact", stamp.intact);
        json.member("trusted", stamp.trusted);
        json.member("valid", stamp.valid);
        json.endObject();
    }
    json.endArray();
}

void signature(JsonWriter& json, const SignatureReport& report) {
    json.beginObject();
    json.member("field", report.field);
    json.member("kind", nameOf(report.kind));
    json.member("subfilter", report.subFilter);
    json.member("revision", static_cast<long long>(report.revision));
    // The signer object and the nested arrays below are written after their key, so the key and
    // value calls must stay paired.
    json.key("signer");
    signer(json, report.signer);
    json.member("indication", nameOf(report.indication));
    json.member("subindication", nameOf(report.subIndication));
    json.member("integrity", report.integrity);
    json.member("covers_whole_document", report.coversWholeDocument);
    json.key("changes_after");
    changes(json, report.changesAfter);
    json.member("trusted", report.trusted);
    json.member("revocation", nameOf(report.revocation));
    json.key("claimed_time");
    timeValue(json, report.claimedTime);
    json.key("timestamp_time");
    timeValue(json, report.timestampTime);
    json.member("level", nameOf(report.level));
    json.key("fields");
    strings(json, report.fields);
    json.key("timestamps");
    // A document timestamp with stamp details reports that stamp as a one-element list. Every
    // other entry lists report.timestamps.
    timestamps(json, report.kind == EntryKind::DocumentTimestamp && report.timestamp
                         ? std::vector<TimestampDetail>{*report.timestamp}
                         : report.timestamps);
    json.key("problems");
    strings(json, report.problems);
    json.key("warnings");
    strings(json, report.warnings);
    json.endObject();
}

}  // namespace

std::string reportJson(const std::vector<FileReport>& files) {
    JsonWriter json;
    // Even with no files the output is a valid empty array.
    json.beginArray();
    for (const FileReport& file : files) {
        json.beginObject();
        json.member("file", file.file);
        json.member("readable", file.readable);
        json.key("signatures");
        json.beginArray();
        for (const SignatureReport& report : file.signatures) signature(json, report);
        json.endArray();
        json.endObject();
    }
    json.endArray();
    // The output ends with a line feed.
    return json.text() + "\n";
}

}  // namespace Norvik::veloris::verify
