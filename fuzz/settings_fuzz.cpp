// The settings file as the user may have edited it: parsed as far as it
// reads, every key and value looked up, and written back. What was written
// must read back to the same document.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "infra/ConfigDocument.h"

namespace {

void visit(const Norvik::ConfigDocument& document, std::vector<std::string> path, int depth) {
    if (depth > 8) return;
    if (const Norvik::ConfigKey* key = document.findKey(path)) {
        for (const Norvik::ConfigValue& value : key->values) {
            if (Norvik::ConfigDocument::findValue(*key, value.name) == nullptr) std::abort();
        }
    }
    for (const std::string& child : document.subKeyNames(path)) {
        auto below = path;
        below.push_back(child);
        if (!document.keyExists(below)) std::abort();
        visit(document, std::move(below), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Norvik::ConfigDocument document = Norvik::ConfigDocument::parse(text);
    visit(document, {}, 0);
    (void)Norvik::splitKeyPath(text);

    const std::string written = document.serialize("Veloris PDF");
    const Norvik::ConfigDocument reread = Norvik::ConfigDocument::parse(written);
    if (reread.skippedLines() != 0) std::abort();
    if (reread.serialize("Veloris PDF") != written) std::abort();
    return 0;
}
