#pragma once
// The network addresses a certificate names for its validation data: OCSP
// responders and CA certificates in the Authority Information Access
// extension (RFC 5280 4.2.2.1), CRLs in the CRL Distribution Points
// (4.2.1.13). Only http:// and https:// addresses are returned; others
// (ldap://, ...) are never asked. A certificate from a document may name any
// number of addresses: only the first kMaxAddresses of each kind are used,
// so that one certificate cannot keep a verification waiting for long.

#include <string>
#include <vector>

#include <openssl/x509.h>

namespace Norvik::veloris::verify {

inline constexpr std::size_t kMaxAddresses = 3;

std::vector<std::string> ocspAddresses(X509* certificate);
std::vector<std::string> caIssuerAddresses(X509* certificate);
std::vector<std::string> crlAddresses(X509* certificate);

}  // namespace Norvik::veloris::verify
