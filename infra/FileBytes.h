#pragma once
// Reading a small file (a seal picture or template) into memory in one
// allocation of its exact size. Documents are never read whole: the signing
// path reads them through positioned reads (pdf/document/DocumentSource.h).

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik {

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    int error = 0;  // errno of the failing call; 0 on success
    bool ok() const { return error == 0; }
};

// Regular files only: a folder or a device gives EINVAL.
FileBytes readFileBytes(const std::string& path);

}  // namespace Norvik
