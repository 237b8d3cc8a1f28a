#pragma once
// The timestamp server of the tests: scripts/demo-tsa.py on 127.0.0.1 with a
// TSA certificate of the demo PKI (scripts/make-demo-tsa.sh), started by the
// test on a free port.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LocalServer.h"
#include "tests/support/TestSupport.h"

namespace veloris::test::cli {

// scripts/demo-tsa.py in one mode, listening on a free port of 127.0.0.1
// until this object dies.
class TestTsa {
public:
    // extra: further arguments of the script (--user, --password-file).
    TestTsa(const std::filesystem::path& tsaDir, const std::string& mode, std::vector<std::string> extra = {})
        : server_(arguments(tsaDir, mode, std::move(extra))) {}

    int port() const { return server_.port(); }
    std::string url() const { return server_.address() + "/"; }

private:
    static std::vector<std::string> arguments(const std::filesystem::path& tsaDir, const std::string& mode,
                                              std::vector<std::string> extra) {
        std::vector<std::string> words{(veloris::test::sourceDir() / "scripts" / "demo-tsa.py").string(),
                                       tsaDir.string(), "--mode", mode};
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }

    veloris::test::LocalServer server_;
};

}  // namespace veloris::test::cli
