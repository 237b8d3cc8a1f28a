#pragma once
// The back-end interface of the configuration store, and the location of
// one registered value.

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik {

// Where a value lives: a key path below the application's key ("" for the
// application's key itself, components separated by "\") and a value name.
struct ConfigEntry {
    std::string path;
    std::string valueName;
};

// Typed values as a registry keeps them: integers and booleans as 32-bit
// little-endian words, strings with their terminating NUL, binary blocks as
// they are. Every value operation returns true on success; failures are
// reported to the config error sink and leave the output untouched.
class iConfigImpl {
public:
    explicit iConfigImpl(std::string applicationName) : applicationName_(std::move(applicationName)) {}
    virtual ~iConfigImpl() = default;

    virtual bool SetInteger(const ConfigEntry& entry, std::int32_t value) = 0;
    virtual bool SetString(const ConfigEntry& entry, const std::string& value) = 0;
    virtual bool SetBoolean(const ConfigEntry& entry, bool value) = 0;
    virtual bool SetBinary(const ConfigEntry& entry, const std::vector<std::uint8_t>& value) = 0;
    virtual bool GetInteger(const ConfigEntry& entry, std::int32_t& value) = 0;
    virtual bool GetString(const ConfigEntry& entry, std::string& value) = 0;
    virtual bool GetBoolean(const ConfigEntry& entry, bool& value) = 0;
    virtual bool GetBinary(const ConfigEntry& entry, std::vector<std::uint8_t>& value) = 0;
    // Names of the subkeys of the entry's key whose start equals prefix
    // (compared in lower case); all of them for an empty prefix.
    virtual std::vector<std::string> ListSubKeys(const ConfigEntry& entry, const std::string& prefix) = 0;
    // Deletes the entry's value; false without action for an empty name.
    virtual bool RemoveKey(const ConfigEntry& entry) = 0;
    // Deletes the entry's own key with its values.
    virtual bool RemovePath(const ConfigEntry& entry) = 0;
    virtual bool Init() = 0;
    virtual bool Check() = 0;
    // Between begin and end, reads may share one reading of the store: the
    // batch sees one consistent state, and a change made through this
    // back-end ends the shared reading. Batches nest. A back-end whose reads
    // are cheap ignores this.
    virtual void beginReadBatch() {}
    virtual void endReadBatch() {}

    const std::string& applicationName() const { return applicationName_; }

private:
    std::string applicationName_;
};

}  // namespace Norvik
