#pragma once
// Move-only owners for the OpenSSL objects the verification reads: CMS
// containers, timestamp data, OCSP answers, CRLs and the chain building's
// store. Each frees its object exactly once, also on every error path.

#include <memory>

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/ocsp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "infra/OpenSslHandles.h"
#include "token/slCertificate.h"

namespace Norvik::veloris::verify {

using openssl::Deleter;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;
using EssCertPtr = std::unique_ptr<ESS_SIGNING_CERT, Deleter<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>>;
using EssCertV2Ptr = std::unique_ptr<ESS_SIGNING_CERT_V2, Deleter<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, Deleter<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, Deleter<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, Deleter<OCSP_REQUEST, OCSP_REQUEST_free>>;
using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, Deleter<OCSP_CERTID, OCSP_CERTID_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL, X509_CRL_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;

inline void freeCertificateStack(STACK_OF(X509)* stack) { sk_X509_pop_free(stack, X509_free); }
inline void freeStackOnly(STACK_OF(X509)* stack) { sk_X509_free(stack); }
inline void freeGeneralNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
inline void freeStrings(STACK_OF(OPENSSL_STRING)* strings) { X509_email_free(strings); }
// Owns the stack and its certificates.
using CertificateStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificateStack>>;
// Owns the stack only; the certificates belong to someone else.
using BorrowedStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeStackOnly>>;
// X509_get1_ocsp's list of addresses.
using StringStackPtr = std::unique_ptr<STACK_OF(OPENSSL_STRING), Deleter<STACK_OF(OPENSSL_STRING), freeStrings>>;

// A holder of a certificate OpenSSL keeps elsewhere (a stack, a chain): it
// takes one more reference, so either may go first.
inline slCertificate holderOf(X509* certificate) {
    X509_up_ref(certificate);
    return slCertificate(openssl::X509Ptr(certificate));
}

}  // namespace Norvik::veloris::verify
