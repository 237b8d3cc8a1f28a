#pragma once
// The in-memory form of the settings file and its text format.
//
// The file is INI-like and meant to be read by people:
//
//   ; comment
//   Img Dir = string:/home/anna/Siegel        <- the application's key
//   [Log]                                     <- key path below it
//   Logging = boolean:true
//   [Look]
//   x = integer:-1
//   [Some\Deeper\Key]
//   Blob = binary:00ff10
//
// Names, key-path components and string values are written byte for byte,
// except that "%", control bytes, DEL and the few characters that would
// change the line's meaning are written as %XX (two hex digits). So any byte
// string round-trips, including newlines, "=" and "[". Key paths and value
// names compare case-insensitively (ASCII), as registry keys do.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik {

enum class ConfigValueType { Integer, String, Boolean, Binary };

struct ConfigValue {
    std::string name;
    ConfigValueType type = ConfigValueType::String;
    // The value's bytes as the registry would hand them out: integers and
    // booleans as 4 little-endian bytes, strings with a terminating NUL.
    std::vector<std::uint8_t> data;
};

struct ConfigKey {
    std::vector<std::string> path;  // empty: the application's key
    std::vector<ConfigValue> values;
};

// Splits "A\B\C" into its components; empty components are dropped.
std::vector<std::string> splitKeyPath(std::string_view path);

class ConfigDocument {
public:
    // Reads as much as parses; lines that do not parse are skipped and
    // counted, and values below an unreadable section header are dropped.
    static ConfigDocument parse(std::string_view text);
    std::string serialize(const std::string& applicationName) const;

    // Lines of the parsed text that could not be read.
    std::size_t skippedLines() const { return skippedLines_; }

    // A key exists when it or any key below it is stored; the application's
    // key exists whenever the file does (keyExistsAtRoot).
    bool keyExists(const std::vector<std::string>& path) const;
    const ConfigKey* findKey(const std::vector<std::string>& path) const;
    ConfigKey& findOrAddKey(const std::vector<std::string>& path);
    bool hasSubKeys(const std::vector<std::string>& path) const;
    // Direct children of path in their stored case, each once.
    std::vector<std::string> subKeyNames(const std::vector<std::string>& path) const;
    // Removes the key and its values (not keys below it).
    void removeKey(const std::vector<std::string>& path);

    static const ConfigValue* findValue(const ConfigKey& key, std::string_view name);
    static void setValue(ConfigKey& key, ConfigValue value);
    static bool removeValue(ConfigKey& key, std::string_view name);

    bool rootExists = false;

private:
    std::vector<ConfigKey> keys_;
    std::size_t skippedLines_ = 0;
};

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace Norvik
