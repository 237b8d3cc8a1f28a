/*
 * Looks up the home folder from the environment first, then from the account database.
 */
#include "infra/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Norvik {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    // getpwuid_r keeps the entry's strings in this caller buffer; an entry too long for it makes
    // the lookup fail and the result empty.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace Norvik
