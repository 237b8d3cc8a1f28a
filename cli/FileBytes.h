#pragma once
// Reading a whole document into memory in one allocation of its exact size,
// so a 1 GB input costs 1 GB and not the doubling of a growing buffer.

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik::veloris::cli {

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    int error = 0;  // errno of the failing call; 0 on success
    bool ok() const { return error == 0; }
};

// Regular files only: a folder or a device gives EINVAL. spareCapacity is
// reserved beyond the file's size (not touched, so it costs no memory until
// used): the signature update is appended to the document in place then,
// without a second copy of a large file.
FileBytes readFileBytes(const std::string& path, std::size_t spareCapacity = 0);

}  // namespace Norvik::veloris::cli
