#pragma once
// Incremental updates written by the tests (ISO 32000-1, 7.5.6): objects
// appended behind a document with a classic cross-reference section whose
// /Prev names the section before, as a reader or another signer would
// write them; and a signature made by the openssl command over the byte
// ranges of such an update, for signatures this program's signer does not
// make (certifications, locks, signers of a test PKI).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veloris::test {

// The document with an update holding the objects (number -> what stands
// between "n 0 obj" and "endobj"); /Size is the largest of the trailers' unless
// given, /Root the last one named.
std::string appendUpdate(const std::string& pdf, const std::map<int, std::string>& objects,
                         std::optional<int> size = std::nullopt);

// The text of the newest version of object `number` between "n 0 obj" and
// "endobj" (classic objects only); empty when there is none.
std::string objectText(const std::string& pdf, int number);

// The largest /Size of the trailers.
int trailerSize(const std::string& pdf);

// How openssl signs the update.
struct OpensslSigner {
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::optional<std::filesystem::path> chain;  // a PEM file of further certificates put into the CMS
    std::string digest = "sha256";
    bool cades = false;                        // ESS signing-certificate-v2 (ETSI.CAdES.detached)
};

// What goes into /Contents for the bytes the ranges cover: a CMS, a
// timestamp token; empty when it could not be made.
using ContentsMaker = std::function<std::vector<std::uint8_t>(const std::string& signedBytes)>;

// The document with an update holding the objects, one of which carries
// "/ByteRange %BYTERANGE% /Contents %CONTENTS%": the placeholder is filled
// with the ranges around it and what the maker makes of them. Empty when
// the maker failed or its bytes do not fit.
std::string appendSigned(const std::string& pdf, const std::map<int, std::string>& objects,
                         const ContentsMaker& make, std::size_t placeholderBytes = 8192);

// The numbers of a /ByteRange for a placeholder "<...>" at [contentsBegin,
// contentsEnd) of a file of fileSize bytes; at most four numbers of at
// most ten digits.
using RangeLayout = std::function<std::vector<long long>(std::size_t contentsBegin, std::size_t contentsEnd,
                                                         std::size_t fileSize)>;

// appendSigned with ranges of another layout (what other producers or an
// attacker write): the maker signs the bytes those ranges name.
std::string appendSignedWithRanges(const std::string& pdf, const std::map<int, std::string>& objects,
                                   const ContentsMaker& make, const RangeLayout& layout,
                                   std::size_t placeholderBytes = 8192);

// A detached CMS of the signer made by `openssl cms -sign`; work: a folder
// for its files.
ContentsMaker opensslCms(const OpensslSigner& signer, const std::filesystem::path& work);

}  // namespace veloris::test
