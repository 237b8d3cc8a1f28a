// The cryptographic core of signature verification over a large signed
// range, read from the file by positioned reads in 1 MiB pieces as the PDF
// side feeds it, next to `sha256sum` reading the same file: the verification
// should cost what reading and digesting cost, and its memory stay flat.
//
//   VELORIS_BENCH_VERIFY_MB (default 200): size of the signed range.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include "bench/BenchTiming.h"
#include "infra/OpenSslHandles.h"
#include "token/TrustedCertStore.h"
#include "verify/SignatureValidation.h"

// Passed to posix_spawnp so sha256sum gets this process's environment.
extern char** environ;

namespace {

namespace verify = Norvik::veloris::verify;
using Norvik::openssl::BioPtr;
using Norvik::openssl::EvpPkeyPtr;
using Norvik::openssl::X509Ptr;

// The same 1 MiB piece is used both to write the test file and to feed the verifier.
constexpr std::size_t kPiece = 1024 * 1024;

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a peak that never falls and is in kilobytes on Linux, so comparing the values
    // before and after shows any growth.
    return usage.ru_maxrss;
}

// sha256sum of the file, its output dropped; run without a shell.
void sha256sum(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to /dev/null so its hash line does not mix with the report.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "sha256sum";
    std::string file = path;
    // argv needs non-const char pointers, hence the local copies.
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t child = -1;
    // Waits for the child so the timing covers the whole hashing; if the spawn fails, the call
    // returns at once.
    if (posix_spawnp(&child, "sha256sum", &actions, nullptr, argv, environ) == 0) waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

void writeFile(const std::string& path, std::size_t megabytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> piece(kPiece);
    unsigned state = 12345;
    for (std::size_t i = 0; i < megabytes; ++i) {
        // A linear congruential generator with a fixed seed, taking the bits from 16 up, so the
        // content is the same on every run. The file holds megabytes pieces of 1 MiB each.
        for (unsigned char& octet : piece) octet = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 16);
        std::fwrite(piece.data(), 1, piece.size(), file);
    }
    std::fclose(file);
}

// A self-signed EC P-256 signer, made in memory.
struct Signer {
    EvpPkeyPtr key{EVP_EC_gen("P-256")};
    X509Ptr certificate{X509_new()};
    Signer() {
        X509* c = certificate.get();
        // The value 2 selects an X.509 version 3 certificate.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        // Valid from an hour ago to a day from now, so a check at the current time falls inside
        // the window.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600 * 24);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
        // The issuer is set to the subject, which makes the certificate self-signed.
        X509_set_issuer_name(c, name);
        X509_set_pubkey(c, key.get());
        X509_sign(c, key.get(), EVP_sha256());
    }
};

std::vector<std::uint8_t> signFile(const Signer& signer, const std::string& path) {
    BioPtr data(BIO_new_file(path.c_str(), "rb"));
    // CMS_DETACHED leaves the file's bytes out of the signature; CMS_BINARY signs them without any
    // text conversion.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(signer.certificate.get(), signer.key.get(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY),
        CMS_ContentInfo_free);
    unsigned char* encoded = nullptr;
    // i2d allocates the buffer when encoded is null; on failure the length is 0 or negative and
    // the vector ends up empty.
    const int length = cms ? i2d_CMS_ContentInfo(cms.get(), &encoded) : 0;
    std::vector<std::uint8_t> der(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
    return der;
}

}  // namespace

int main() {
    const char* sizeText = std::getenv("VELORIS_BENCH_VERIFY_MB");
    const std::size_t megabytes = sizeText != nullptr ? std::strtoul(sizeText, nullptr, 10) : 200;
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "veloris-verify-bench-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) return 1;
    const std::string folder = folderTemplate;
    const std::string path = folder + "/ranges.bin";
    writeFile(path, megabytes);

    const Signer signer;
    std::vector<std::uint8_t> contents = signFile(signer, path);
    // 4096 zero bytes are appended, as in a /Contents placeholder larger than the signature it
    // holds.
    contents.resize(contents.size() + 4096, 0);
    Norvik::TrustedCertStore anchors;
    // Adds a reference so that the handle given to the store and the signer's own certificate each
    // hold one.
    X509_up_ref(signer.certificate.get());
    anchors.add(Norvik::slCertificate(X509Ptr(signer.certificate.get())));

    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    verify::SignatureInput input;
    input.subFilter = "adbe.pkcs7.detached";
    input.contents = contents;
    // Streams the signed range from offset 0 in 1 MiB positioned reads until end of file; a read
    // error returns false. pread leaves the file offset alone, so each validation run starts again
    // at 0 on the same descriptor.
    input.signedBytes = [&](const verify::ByteSink& sink) {
        std::vector<std::uint8_t> piece(kPiece);
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(descriptor, piece.data(), piece.size(), at);
            if (got < 0) return false;
            if (got == 0) return true;
            sink(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(got)));
            at += got;
        }
    };
    // The peak before the validations, so growth caused by them shows in the second reading.
    const long before = peakKb();
    verify::Indication indication = verify::Indication::Indeterminate;
    const double verifyMs = veloris::bench::medianMs(3, [&] {
        // A fresh session for each run, so no state is carried from one validation to the next.
        verify::ValidationSession session(anchors, {}, {});
        indication = session.validate(input).report.indication;
    });
    const long after = peakKb();
    const double shaMs = veloris::bench::medianMs(3, [&] { sha256sum(path); });
    ::close(descriptor);
    std::filesystem::remove_all(folder);

    std::printf("signed range %zu MB: verification %.0f ms (%s), sha256sum %.0f ms, ratio %.2f\n", megabytes, verifyMs,
                std::string(verify::nameOf(indication)).c_str(), shaMs, verifyMs / shaMs);
    std::printf("peak memory: %ld KB before, %ld KB after the verifications\n", before, after);
    // The exit status is 0 only when the signature was judged valid.
    return indication == verify::Indication::Valid ? 0 : 1;
}
