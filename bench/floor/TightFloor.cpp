// The least any signer must do with a document: copy it into a new file that
// is on the disk (copy + fsync) and hash it with SHA-256, the two overlapped
// on two threads. sign_bench.sh times this next to veloris-sign on the same
// file in the same run.
//
//   tight-floor IN OUT

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Copied inside the kernel in steps, the write-back of each step started at
// once, so that the disk writes while the rest is copied.
bool copyAndSync(int in, int out, off_t size) {
    constexpr off_t step = off_t{16} << 20;
    off_t done = 0;
    while (done < size) {
        loff_t from = done;
        const ssize_t n =
            ::copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(std::min(step, size - done)), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        ::sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
        done += n;
    }
    return ::fsync(out) == 0;
}

bool sha256(int in, off_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<unsigned char> block(std::size_t{2} << 20);
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(in, block.data(), block.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n)) != 1) return false;
        done += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tight-floor IN OUT\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat info {};
    if (in < 0 || out < 0 || ::fstat(in, &info) != 0) {
        std::fprintf(stderr, "tight-floor: %s\n", std::strerror(errno));
        return 1;
    }
    bool copied = false;
    std::thread copier([&] { copied = copyAndSync(in, out, info.st_size); });
    const bool hashed = sha256(in, info.st_size);
    copier.join();
    ::close(out);
    ::close(in);
    if (!copied || !hashed) {
        std::fprintf(stderr, "tight-floor: copy or digest failed\n");
        return 1;
    }
    return 0;
}
