#pragma once
// The PIN from a file (--pin-file): its first line, without the line end.
// The file is read each time the card asks, straight into a SecurePin; the
// read buffer is wiped. Problems are told on standard error.

#include <string>

#include "signing/PinEntry.h"

namespace Norvik::veloris::cli {

class PinFilePrompt : public PinPrompt {
public:
    explicit PinFilePrompt(std::string path) : path_(std::move(path)) {}

    std::optional<SecurePin> askPin(const PinRequest& request) override;
    void pinLocked(const PinRequest& request) override;

private:
    std::string path_;
};

// The first line of the file's bytes (LF or CR LF ends it) as a PIN; none for
// an empty line or one longer than SecurePin holds.
std::optional<SecurePin> pinFromFirstLine(const unsigned char* bytes, std::size_t size);

}  // namespace Norvik::veloris::cli
