// The trusted CA file: loaded from a file as the program does, then a chain
// built for each certificate it holds, under each time model.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "token/TrustedCertStore.h"

namespace {

// A file for the store to read, removed on every path.
class InputFile {
public:
    // mkstemp replaces the XXXXXX with a unique name. The loop retries short writes, and a zero or
    // negative write stops it. An incomplete file is unlinked before the abort, because the
    // destructor never runs when the constructor does not finish.
    InputFile(const std::uint8_t* data, std::size_t size) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/veloris-fuzz-ca-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) std::abort();
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd, data + written, size - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        close(fd);
        if (written != size) {
            unlink(path_.c_str());
            std::abort();
        }
    }
    // Removes the file on scope exit, so every completed run leaves nothing behind.
    ~InputFile() { unlink(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The certificates of the PEM blocks in the text, read one by one.
std::vector<Norvik::slCertificate> blocks(const std::string& text) {
    std::vector<Norvik::slCertificate> found;
    std::size_t p = 0;
    // Each block runs from "-----BEGIN" to the dashes closing its END line. The search for them
    // starts at end + 8, past "-----END", and close + 5 includes those dashes. A block that fails
    // to parse is skipped, and scanning resumes after it.
    while ((p = text.find("-----BEGIN", p)) != std::string::npos) {
        const std::size_t end = text.find("-----END", p);
        if (end == std::string::npos) break;
        const std::size_t close = text.find("-----", end + 8);
        if (close == std::string::npos) break;
        Norvik::slCertificate certificate;
        if (certificate.fromPem(text.substr(p, close + 5 - p))) found.push_back(std::move(certificate));
        p = close + 5;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Norvik::TrustedCertStore store;
    {
        // The inner scope removes the file right after loadTrustedFile, before chains are built.
        const InputFile file(data, size);
        (void)store.loadTrustedFile(file.path());
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const Norvik::slCertificate& subject : blocks(text)) {
        for (auto model : {Norvik::TimeModel::Shell, Norvik::TimeModel::Chain, Norvik::TimeModel::NoDates}) {
            std::vector<Norvik::slCertificate> chain;
            (void)store.buildChain(subject, chain, model);
            // For each time model, whatever buildChain returns, the chain may never grow past
            // kMaxChainLength.
            if (chain.size() > Norvik::TrustedCertStore::kMaxChainLength) std::abort();
        }
        // Each stored issuer with a matching issuer hash is checked against the subject; the
        // result is ignored, and the call only has to finish without crashing.
        if (const auto* issuers = store.findIssuers(subject.issuerHash())) {
            for (const Norvik::slCertificate& issuer : *issuers)
                (void)Norvik::TrustedCertStore::VerifyCert(issuer, subject, Norvik::TimeModel::Chain);
        }
    }
    return 0;
}
