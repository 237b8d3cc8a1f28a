/*
 * Implements the process-wide configuration store, created on first use, which maps integer ids to
 * location entries and passes each typed get, set, list or remove to a back-end. init() must
 * succeed before addEntry() accepts ids. Each accessor looks up the id's Entry and hands it to the
 * back-end, returning false or an empty list when either is missing. ReadBatch wraps a burst of
 * reads in the back-end's begin and end calls.
 */
#include "infra/Config.h"

#include "infra/ConfigErrorSink.h"
#include "infra/ConfigImpl_File.h"

namespace Norvik {

namespace {
std::unique_ptr<Config>& registered() {
    static std::unique_ptr<Config> config;
    return config;
}
}  // namespace

Config& Config::instance() {
    auto& config = registered();
    if (!config) config = std::make_unique<Config>();
    return *config;
}

void Config::close() { registered().reset(); }

Config::~Config() = default;

Config::ReadBatch::ReadBatch(Config& store) : backEnd_(store.backEnd_.get()) {
    // A store without a back-end makes the batch do nothing; the pointer is taken here, so the
    // store must outlive the batch.
    if (backEnd_) backEnd_->beginReadBatch();
}

Config::ReadBatch::~ReadBatch() {
    if (backEnd_) backEnd_->endReadBatch();
}

bool Config::init(const std::string& applicationName) {
    // A second init keeps the first name and back-end; a failed init can be tried again, since
    // ready_ stays false.
    if (ready_) return true;
    return init(applicationName, std::make_unique<ConfigImpl_File>(applicationName));
}

bool Config::init(const std::string& applicationName, std::unique_ptr<iConfigImpl> backEnd) {
    if (ready_) return true;
    applicationName_ = applicationName;
    backEnd_ = std::move(backEnd);
    // The accessors check backEnd_ rather than ready_, so they reach a back-end even when its
    // Init() failed.
    ready_ = backEnd_ && backEnd_->Init();
    return ready_;
}

bool Config::addEntry(std::int32_t id, const std::string& valueName, const std::string& path) {
    if (!ready_) return false;
    // operator[] replaces any entry already registered for the id. Each Entry sits at its own heap
    // address, so a pointer from entry() stays valid until the id is registered again or the store
    // is closed.
    entries_[id] = std::make_unique<Entry>(Entry{path, valueName});
    return true;
}

const Config::Entry* Config::entry(std::int32_t id) const {
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
        // An unknown id is reported to the error sink each time it is used.
        reportConfigError("config entry is NULL");
        return nullptr;
    }
    return it->second.get();
}

bool Config::GetInteger(std::int32_t id, std::int32_t& value) {
    // The back-end is checked first, so a store without one reports nothing for unknown ids.
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->GetInteger(*e, value);
}

bool Config::GetString(std::int32_t id, std::string& value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->GetString(*e, value);
}

bool Config::GetBoolean(std::int32_t id, bool& value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->GetBoolean(*e, value);
}

bool Config::GetBinary(std::int32_t id, std::vector<std::uint8_t>& value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->GetBinary(*e, value);
}

bool Config::SetInteger(std::int32_t id, std::int32_t value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->SetInteger(*e, value);
}

bool Config::SetString(std::int32_t id, std::string value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->SetString(*e, value);
}

bool Config::SetBoolean(std::int32_t id, bool value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->SetBoolean(*e, value);
}

bool Config::SetBinary(std::int32_t id, std::vector<std::uint8_t> value) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->SetBinary(*e, value);
}

std::vector<std::string> Config::ListSubKeys(std::int32_t id, const std::string& prefix) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e ? backEnd_->ListSubKeys(*e, prefix) : std::vector<std::string>{};
}

bool Config::RemoveKey(std::int32_t id) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->RemoveKey(*e);
}

bool Config::RemovePath(std::int32_t id) {
    const Entry* e = backEnd_ ? entry(id) : nullptr;
    return e && backEnd_->RemovePath(*e);
}

}  // namespace Norvik
