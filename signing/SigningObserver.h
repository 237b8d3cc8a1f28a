#pragma once
// What a signing run tells its front end while it works, and where it may be
// stopped. The desktop program draws progress and offers a cancel button;
// the command-line signer and most tests use the silent default.
//
// Every call comes from the thread that runs the signing (reading progress
// included). The run asks cancelRequested() only where stopping leaves no
// trace: while the document is read or converted and before the card is
// asked to sign; once the card has signed, the file is written to the end.

#include <cstdint>

namespace Norvik::veloris::signing {

class SigningObserver {
public:
    virtual ~SigningObserver() = default;

    // bytesRead of bytesTotal of the document are in memory.
    virtual void readingDocument(std::uint64_t bytesRead, std::uint64_t bytesTotal) {}
    // The archival conversion has started page `page` of `pages`.
    virtual void convertingPage(int page, int pages) {}
    // The signature update is being built and the digest computed.
    virtual void preparing() {}
    // The card is asked to sign (a PIN may be asked now).
    virtual void waitingForCard() {}
    // The signed file is being written.
    virtual void writingFile() {}

    virtual bool cancelRequested() { return false; }
};

}  // namespace Norvik::veloris::signing
