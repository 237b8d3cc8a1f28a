#include "infra/TempFile.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace Norvik {

namespace fs = std::filesystem;

std::optional<TempFile> TempFile::create(std::string_view prefix) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    // Absolute, so that the path stays valid for child programs and never
    // starts with something a command line could read as an option.
    folder = fs::absolute(folder, ec);
    if (ec) return std::nullopt;

    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    const int fd = mkstemp(pattern.data());  // creates with mode 0600
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return TempFile(std::move(pattern));
}

TempFile::~TempFile() { removeNow(); }

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        removeNow();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string TempFile::release() { return std::exchange(path_, {}); }

void TempFile::removeNow() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace Norvik
