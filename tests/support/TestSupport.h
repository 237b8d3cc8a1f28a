#pragma once
// Small helpers shared by the test suites: temporary folders, files, and
// running third-party tools (qpdf, openssl, pdfsig, gs) through an argument
// vector, never a shell.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veloris::test {

// A fresh folder below the system temp folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
void writeText(const std::filesystem::path& file, const std::string& text);

struct CommandResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up on PATH) with the arguments; stdin is /dev/null
// unless input is given. Extra environment entries are "NAME=value".
CommandResult run(const std::vector<std::string>& argv,
                  const std::string& input = {},
                  const std::vector<std::string>& extraEnv = {});

// True when the tool is found on PATH.
bool haveTool(const std::string& name);

// Source and build folders of this checkout.
std::filesystem::path sourceDir();

// The names in a folder, sorted (temporary leftovers show up here).
std::vector<std::string> folderEntries(const std::filesystem::path& folder);
std::filesystem::path binaryDir();

// Waits until the condition holds or the limit passes (a guard against a
// hanging program or thread, not a measurement); the condition's last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace veloris::test
