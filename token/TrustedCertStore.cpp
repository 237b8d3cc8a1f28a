/*
 * Keeps trusted certificates in a map from subject hash to a list, so an issuer hash finds every
 * candidate with that name. Certificates come from a PEM file or one at a time through add;
 * buildChain walks upward from a certificate, taking at each step the first stored candidate that
 * VerifyCert accepts, until a self-issued one ends the chain. VerifyCert checks the naming, the
 * issuer's validity period under the time model and the signature, with times parsed by
 * asn1TimeToTime. The store is one lazily created process-wide object that release() destroys.
 */
#include "token/TrustedCertStore.h"

#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "token/TokenDiagnostics.h"

namespace Norvik {

namespace {

std::unique_ptr<TrustedCertStore>& storage() {
    static std::unique_ptr<TrustedCertStore> store;
    return store;
}

bool isBeginLine(const std::string& line) {
    // Marker lines must match exactly once CR is removed; a line with extra blanks does not open
    // or close a block.
    return line == "-----BEGIN TRUSTED CERTIFICATE-----" || line == "-----BEGIN CERTIFICATE-----";
}

bool isEndLine(const std::string& line) {
    return line == "-----END TRUSTED CERTIFICATE-----" || line == "-----END CERTIFICATE-----";
}

// Reads count decimal digits at position; nullopt when out of range or not digits.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // Compares count with the room left instead of adding position and count, so the test cannot
    // overflow.
    if (position > text.size() || count > text.size() - position) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Callers ask for 2 or 4 digits, so the value stays below 10000.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // Months count from March, so February's leap day falls last in the year; for the epoch (1970,
    // month 1, day 1) year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
    // 4 × 146097 + 135080 − 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // For negative years the division is shifted so the era rounds down, not toward zero.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// 49 gives 2049, 70 gives 1970.
int pivotYear(int twoDigits) { return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits; }

// The zone suffix at position: "Z" or nothing is UTC, "+hhmm"/"-hhmm" an offset
// in seconds east of UTC; nullopt when malformed.
std::optional<long long> zoneOffset(std::string_view text, std::size_t position) {
    // A missing suffix counts as UTC, like "Z".
    if (position >= text.size() || text[position] == 'Z') {
        return 0;
    }
    const char sign = text[position];
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    const auto hours = digits(text, position + 1, 2);
    const auto minutes = digits(text, position + 3, 2);
    if (!hours || !minutes) {
        return std::nullopt;
    }
    // "+0130" gives 5400; asn1TimeToTime subtracts it to reach UTC.
    const long long offset = *hours * 3600LL + *minutes * 60LL;
    return sign == '+' ? offset : -offset;
}

}  // namespace

TrustedCertStore& TrustedCertStore::instance() {
    auto& store = storage();
    if (!store) {
        store = std::make_unique<TrustedCertStore>();
    }
    return *store;
}

// References and list pointers taken earlier refer to nothing afterwards; the next instance()
// starts an empty store.
void TrustedCertStore::release() { storage().reset(); }

bool TrustedCertStore::loadTrustedFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string line;
    std::string body;
    bool inBlock = false;
    while (std::getline(file, line)) {
        // Removing CR lets files with CRLF line ends match the marker lines.
        std::erase(line, '\r');
        if (!inBlock) {
            if (isBeginLine(line)) {
                inBlock = true;
                // body gathers the block's lines joined without line breaks, markers excluded;
                // text outside blocks is ignored.
                body.clear();
            }
            continue;
        }
        if (!isEndLine(line)) {
            body += line;
            continue;
        }
        inBlock = false;
        slCertificate certificate;
        // The first bad block ends reading with false, but certificates added before it stay in
        // the store.
        if (!certificate.fromPem(body) || !add(certificate)) {
            return false;
        }
    }
    // A block that the file ends inside has no END line: it is not used.
    return !inBlock;
}

bool TrustedCertStore::add(const slCertificate& certificate) {
    const std::string key = certificate.subjectHash();
    if (certificate.empty() || key.empty()) {
        return false;
    }
    // No duplicate check: the same certificate added twice is stored twice.
    certificates_[key].push_back(certificate);
    return true;
}

const std::vector<slCertificate>* TrustedCertStore::findIssuers(const std::string& key) const {
    const auto found = certificates_.find(key);
    // An empty list counts as a miss too, and each miss is reported with its key to the error
    // hook.
    if (found == certificates_.end() || found->second.empty()) {
        tokenError("Cert nicht gefunden ski=" + key);
        return nullptr;
    }
    return &found->second;
}

bool TrustedCertStore::buildChain(const slCertificate& certificate, std::vector<slCertificate>& chain,
                                  TimeModel model) const {
    // chain may already hold entries; only those appended from start count for the loop check and
    // the length limit, and on false they stay in chain.
    const std::size_t start = chain.size();
    const auto alreadyInChain = [&](const slCertificate& candidate) {
        for (std::size_t i = start; i < chain.size(); ++i) {
            if (X509_cmp(chain[i].native(), candidate.native()) == 0) {
                return true;
            }
        }
        return false;
    };

    const slCertificate* subject = &certificate;
    // Reaching kMaxChainLength without a self-issued certificate gives false.
    while (chain.size() - start < kMaxChainLength) {
        const std::vector<slCertificate>* candidates = findIssuers(subject->issuerHash());
        if (candidates == nullptr) {
            return false;
        }
        const slCertificate* issuer = nullptr;
        for (const slCertificate& candidate : *candidates) {
            // Skipping certificates already appended stops a walk that would cycle between CAs
            // that certify each other.
            if (!alreadyInChain(candidate) && VerifyCert(candidate, *subject, model)) {
                issuer = &candidate;
                break;
            }
        }
        if (issuer == nullptr) {
            return false;
        }
        chain.push_back(*issuer);
        // Hashes are compared, not the names themselves; the final issuer is kept in chain, while
        // the starting certificate is never added.
        if (issuer->issuerHash() == issuer->subjectHash()) {
            return true;
        }
        subject = issuer;  // points into the store, which does not change here
    }
    return false;
}

bool TrustedCertStore::VerifyCert(const slCertificate& issuer, const slCertificate& subject, TimeModel model) {
    const slCertificate subjectCopy(subject);
    if (subjectCopy.empty() || issuer.empty()) {
        return false;
    }
    X509* issuerCertificate = issuer.native();
    X509* subjectCertificate = subjectCopy.native();

    if (X509_check_issued(issuerCertificate, subjectCertificate) != X509_V_OK) {
        tokenError("VerifyCert: openssl issuer check failed");
        return false;
    }

    // An unreadable time gives 0: as notBefore it lets every later time pass, as notAfter it fails
    // the check.
    const std::time_t notBefore = asn1TimeToTime(X509_get0_notBefore(issuerCertificate));
    const std::time_t notAfter = asn1TimeToTime(X509_get0_notAfter(issuerCertificate));
    // Shell needs the issuer valid now, Chain valid at the subject's notBefore; any other model
    // checks no time.
    if (model == TimeModel::Shell) {
        tokenDebug("VerifyCert: shell model");
        const std::time_t now = std::time(nullptr);
        if (now < notBefore || now > notAfter) {
            tokenError("VerifyCert: validfrom validto time-check failed (shell-model)");
            return false;
        }
    } else if (model == TimeModel::Chain) {
        tokenDebug("VerifyCert: chain model");
        const std::time_t subjectValidFrom = asn1TimeToTime(X509_get0_notBefore(subjectCertificate));
        if (subjectValidFrom < notBefore || subjectValidFrom > notAfter) {
            tokenError("VerifyCert: validfrom time-check failed (chain-model)");
            return false;
        }
    }

    EVP_PKEY* key = X509_get0_pubkey(issuerCertificate);
    if (key == nullptr || X509_verify(subjectCertificate, key) != 1) {
        // Emptying OpenSSL's error queue keeps this failure from surfacing in a later, unrelated
        // call.
        ERR_clear_error();
        tokenError("VerifyCert: signature check failed");
        return false;
    }
    return true;
}

std::time_t TrustedCertStore::asn1TimeToTime(const ASN1_TIME* time) {
    if (time == nullptr) {
        return 0;
    }
    const unsigned char* data = ASN1_STRING_get0_data(time);
    const int length = ASN1_STRING_length(time);
    if (data == nullptr || length <= 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));

    // Only second starts at 0, so a time without seconds counts as :00; the other fields must be
    // parsed.
    std::optional<int> year, month, day, hour, minute, second = 0;
    std::size_t position = 0;
    switch (ASN1_STRING_type(time)) {
        case V_ASN1_UTCTIME: {
            // Fewer than 10 characters cannot hold year, month, day, hour and minute.
            if (text.size() < 10) {
                return 0;
            }
            const auto yy = digits(text, 0, 2);
            year = yy ? std::optional<int>(pivotYear(*yy)) : std::nullopt;
            position = 2;
            break;
        }
        case V_ASN1_GENERALIZEDTIME:
            // A 12-character GeneralizedTime is read with a two-digit year; any other length with
            // four digits.
            if (text.size() == 12) {
                const auto yy = digits(text, 0, 2);
                year = yy ? std::optional<int>(pivotYear(*yy)) : std::nullopt;
                position = 2;
            } else {
                year = digits(text, 0, 4);
                position = 4;
            }
            break;
        default:
            return 0;
    }
    month = digits(text, position, 2);
    day = digits(text, position + 2, 2);
    hour = digits(text, position + 4, 2);
    minute = digits(text, position + 6, 2);
    position += 8;
    // "YYMMDDhhmmZ" has no seconds, "YYMMDDhhmmssZ" has them.
    const bool secondsPresent = position < text.size() && text[position] != '+' && text[position] != '-' &&
                                text[position] != 'Z';
    if (secondsPresent) {
        second = digits(text, position, 2);
        position += 2;
    }
    if (ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME && position < text.size() &&
        (text[position] == '.' || text[position] == ',')) {
        ++position;  // a fraction of a second is ignored
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            ++position;
        }
    }
    const auto offset = zoneOffset(text, position);
    // Any missing or out-of-range field gives 0, the same value as a null or empty time.
    if (!year || !month || !day || !hour || !minute || !second || !offset || *month < 1 || *month > 12 ||
        *day < 1 || *day > 31) {
        return 0;
    }
    const long long days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // 12:00 with "+0100" gives 43200 − 3600, 11:00 UTC that day.
    const long long seconds = days * 86400LL + *hour * 3600LL + *minute * 60LL + *second;
    return static_cast<std::time_t>(seconds - *offset);
}

// Counts every stored entry, duplicates included.
std::size_t TrustedCertStore::size() const {
    std::size_t count = 0;
    for (const auto& [key, list] : certificates_) {
        count += list.size();
    }
    return count;
}

// Certificates come grouped by subject hash, each group in the order it was added.
std::vector<slCertificate> TrustedCertStore::certificates() const {
    std::vector<slCertificate> all;
    for (const auto& [key, list] : certificates_) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

}  // namespace Norvik
