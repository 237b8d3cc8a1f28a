#pragma once
// The network addresses a certificate names for its validation data: OCSP
// responders and CA certificates in the Authority Information Access
// extension (RFC 5280 4.2.2.1), CRLs in the CRL Distribution Points
// (4.2.1.13). Only http:// and https:// addresses are returned; others
// (ldap://, ...) are never asked.

#include <string>
#include <vector>

#include <openssl/x509.h>

namespace Norvik::veloris::verify {

std::vector<std::string> ocspAddresses(X509* certificate);
std::vector<std::string> caIssuerAddresses(X509* certificate);
std::vector<std::string> crlAddresses(X509* certificate);

}  // namespace Norvik::veloris::verify
