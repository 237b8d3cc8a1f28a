/*
 * Both helpers run the Python script from the source tree under the system Python through run:
 * "make" builds the prepared contracts from the example contract, and "inspect" reads one
 * document's form fields.
 */
#include "tests/support/PreparedContracts.h"

#include <sstream>

#include "tests/support/TestSupport.h"

namespace veloris::test {

namespace {

std::filesystem::path script() { return sourceDir() / "tests" / "support" / "signature_fields.py"; }

}  // namespace

std::string makePreparedContracts(const std::filesystem::path& folder) {
    const CommandResult made = run({VELORIS_SYSTEM_PYTHON, script().string(), "make",
                                    (sourceDir() / "examples" / "mustervertrag.pdf").string(), folder.string()});
    // Only the exit code decides success; on failure stdout and stderr follow the script's name,
    // so the test report shows why.
    return made.exitCode == 0 ? std::string() : "signature_fields.py: " + made.out + made.err;
}

std::vector<std::string> formFieldsByPikepdf(const std::filesystem::path& pdf) {
    const CommandResult read = run({VELORIS_SYSTEM_PYTHON, script().string(), "inspect", pdf.string()});
    std::vector<std::string> lines;
    // A failed read gives no lines at all, not even the "fields N" header, so callers can tell it
    // apart from a document without fields.
    if (read.exitCode != 0) return lines;
    std::istringstream text(read.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace veloris::test
