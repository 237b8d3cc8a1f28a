#pragma once
// Where the engine reads a document from: positioned reads of a file
// (pread) or of bytes in memory. The engine reads only what it needs (the
// tail, the cross-reference sections, the objects it queries) and never
// holds the whole document.

#include "infra/PosixFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Norvik::veloris {

class DocumentSource {
public:
    virtual ~DocumentSource() = default;

    virtual std::uint64_t size() const = 0;
    // The bytes [offset, offset + length) clipped to the end of the source;
    // none when reading fails.
    virtual std::optional<std::string> read(std::uint64_t offset, std::size_t length) const = 0;
};

// Bytes in memory: borrowed (the caller keeps them alive for as long as the
// source is used) or owned (handed back by release()).
class MemorySource : public DocumentSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    explicit MemorySource(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), bytes_(owned_) {}
    MemorySource(const MemorySource&) = delete;  // bytes_ may point into owned_
    MemorySource& operator=(const MemorySource&) = delete;
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override;
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // The owned bytes, moved out; the source is empty afterwards.
    std::vector<std::uint8_t> release();

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> bytes_;
};

// A regular file, read with pread through its own descriptor (opened once;
// the file may be read from several threads at once).
class FileSource : public DocumentSource {
public:
    // None (with errno in *error) when the file cannot be opened or is not
    // a regular file (EINVAL).
    static std::unique_ptr<FileSource> open(const std::string& path, int* error = nullptr);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }
    std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override;
    // Reads straight into the caller's buffer; the bytes read (fewer only at
    // the end of the file), none when reading fails.
    std::optional<std::size_t> readInto(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    int descriptor() const { return fd_.get(); }

private:
    FileSource(Norvik::FileDescriptor fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    Norvik::FileDescriptor fd_;
    std::uint64_t size_;
};

}  // namespace Norvik::veloris
