#pragma once
// The configuration store: typed values addressed by small integer ids.
// Each id is registered with a location (key path and value name); reads and
// writes go to the back-end (on Linux the settings file, ConfigImpl_File).
//
// Threads: nothing is locked. The store belongs to the thread that runs the
// start-up, the window's handlers and the shutdown (the GUI thread of the
// desktop program, the main thread of the command-line signer). Work on other
// threads never reads the store: it is handed a copy of the Settings.

#include "infra/iConfigImpl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Norvik {

class Config {
public:
    using Entry = ConfigEntry;

    // The process-wide store, created empty on first use; close() destroys
    // it (at exit).
    static Config& instance();
    static void close();

    Config() = default;
    virtual ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Creates the file back-end at its default location for the application.
    // True at once when already ready.
    bool init(const std::string& applicationName);
    // The same with a given back-end (another file location, tests).
    bool init(const std::string& applicationName, std::unique_ptr<iConfigImpl> backEnd);
    bool ready() const { return ready_; }
    const std::string& applicationName() const { return applicationName_; }

    // Registers (or replaces) the location of an id; false when not ready.
    bool addEntry(std::int32_t id, const std::string& valueName, const std::string& path);
    // The entry of an id, or nullptr (reported as "config entry is NULL").
    const Entry* entry(std::int32_t id) const;

    // False when there is no back-end, the id is unknown or the back-end
    // fails; a failed read leaves the output untouched.
    bool GetInteger(std::int32_t id, std::int32_t& value);
    bool GetString(std::int32_t id, std::string& value);
    bool GetBoolean(std::int32_t id, bool& value);
    bool GetBinary(std::int32_t id, std::vector<std::uint8_t>& value);
    bool SetInteger(std::int32_t id, std::int32_t value);
    bool SetString(std::int32_t id, std::string value);
    bool SetBoolean(std::int32_t id, bool value);
    bool SetBinary(std::int32_t id, std::vector<std::uint8_t> value);
    std::vector<std::string> ListSubKeys(std::int32_t id, const std::string& prefix);
    bool RemoveKey(std::int32_t id);
    bool RemovePath(std::int32_t id);

    // While it lives, the store's reads share one reading of the settings
    // file instead of reading it once per value. Keep it to one burst of
    // reads (such as loading every setting), so that edits made by other
    // processes are still seen by the next burst.
    class ReadBatch {
    public:
        explicit ReadBatch(Config& store);
        ~ReadBatch();
        ReadBatch(const ReadBatch&) = delete;
        ReadBatch& operator=(const ReadBatch&) = delete;

    private:
        iConfigImpl* backEnd_;
    };

private:
    std::string applicationName_;
    std::map<std::int32_t, std::unique_ptr<Entry>> entries_;
    std::unique_ptr<iConfigImpl> backEnd_;
    bool ready_ = false;
};

}  // namespace Norvik
