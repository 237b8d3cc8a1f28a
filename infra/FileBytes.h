#pragma once
// Reading a whole document into memory in one allocation of its exact size,
// so a 1 GB input costs 1 GB and not the doubling of a growing buffer.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Norvik {

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    int error = 0;  // errno of the failing call; 0 on success
    bool ok() const { return error == 0; }
};

// Work done on the file's bytes while it is read, chunk by chunk and in file
// order. Each receives every chunk read, also when the read fails later.
struct ReadFollowers {
    // Right after each chunk is read, in the reading thread (cheap while
    // the chunk is still in the cache).
    std::function<void(std::span<const std::uint8_t>)> inReader;
    // In a second thread that follows the reading, so that work such as a
    // digest overlaps it on another core; done when readFileBytes returns.
    std::function<void(std::span<const std::uint8_t>)> behind;
};

// Regular files only: a folder or a device gives EINVAL. spareCapacity is
// reserved beyond the file's size (not touched, so it costs no memory until
// used): the signature update is appended to the document in place then,
// without a second copy of a large file.
FileBytes readFileBytes(const std::string& path, std::size_t spareCapacity = 0,
                        const ReadFollowers& followers = {});

}  // namespace Norvik
