#pragma once
// An owner-only temporary file (mkstemp) in the user's temporary folder
// ($TMPDIR, else /tmp), removed when its owner goes out of scope unless the
// path has been handed on with release().

#include <optional>
#include <string>
#include <string_view>

namespace Norvik {

class TempFile {
public:
    // Creates a new, empty file named <temp folder>/<prefix>XXXXXX with mode
    // 0600; none when no file could be created.
    static std::optional<TempFile> create(std::string_view prefix);

    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Absolute path of the file.
    const std::string& path() const { return path_; }

    // Gives up ownership: the file stays and the caller must remove it.
    std::string release();
    // Takes ownership of a file made by create() and released before.
    static TempFile adopt(std::string path) { return TempFile(std::move(path)); }

private:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    void removeNow();
    std::string path_;
};

}  // namespace Norvik
