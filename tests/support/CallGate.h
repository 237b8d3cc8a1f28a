#pragma once
// A gate for the test modules' calls: a call that reaches it first creates
// "<gate>.waiting" (so the test knows it has arrived), then waits while the
// gate file exists. The test opens the gate by removing the file.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace veloris::test {

inline void waitAtGate(const std::string& gate) {
    const int marker = ::open((gate + ".waiting").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) ::close(marker);
    while (::access(gate.c_str(), F_OK) == 0) ::usleep(5000);
}

}  // namespace veloris::test
