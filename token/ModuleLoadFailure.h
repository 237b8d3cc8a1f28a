#pragma once
// Why one candidate PKCS#11 module file could not be used: the loader's own
// words ("cannot open shared object file: No such file or directory", a
// wrong architecture, a missing symbol).

#include <string>

namespace Norvik {

struct ModuleLoadFailure {
    std::string path;
    std::string reason;
};

}  // namespace Norvik
