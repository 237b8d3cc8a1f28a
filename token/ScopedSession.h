#pragma once
// Owner of one card session of an acPKCS11: opened on construction, logged
// out and closed when the owner goes, on every path. The success path may
// close early with close() to report a failing close.

#include "token/acPKCS11.h"

namespace Norvik {

class ScopedSession {
public:
    ScopedSession(acPKCS11& token, int slotIndex) : token_(token), opened_(token.OpenSession(slotIndex)) {}
    ~ScopedSession() {
        if (token_.sessionOpen()) token_.CloseSession();
    }
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

    // Whether OpenSession succeeded.
    bool opened() const { return opened_; }

    // Closes now (when a session is open); false when the module refused.
    bool close() { return !token_.sessionOpen() || token_.CloseSession(); }

private:
    acPKCS11& token_;
    bool opened_;
};

}  // namespace Norvik
