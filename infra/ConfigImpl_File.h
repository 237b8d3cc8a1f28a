#pragma once
// The configuration store's back-end on Linux: one human-readable file per
// user, $XDG_CONFIG_HOME (default ~/.config)/Norvik GmbH/<application>/
// settings.ini, with the registry's key paths as sections and its typed
// value rules (see ConfigDocument.h for the format).
//
// Every operation reads the file afresh, so edits made while the program
// runs are seen; only the reads of one batch (Config::ReadBatch) share a
// reading, and a change through this store ends that sharing. Every change
// replaces the whole file atomically (temporary file in the same folder,
// fsync, rename; owner-only), so a crash or a full disk leaves either the
// old or the new file, never a torn one. A damaged
// file is read as far as it parses; before the first change replaces it, a
// copy is kept beside it as settings.ini.broken-<UTC time>; both are logged
// (once the log is open).

#include "infra/ConfigDocument.h"
#include "infra/iConfigImpl.h"

#include <cstddef>
#include <optional>
#include <string>

namespace Norvik {

class ConfigImpl_File : public iConfigImpl {
public:
    // The file at the default location for the application.
    explicit ConfigImpl_File(const std::string& applicationName);
    // The file at an explicit location (tests, other front ends).
    ConfigImpl_File(const std::string& applicationName, std::string filePath);

    static std::string defaultFilePath(const std::string& applicationName);
    const std::string& filePath() const { return filePath_; }

    bool SetInteger(const ConfigEntry& entry, std::int32_t value) override;
    bool SetString(const ConfigEntry& entry, const std::string& value) override;
    bool SetBoolean(const ConfigEntry& entry, bool value) override;
    bool SetBinary(const ConfigEntry& entry, const std::vector<std::uint8_t>& value) override;
    bool GetInteger(const ConfigEntry& entry, std::int32_t& value) override;
    bool GetString(const ConfigEntry& entry, std::string& value) override;
    bool GetBoolean(const ConfigEntry& entry, bool& value) override;
    bool GetBinary(const ConfigEntry& entry, std::vector<std::uint8_t>& value) override;
    std::vector<std::string> ListSubKeys(const ConfigEntry& entry, const std::string& prefix) override;
    bool RemoveKey(const ConfigEntry& entry) override;
    bool RemovePath(const ConfigEntry& entry) override;
    bool Init() override { return true; }
    bool Check() override { return true; }
    void beginReadBatch() override;
    void endReadBatch() override;

private:
    struct Snapshot {
        ConfigDocument document;
        std::string text;  // the file's bytes as read
        bool exists = false;
    };

    // The file as it is now; errno-style code when it cannot be read (a
    // missing file is an empty document, not an error).
    struct LoadResult {
        std::optional<Snapshot> snapshot;
        int error = 0;
    };
    LoadResult load();
    // The file for a read: inside a read batch the reading shared by the
    // batch, else a fresh one.
    const LoadResult& loadForReading();

    // Reads the entry's value for a Get operation; reports and returns none
    // when the key or the value is missing.
    std::optional<ConfigValue> readValue(const ConfigEntry& entry, const char* queryMessage);
    bool writeValue(const ConfigEntry& entry, ConfigValue value, const char* setMessage);
    // Keeps a damaged file's bytes before they are replaced; errno on failure.
    int keepDamagedCopy(const Snapshot& snapshot);
    // Atomic replacement of the file; errno on failure, 0 on success.
    int replaceFile(const std::string& text);
    // The snapshot's document as the new file, a damaged file's bytes kept
    // first; errno on failure.
    int saveDocument(const Snapshot& snapshot);

    // Damage notices wait until the log is open: the store is first used
    // at start-up, before the log is.
    void notice(std::string text);
    void flushNotices();

    std::string filePath_;
    int batchDepth_ = 0;
    // The latest reading for a read operation; the reads of a batch share it.
    std::optional<LoadResult> reading_;
    std::size_t reportedDamage_ = 0;  // hash of the damaged text already noted
    std::vector<std::string> pendingNotices_;  // notices waiting for the log to open
};

}  // namespace Norvik
