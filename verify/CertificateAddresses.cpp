/*
 * Gathers the http and https addresses a certificate names in its Authority Information Access and
 * CRL Distribution Points extensions. Both paths decode the extension with X509_get_ext_d2i into
 * an owner that frees it, walk its entries and pass each general name to addUri, which keeps only
 * URIs and adds nothing once kMaxAddresses are held. A missing or undecodable extension yields an
 * empty list, and the OpenSSL error queue is cleared either way.
 */
#include "verify/CertificateAddresses.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "infra/HttpClient.h"
#include "verify/OpenSslOwners.h"

namespace Norvik::veloris::verify {

namespace {

using InfoAccessPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS, Deleter<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>>;
// The stack owns its DIST_POINT entries, so each one is freed along with the stack.
void freeDistributionPoints(CRL_DIST_POINTS* points) { sk_DIST_POINT_pop_free(points, DIST_POINT_free); }
using DistributionPointsPtr = std::unique_ptr<CRL_DIST_POINTS, Deleter<CRL_DIST_POINTS, freeDistributionPoints>>;

void addUri(const GENERAL_NAME* name, std::vector<std::string>& out) {
    // Other kinds of general name, such as DNS or directory names, give no address to fetch.
    if (name == nullptr || name->type != GEN_URI) return;
    const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                           static_cast<std::size_t>(ASN1_STRING_length(uri)));
    // A NUL inside would let the address libcurl sees differ from this one.
    if (out.size() < kMaxAddresses && text.find('\0') == std::string::npos && isHttpUrl(text)) out.push_back(text);
}

std::vector<std::string> accessAddresses(X509* certificate, int method) {
    std::vector<std::string> out;
    InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(certificate, NID_info_access, nullptr, nullptr)));
    for (int i = 0; access && i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
        // Only descriptions of the requested method count, so OCSP and caIssuers entries of one
        // extension are kept apart.
        if (OBJ_obj2nid(description->method) == method) addUri(description->location, out);
    }
    ERR_clear_error();
    return out;
}

}  // namespace

std::vector<std::string> ocspAddresses(X509* certificate) { return accessAddresses(certificate, NID_ad_OCSP); }

std::vector<std::string> caIssuerAddresses(X509* certificate) {
    return accessAddresses(certificate, NID_ad_ca_issuers);
}

std::vector<std::string> crlAddresses(X509* certificate) {
    std::vector<std::string> out;
    DistributionPointsPtr points(
        static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr)));
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // fullName only; a name relative to the CRL issuer names no address.
        if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        // Addresses of all points go into one list, so kMaxAddresses caps the total across points.
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) addUri(sk_GENERAL_NAME_value(names, j), out);
    }
    ERR_clear_error();
    return out;
}

}  // namespace Norvik::veloris::verify
