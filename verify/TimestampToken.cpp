/*
 * Checks an RFC 3161 timestamp token in a fixed order. checkToken first runs the CMS check, then
 * judges the TSA certificate's usage, then reads the TSTInfo. The imprint is compared with a
 * digest that one of two callbacks supplies: checkTimestampToken digests the covered bytes itself,
 * and checkTimestampTokenOverDigest takes a digest computed elsewhere. Every finding goes into the
 * problems list of the TimestampTokenCheck, and intact and acceptable sum it up.
 */
#include "verify/TimestampToken.h"

#include <functional>

#include <openssl/err.h>

#include "verify/OpenSslOwners.h"
#include "verify/SignatureAlgorithms.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

// id-ct-TSTInfo (RFC 3161 2.4.2).
constexpr const char* kTstInfoOid = "1.2.840.113549.1.9.16.1.4";

using ExtendedKeyUsagePtr = std::unique_ptr<EXTENDED_KEY_USAGE, openssl::Deleter<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;

// The serial goes through a BIGNUM and comes out as BN_bn2hex text; a null integer, or a failed
// conversion at either step, gives an empty string.
std::string hexOf(const ASN1_INTEGER* value) {
    openssl::BignumPtr number(value != nullptr ? ASN1_INTEGER_to_BN(value, nullptr) : nullptr);
    openssl::OpenSslText hex(number ? BN_bn2hex(number.get()) : nullptr);
    return hex ? std::string(hex.get()) : std::string();
}

// The digest of the covered bytes with an algorithm; none when they
// cannot be read (or, for a digest given, the algorithm is another).
using ImprintOf = std::function<std::optional<Bytes>(const EVP_MD*, TimestampTokenCheck&)>;

// This needs out.cms.encapsulatedContent to be set, and checkToken calls it only after making sure
// that it is.
void readTstInfo(TimestampTokenCheck& out, const ImprintOf& imprintOf) {
    const Bytes& content = *out.cms.encapsulatedContent;
    const unsigned char* at = content.data();
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &at, static_cast<long>(content.size())));
    // Bytes left after the TSTInfo count as unreadable, so the token's content must be exactly one
    // TSTInfo.
    if (!info || at != content.data() + content.size()) {
        out.problems.push_back("the timestamp token's TSTInfo cannot be read");
        return;
    }
    // The token counts as readable once its TSTInfo parses, even when its time or imprint fails
    // later on.
    out.readable = true;
    out.genTime = instantOf(TS_TST_INFO_get_time(info.get()));
    if (!out.genTime) out.problems.push_back("the timestamp token's time cannot be read");
    out.serial = hexOf(TS_TST_INFO_get_serial(info.get()));
    out.policy = dottedOid(TS_TST_INFO_get_policy_id(info.get()));
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OBJECT* algorithmOid = nullptr;
    X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const DigestAlgorithm* algorithm = findDigestAlgorithm(algorithmOid);
    if (algorithm == nullptr) {
        // The dotted OID is kept so that the report can name an algorithm that has no entry in the
        // tables.
        out.imprintAlgorithm = dottedOid(algorithmOid);
        out.imprintAlgorithmKnown = false;
        out.problems.push_back("the timestamp token's imprint uses an unknown digest algorithm");
        return;
    }
    // The name is set before imprintOf runs because the digest callback uses it in its mismatch
    // message.
    out.imprintAlgorithm = algorithm->name;
    const std::optional<Bytes> digest = imprintOf(algorithm->md(), out);
    // When the callback gives none, it has already recorded why, and imprintMatches keeps whatever
    // the callback set.
    if (!digest) return;
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    const unsigned char* data = ASN1_STRING_get0_data(message);
    out.imprintMatches = Bytes(data, data + ASN1_STRING_length(message)) == *digest;
    if (!*out.imprintMatches) out.problems.push_back("the timestamp's imprint does not match the bytes it covers");
}

TimestampTokenCheck checkToken(std::span<const std::uint8_t> token, const ImprintOf& imprintOf,
                               const std::vector<slCertificate>& extraCertificates) {
    TimestampTokenCheck out;
    // A null detached content means the CMS must carry the TSTInfo as its own eContent.
    out.cms = checkSignedData(token, nullptr, extraCertificates);
    const SignedDataCheck& cms = out.cms;
    // The CMS check's format problems and unsupported algorithms come first, so the problems list
    // also explains a token that could not be read.
    out.problems = cms.formatProblems;
    out.problems.insert(out.problems.end(), cms.unsupported.begin(), cms.unsupported.end());
    if (!cms.readable) return out;
    if (cms.contentType != kTstInfoOid || !cms.encapsulatedContent) {
        out.problems.push_back("the timestamp token holds no TSTInfo");
        return out;
    }
    if (!cms.signerFound) out.problems.push_back("the timestamp token does not carry the TSA's certificate");
    // Only an explicit mismatch is reported here, because an unset digest result means the digest
    // could not be computed.
    if (cms.digestMatches == false) out.problems.push_back("the timestamp token's message digest does not match");
    // When the signer is known, an unset result counts as a failure just as false does.
    if (cms.signerFound && cms.signatureValid != true)
        out.problems.push_back("the timestamp token's signature does not verify");
    if (cms.signingCertificateMatches == false)
        out.problems.push_back("the timestamp token's signing-certificate attribute names another certificate");
    // Without the signer's certificate there is no usage to judge, and tsaUsage stays false.
    if (cms.signerFound) {
        const std::vector<std::string> usage = tsaUsageProblems(cms.signer.native());
        out.tsaUsage = usage.empty();
        out.problems.insert(out.problems.end(), usage.begin(), usage.end());
    }
    readTstInfo(out, imprintOf);
    // Clearing the OpenSSL error queue keeps errors from this token out of the next OpenSSL call
    // anywhere in the program.
    ERR_clear_error();
    return out;
}

}  // namespace

bool TimestampTokenCheck::intact() const {
    // With coveredLength unset, as on the digest-only route, value_or(1) passes, but zero covered
    // octets fail. An absent signing-certificate attribute passes, and only an explicit mismatch
    // fails.
    return readable && imprintMatches.value_or(false) && coveredLength.value_or(1) > 0 && cms.digestMatches.value_or(false) &&
           cms.signatureValid.value_or(false) && cms.signingCertificateMatches != false && cms.formatProblems.empty() &&
           cms.unsupported.empty();
}

std::vector<std::string> tsaUsageProblems(X509* certificate) {
    const int at = X509_get_ext_by_NID(certificate, NID_ext_key_usage, -1);
    // A certificate without the extension gets only this one problem, because its criticality and
    // content cannot be judged.
    if (at < 0) return {"the TSA certificate has no extended key usage timeStamping"};
    std::vector<std::string> problems;
    if (X509_EXTENSION_get_critical(X509_get_ext(certificate, at)) != 1)
        problems.push_back("the TSA certificate's extended key usage is not critical");
    ExtendedKeyUsagePtr usages(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr)));
    // The list must hold exactly one purpose, so timeStamping together with any other purpose
    // fails, and so does an extension that cannot be decoded.
    if (!usages || sk_ASN1_OBJECT_num(usages.get()) != 1 ||
        OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), 0)) != NID_time_stamp)
        problems.push_back("the TSA certificate's extended key usage is not timeStamping alone");
    ERR_clear_error();
    return problems;
}

TimestampTokenCheck checkTimestampToken(std::span<const std::uint8_t> token, const SignedBytes& covered,
                                        const std::vector<slCertificate>& extraCertificates) {
    return checkToken(
        token,
        [&covered](const EVP_MD* algorithm, TimestampTokenCheck& out) -> std::optional<Bytes> {
            std::optional<CountedDigest> digest = countedDigestOf(covered, algorithm);
            if (!digest) {
                // Setting coveredRead to false tells the caller that the covered bytes, not the
                // token, were at fault.
                out.coveredRead = false;
                out.problems.push_back("the bytes the timestamp covers cannot be read");
                return std::nullopt;
            }
            // The length is recorded so that intact can reject a token whose covered bytes were
            // empty.
            out.coveredLength = digest->length;
            return std::move(digest->digest);
        },
        extraCertificates);
}

TimestampTokenCheck checkTimestampTokenOverDigest(std::span<const std::uint8_t> token, const EVP_MD* algorithm,
                                                  std::span<const std::uint8_t> digest,
                                                  const std::vector<slCertificate>& extraCertificates) {
    return checkToken(
        token,
        [algorithm, digest](const EVP_MD* imprint, TimestampTokenCheck& out) -> std::optional<Bytes> {
            // Unlike an unreadable input, this sets imprintMatches to false explicitly, so a token
            // over another algorithm, or a call with no algorithm, fails intact.
            if (algorithm == nullptr || EVP_MD_get_type(imprint) != EVP_MD_get_type(algorithm)) {
                out.imprintMatches = false;
                out.problems.push_back("the timestamp's imprint uses " + out.imprintAlgorithm + ", not the digest asked for");
                return std::nullopt;
            }
            return Bytes(digest.begin(), digest.end());
        },
        extraCertificates);
}

}  // namespace Norvik::veloris::verify
