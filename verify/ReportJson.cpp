#include "verify/ReportJson.h"

#include "verify/JsonWriter.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

void timeValue(JsonWriter& json, const std::optional<std::time_t>& instant) {
    if (instant)
        json.value(isoTime(*instant));
    else
        json.null();
}

void signer(JsonWriter& json, const SignerSummary& summary) {
    json.beginObject();
    json.key("common_name");
    json.value(summary.commonName);
    json.key("subject");
    json.value(summary.subject);
    json.key("issuer");
    json.value(summary.issuer);
    json.key("serial");
    json.value(summary.serial);
    json.endObject();
}

void changes(JsonWriter& json, const std::vector<ChangeAfter>& list) {
    json.beginArray();
    for (const ChangeAfter& change : list) {
        json.beginObject();
        json.key("revision");
        json.value(static_cast<long long>(change.revision));
        json.key("kind");
        json.value(nameOf(change.kind));
        json.key("allowed");
        json.value(change.allowed);
        json.endObject();
    }
    json.endArray();
}

void signature(JsonWriter& json, const SignatureReport& report) {
    json.beginObject();
    json.key("field");
    json.value(report.field);
    json.key("kind");
    json.value(nameOf(report.kind));
    json.key("subfilter");
    json.value(report.subFilter);
    json.key("revision");
    json.value(static_cast<long long>(report.revision));
    json.key("signer");
    signer(json, report.signer);
    json.key("indication");
    json.value(nameOf(report.indication));
    json.key("subindication");
    json.value(nameOf(report.subIndication));
    json.key("integrity");
    json.value(report.integrity);
    json.key("covers_whole_document");
    json.value(report.coversWholeDocument);
    json.key("changes_after");
    changes(json, report.changesAfter);
    json.key("trusted");
    json.value(report.trusted);
    json.key("revocation");
    json.value(nameOf(report.revocation));
    json.key("claimed_time");
    timeValue(json, report.claimedTime);
    json.key("timestamp_time");
    timeValue(json, report.timestampTime);
    json.key("level");
    json.value(nameOf(report.level));
    json.endObject();
}

}  // namespace

std::string reportJson(const std::vector<FileReport>& files) {
    JsonWriter json;
    json.beginArray();
    for (const FileReport& file : files) {
        json.beginObject();
        json.key("file");
        json.value(file.file);
        json.key("readable");
        json.value(file.readable);
        json.key("signatures");
        json.beginArray();
        for (const SignatureReport& report : file.signatures) signature(json, report);
        json.endArray();
        json.endObject();
    }
    json.endArray();
    return json.text() + "\n";
}

}  // namespace Norvik::veloris::verify
