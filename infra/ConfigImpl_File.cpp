/*
 * Keeps an application's settings in one text file, read and written through ConfigDocument. Reads
 * go through loadForReading, which reloads the file on every call unless a read batch is open.
 * Inside a batch, one LoadResult is reused until the batch ends or a write resets it. Each write
 * reloads the file, changes the document, and saves a timestamped copy first if the file had
 * unreadable lines. It then replaces the whole file. Failures go to reportConfigError with
 * registry-style messages; damage notices wait until the logger is open.
 */
#include "infra/ConfigImpl_File.h"

#include "infra/AtomicFile.h"

#include "infra/ConfigErrorSink.h"
#include "infra/HomeFolder.h"
#include "infra/LogStream.h"
#include "infra/Logger.h"
#include "infra/Paths.h"
#include "infra/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace Norvik {

namespace {

constexpr const char* kFileName = "settings.ini";
// Far beyond any real settings file; protects against reading a huge file
// that someone put in its place.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
// A string value is read through a 2048-byte buffer (2047 bytes and NUL),
// a boolean through 256 bytes.
constexpr size_t kStringBuffer = 2048;
constexpr size_t kBooleanBuffer = 256;

// "a/b.ini" gives "a", "/x.ini" gives "/", and a bare name gives ".".
std::string folderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

// Creates the folder and its missing parents, owner-only; errno on failure.
int createFolderChain(const std::string& folder) {
    if (folder.empty()) return 0;
    size_t pos = 0;
    do {
        // Each search starts one past the previous slash, so the leading slash of "/u/c" is
        // skipped and "/u" then "/u/c" are created in turn.
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), S_IRWXU) != 0 && errno != EEXIST) return errno;
    } while (pos != std::string::npos);
    struct stat st {};
    // Tolerating EEXIST would also accept a plain file of that name, so the final stat reports
    // that case as ENOTDIR.
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::vector<std::uint8_t> wordBytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &utc);
    return stamp;
}

}  // namespace

ConfigImpl_File::ConfigImpl_File(const std::string& applicationName)
    : ConfigImpl_File(applicationName, defaultFilePath(applicationName)) {}

ConfigImpl_File::ConfigImpl_File(const std::string& applicationName, std::string filePath)
    : iConfigImpl(applicationName), filePath_(std::move(filePath)) {}

std::string ConfigImpl_File::defaultFilePath(const std::string& applicationName) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path. An empty application name puts the
    // file directly in the vendor folder.
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : joinPath(homeFolder(), ".config");
    std::string folder = joinPath(base, "Norvik GmbH");
    if (!applicationName.empty()) folder = joinPath(folder, applicationName);
    return joinPath(folder, kFileName);
}

void ConfigImpl_File::notice(std::string text) {
    pendingNotices_.push_back(std::move(text));
    flushNotices();
}

// Queued notices stay until the logger is enabled and open, then are all logged in order and
// cleared.
void ConfigImpl_File::flushNotices() {
    if (pendingNotices_.empty()) return;
    const Logger& log = Logger::instance();
    if (!log.enabled || !log.isOpen()) return;
    for (const std::string& text : pendingNotices_) logError(text);
    pendingNotices_.clear();
}

ConfigImpl_File::LoadResult ConfigImpl_File::load() {
    flushNotices();
    LoadResult result;
    FileDescriptor fd(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is no error: it loads as a default Snapshot. Any other open failure
        // leaves no snapshot at all.
        if (errno != ENOENT) {
            result.error = errno;
            return result;
        }
        result.snapshot = Snapshot{};
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errno;
        return result;
    }
    // Directories, devices and other non-regular files are refused with EISDIR.
    if (!S_ISREG(st.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (st.st_size > kMaxFileSize) {
        result.error = EFBIG;
        return result;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // The size is checked again while reading because the file can grow after fstat.
        if (text.size() > static_cast<size_t>(kMaxFileSize)) {
            result.error = EFBIG;
            return result;
        }
    }

    // Braced initialization runs in order, so the text is parsed before it is moved; exists is
    // true only for a file actually read.
    Snapshot snapshot{ConfigDocument::parse(text), std::move(text), true};
    if (snapshot.document.skippedLines() > 0) {
        const size_t hash = std::hash<std::string>{}(snapshot.text);
        // The text's hash is remembered so the same damage is noticed only once, and again only
        // after the content changes.
        if (hash != reportedDamage_) {
            reportedDamage_ = hash;
            notice("velorisPdf: settings file " + filePath_ + " is damaged; unreadable lines ignored: " +
                   std::to_string(snapshot.document.skippedLines()));
        }
    }
    result.snapshot = std::move(snapshot);
    return result;
}

void ConfigImpl_File::beginReadBatch() {
    // Only the outermost begin clears the cache; nested batches share it.
    if (batchDepth_++ == 0) reading_.reset();  // a batch starts with a fresh reading
}

void ConfigImpl_File::endReadBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) reading_.reset();
}

const ConfigImpl_File::LoadResult& ConfigImpl_File::loadForReading() {
    // The returned reference lasts only until reading_ is next reset or reassigned, so callers
    // copy what they need first.
    if (batchDepth_ == 0 || !reading_) {
        reading_ = load();
    } else {
        flushNotices();
    }
    return *reading_;
}

// An unreadable file reports the open message with the load error. A missing file or key reports
// the open message with ENOENT. A key that exists only through deeper keys, or that lacks the
// value, reports queryMessage with ENOENT.
std::optional<ConfigValue> ConfigImpl_File::readValue(const ConfigEntry& entry, const char* queryMessage) {
    const LoadResult& loaded = loadForReading();
    if (!loaded.snapshot) {
        reportConfigError("Error RegOpenKeyExA", loaded.error);
        return std::nullopt;
    }
    const ConfigDocument& doc = loaded.snapshot->document;
    const auto path = splitKeyPath(entry.path);
    if (!loaded.snapshot->exists || !doc.keyExists(path)) {
        reportConfigError("Error RegOpenKeyExA", ENOENT);
        return std::nullopt;
    }
    const ConfigKey* key = doc.findKey(path);
    const ConfigValue* value = key ? ConfigDocument::findValue(*key, entry.valueName) : nullptr;
    if (!value) {
        reportConfigError(queryMessage, ENOENT);
        return std::nullopt;
    }
    return *value;
}

int ConfigImpl_File::keepDamagedCopy(const Snapshot& snapshot) {
    const std::string stamp = filePath_ + ".broken-" + utcStamp();
    // Tries the stamped name, then "-1" up to "-999". O_EXCL never overwrites an existing copy,
    // and EEXIST results only after all 1000 names are taken.
    for (int n = 0; n < 1000; ++n) {
        const std::string name = n == 0 ? stamp : stamp + "-" + std::to_string(n);
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (!writeAll(fd.get(), snapshot.text.data(), snapshot.text.size()) || ::fsync(fd.get()) != 0 || fd.closeNow() != 0) {
            // The partial copy is unlinked so no incomplete file poses as the old content.
            const int error = errno;
            ::unlink(name.c_str());
            return error;
        }
        notice("velorisPdf: settings file " + filePath_ + " was damaged; its old content is kept in " + name);
        return 0;
    }
    return EEXIST;
}

int ConfigImpl_File::replaceFile(const std::string& text) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return writeFileAtomically(filePath_, bytes, ExistingTarget::Replace, FilePermissions::ownerOnly).error;
}

int ConfigImpl_File::saveDocument(const Snapshot& snapshot) {
    // serialize drops skipped lines, so a damaged file's text is saved aside first; if that fails,
    // the file stays untouched.
    if (snapshot.document.skippedLines() > 0) {
        if (const int error = keepDamagedCopy(snapshot); error != 0) return error;
    }
    return replaceFile(snapshot.document.serialize(applicationName()));
}

bool ConfigImpl_File::writeValue(const ConfigEntry& entry, ConfigValue value, const char* setMessage) {
    // Writes reload from disk rather than reuse the batch snapshot, so changes made to the file
    // since then are kept.
    reading_.reset();  // the batch's next read sees this change
    LoadResult loaded = load();
    if (!loaded.snapshot) {
        // Never replace a file that could not be read: its values would be lost.
        reportConfigError("Error RegCreateKeyExA", loaded.error);
        return false;
    }
    if (const int error = createFolderChain(folderOf(filePath_)); error != 0) {
        reportConfigError("Error RegCreateKeyExA", error);
        return false;
    }
    Snapshot& snapshot = *loaded.snapshot;
    // The entry's name replaces any name the value carries; setValue keeps an existing stored
    // spelling.
    value.name = entry.valueName;
    ConfigDocument::setValue(snapshot.document.findOrAddKey(splitKeyPath(entry.path)), std::move(value));

    if (const int error = saveDocument(snapshot); error != 0) {
        reportConfigError(setMessage, error);
        return false;
    }
    return true;
}

bool ConfigImpl_File::SetInteger(const ConfigEntry& entry, std::int32_t value) {
    return writeValue(entry, {{}, ConfigValueType::Integer, wordBytes(static_cast<std::uint32_t>(value))},
                      "Error RegSetValueExA (SetInteger)");
}

bool ConfigImpl_File::SetString(const ConfigEntry& entry, const std::string& value) {
    std::vector<std::uint8_t> data(value.begin(), value.end());
    data.push_back(0);
    return writeValue(entry, {{}, ConfigValueType::String, std::move(data)}, "Error RegSetValueExA (SetString)");
}

bool ConfigImpl_File::SetBoolean(const ConfigEntry& entry, bool value) {
    return writeValue(entry, {{}, ConfigValueType::Boolean, wordBytes(value ? 1 : 0)},
                      "Error RegSetValueExA (SetBoolean)");
}

bool ConfigImpl_File::SetBinary(const ConfigEntry& entry, const std::vector<std::uint8_t>& value) {
    return writeValue(entry, {{}, ConfigValueType::Binary, value}, "Error RegSetValueExA (SetBinary)");
}

// At most the first four bytes, little-endian; a shorter value fills the
// low bytes and leaves the rest zero.
bool ConfigImpl_File::GetInteger(const ConfigEntry& entry, std::int32_t& value) {
    const auto stored = readValue(entry, "Error RegQueryValueExA (GetInteger)");
    if (!stored) return false;
    std::uint32_t word = 0;
    // Stored bytes 2a give 42; ff ff ff ff give -1.
    for (size_t i = 0; i < 4 && i < stored->data.size(); ++i) word |= std::uint32_t{stored->data[i]} << (8 * i);
    value = static_cast<std::int32_t>(word);
    return true;
}

// The text before the first NUL; a value that does not fit the 2048-byte
// buffer (a string of 2048 bytes or more) is a failure.
bool ConfigImpl_File::GetString(const ConfigEntry& entry, std::string& value) {
    const char* message = "Error RegQueryValueExA (GetString)";
    const auto stored = readValue(entry, message);
    if (!stored) return false;
    // The size includes the NUL, so 2047 text bytes pass and 2048 fail.
    if (stored->data.size() > kStringBuffer) {
        reportConfigError(message, EOVERFLOW);
        return false;
    }
    // A binary value with no NUL is returned whole.
    const auto end = std::find(stored->data.begin(), stored->data.end(), std::uint8_t{0});
    value.assign(stored->data.begin(), end);
    return true;
}

// Numbers: true when the lowest byte is non-zero. Strings: true when they
// begin with "Yes", "yes" or "YES". Binary values: success, value unchanged.
bool ConfigImpl_File::GetBoolean(const ConfigEntry& entry, bool& value) {
    const char* message = "Error RegQueryValueExA (GetBoolean)";
    const auto stored = readValue(entry, message);
    if (!stored) return false;
    if (stored->data.size() > kBooleanBuffer) {
        reportConfigError(message, EOVERFLOW);
        return false;
    }
    switch (stored->type) {
        case ConfigValueType::Integer:
        case ConfigValueType::Boolean:
            // Only byte 0 counts, so the integer 256 (00 01 00 00) reads as false.
            value = !stored->data.empty() && stored->data[0] != 0;
            break;
        case ConfigValueType::String: {
            const auto& d = stored->data;
            // The first three bytes are compared exactly, so "yEs" fails and "Ye" (stored as
            // "Ye\0") fails.
            auto startsWith = [&](const char* word) { return d.size() >= 3 && std::memcmp(d.data(), word, 3) == 0; };
            value = startsWith("Yes") || startsWith("yes") || startsWith("YES");
            break;
        }
        case ConfigValueType::Binary:
            break;
    }
    return true;
}

bool ConfigImpl_File::GetBinary(const ConfigEntry& entry, std::vector<std::uint8_t>& value) {
    const auto stored = readValue(entry, "Error RegQueryValueExA (GetBinary (NULL))");
    if (!stored) return false;
    value = stored->data;
    return true;
}

std::vector<std::string> ConfigImpl_File::ListSubKeys(const ConfigEntry& entry, const std::string& prefix) {
    const LoadResult& loaded = loadForReading();
    if (!loaded.snapshot) {
        reportConfigError("Error RegOpenKeyExA", loaded.error);
        return {};
    }
    const auto path = splitKeyPath(entry.path);
    if (!loaded.snapshot->exists || !loaded.snapshot->document.keyExists(path)) {
        reportConfigError("Error RegOpenKeyExA", ENOENT);
        return {};
    }
    std::vector<std::string> names;
    for (std::string& name : loaded.snapshot->document.subKeyNames(path)) {
        // The prefix matches case-insensitively, an empty prefix keeps every name, and the sorted
        // order from subKeyNames is kept.
        if (name.size() < prefix.size() || !equalsNoCase(std::string_view(name).substr(0, prefix.size()), prefix)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    return names;
}

bool ConfigImpl_File::RemoveKey(const ConfigEntry& entry) {
    // Removes one value, not a key; an empty value name fails without a report.
    if (entry.valueName.empty()) return false;
    reading_.reset();  // the batch's next read sees this change
    LoadResult loaded = load();
    if (!loaded.snapshot) {
        reportConfigError("Error RegCreateKeyExA", loaded.error);
        return false;
    }
    Snapshot& snapshot = *loaded.snapshot;
    const auto path = splitKeyPath(entry.path);
    const ConfigKey* found = snapshot.document.findKey(path);
    if (!found || !ConfigDocument::findValue(*found, entry.valueName)) {
        reportConfigError("Error RemoveKey", ENOENT);
        return false;
    }
    // findOrAddKey returns the key found above, so nothing is added; the key stays even when it
    // becomes empty.
    ConfigDocument::removeValue(snapshot.document.findOrAddKey(path), entry.valueName);
    if (const int error = saveDocument(snapshot); error != 0) {
        reportConfigError("Error RemoveKey", error);
        return false;
    }
    return true;
}

// Deletes the entry's own key with its values. Like a registry key, a key
// that still has subkeys is not deleted. The application's key is the
// whole file.
bool ConfigImpl_File::RemovePath(const ConfigEntry& entry) {
    reading_.reset();  // the batch's next read sees this change
    LoadResult loaded = load();
    if (!loaded.snapshot) {
        reportConfigError("Error RegCreateKeyExA", loaded.error);
        return false;
    }
    Snapshot& snapshot = *loaded.snapshot;
    const auto path = splitKeyPath(entry.path);
    if (!snapshot.exists || !snapshot.document.keyExists(path)) {
        reportConfigError("Error RemovePath", ENOENT);
        return false;
    }
    // For the application's key this counts every other stored key, so the file is deleted only
    // when it holds root values alone.
    if (snapshot.document.hasSubKeys(path)) {
        reportConfigError("Error RemovePath", ENOTEMPTY);
        return false;
    }
    // The damaged copy comes before both unlinking and rewriting, since either loses the skipped
    // lines.
    int error = snapshot.document.skippedLines() > 0 ? keepDamagedCopy(snapshot) : 0;
    if (error == 0) {
        if (path.empty()) {
            if (::unlink(filePath_.c_str()) != 0) error = errno;
        } else {
            snapshot.document.removeKey(path);
            error = replaceFile(snapshot.document.serialize(applicationName()));
        }
    }
    if (error != 0) {
        reportConfigError("Error RemovePath", error);
        return false;
    }
    return true;
}

}  // namespace Norvik
