/*
 * Maps the Settings struct onto the configuration store by numeric SettingId: registerSettings
 * names each id and its group, storeDefaults writes start values for ids that cannot be read yet,
 * load copies what is stored into the fields and save writes the fields back. rememberDocument
 * keeps the recent documents newest first without doubles, and load uses it to rebuild that list.
 * dump logs a selection of the fields.
 */
#include "infra/Settings.h"

#include "infra/Config.h"
#include "infra/HomeFolder.h"
#include "infra/LogStream.h"

#include <filesystem>
#include <system_error>

namespace Norvik {

namespace {

// Falls back to an empty string when the current folder cannot be found; defaultNonEmptyString
// then stores that, and the next start tries again because the stored text is empty.
std::string workingFolder() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// Writes the default only when the value cannot be read, so a stored value, even false, is never
// overwritten; the integer and string variants below work the same way.
void defaultBoolean(Config& store, std::int32_t id, bool value) {
    bool current = false;
    if (!store.GetBoolean(id, current)) store.SetBoolean(id, value);
}

void defaultInteger(Config& store, std::int32_t id, std::int32_t value) {
    std::int32_t current = 0;
    if (!store.GetInteger(id, current)) store.SetInteger(id, value);
}

void defaultString(Config& store, std::int32_t id, const std::string& value) {
    std::string current;
    if (!store.GetString(id, current)) store.SetString(id, value);
}

// Also replaces a stored empty text.
void defaultNonEmptyString(Config& store, std::int32_t id, const std::string& value) {
    std::string current;
    if (!store.GetString(id, current) || current.empty()) store.SetString(id, value);
}

// Window geometry: -1 (stored at first start) keeps the record's value.
void loadGeometry(Config& store, std::int32_t id, std::int32_t& field) {
    // A negative stored value, such as the -1 written by storeDefaults, leaves the field's initial
    // value: a stored WindowW of -1 keeps w at 1024. save then writes that 1024 back, so the -1
    // lasts only until the first save.
    std::int32_t value = 0;
    if (store.GetInteger(id, value) && value >= 0) field = value;
}

void dumpLine(const char* label, const std::string& text) {
    LogStream::message() << label << text;
}

void dumpLine(const char* label, std::int32_t value) {
    LogStream::message() << label << value;
}

void dumpLine(const char* label, bool flag) {
    LogStream::message() << label << flag;
}

// Recent slot ids step by two from RecentDocument: index 0 is 68, index 3 is 74, and the last of
// the eight is 82, just below WindowLanguage at 84.
std::int32_t recentId(std::size_t index) { return SettingId::RecentDocument + 2 * static_cast<std::int32_t>(index); }

}  // namespace

void Settings::rememberDocument(const std::string& path) {
    if (path.empty()) return;
    // Removing every earlier copy before inserting keeps each path once: remembering b in [a, b,
    // c] gives [b, a, c]. An empty path is ignored.
    std::erase(recentDocuments, path);
    recentDocuments.insert(recentDocuments.begin(), path);
    // Only entries past kMaxRecentDocuments fall off the end; a ninth path drops the oldest.
    if (recentDocuments.size() > kMaxRecentDocuments) recentDocuments.resize(kMaxRecentDocuments);
}

void registerSettings(Config& store) {
    using namespace SettingId;
    store.init("Veloris PDF");
    store.addEntry(XmlPath, "XML Path", "");
    store.addEntry(ImgPath, "Img Path", "");
    store.addEntry(ImgDir, "Img Dir", "");
    store.addEntry(PdfDir, "Pdf Dir", "");
    store.addEntry(PdfOutDir, "Pdf OutDir", "");
    store.addEntry(Version, "Version", "");
    store.addEntry(Logging, "Logging", "Log");
    store.addEntry(Verbose, "Verbose", "Log");
    store.addEntry(DebugOutputString, "DebugOutputString", "Log");
    store.addEntry(LogRotation, "LogRotation", "Log");
    store.addEntry(WindowX, "x", "Look");
    store.addEntry(WindowY, "y", "Look");
    store.addEntry(WindowW, "w", "Look");
    store.addEntry(WindowH, "h", "Look");
    store.addEntry(FullScreen, "FullScreen", "Look");
    store.addEntry(Convert, "convert", "Signature");
    store.addEntry(Qualified, "qual", "Signature");
    store.addEntry(Zoom, "zoom", "Signature");
    store.addEntry(Visible, "visible", "Signature");
    store.addEntry(Reason, "reason", "Signature");
    store.addEntry(Location, "location", "Signature");
    store.addEntry(XPos, "xpos", "Signature");
    store.addEntry(YPos, "ypos", "Signature");
    store.addEntry(Dpi, "dpi", "Signature");
    store.addEntry(TokenModule, "Module", "Token");
    store.addEntry(LogArchives, "LogArchives", "Log");
    store.addEntry(TsaUrl, "TsaUrl", "Signature");
    store.addEntry(TsaPolicy, "TsaPolicy", "Signature");
    store.addEntry(TsaUser, "TsaUser", "Signature");
    store.addEntry(UseTimestamp, "timestamp", "Signature");
    store.addEntry(SignatureLevel, "level", "Signature");
    store.addEntry(VerifyOnline, "Online", "Verification");
    store.addEntry(RequireRevocation, "RequireRevocation", "Verification");
    // Each slot becomes a value File1 to File8 in group Recent, the number one more than the
    // index.
    for (std::size_t i = 0; i < kMaxRecentDocuments; ++i)
        store.addEntry(recentId(i), "File" + std::to_string(i + 1), "Recent");
    // Its id 84 follows the last recent slot, so the loop's ids never collide with it.
    store.addEntry(WindowLanguage, "Language", "Window");
}

void registerSettings() { registerSettings(Config::instance()); }

void storeDefaults(Config& store) {
    using namespace SettingId;
    const Config::ReadBatch batch(store);  // one reading of the file, unless a default is written
    // Only values listed here get a start value; the timestamp server, verification, full-screen,
    // language, XML path and recent-document values stay unwritten until save.
    defaultBoolean(store, Logging, true);
    defaultBoolean(store, Verbose, true);
    defaultBoolean(store, LogRotation, true);
    defaultBoolean(store, DebugOutputString, true);
    defaultString(store, Version, "");
    // Folders use defaultNonEmptyString, so a stored empty folder is also replaced by the current
    // working folder or the home folder.
    defaultNonEmptyString(store, ImgDir, workingFolder());
    defaultString(store, ImgPath, "");
    const std::string home = homeFolder();
    defaultNonEmptyString(store, PdfDir, home);
    defaultNonEmptyString(store, PdfOutDir, home);
    defaultBoolean(store, Convert, false);
    defaultBoolean(store, Qualified, true);
    defaultBoolean(store, Visible, false);
    // -1 marks window geometry as never saved; loadGeometry skips negative values.
    defaultInteger(store, WindowX, -1);
    defaultInteger(store, WindowY, -1);
    defaultInteger(store, WindowW, -1);
    defaultInteger(store, WindowH, -1);
    defaultInteger(store, XPos, 100);
    defaultInteger(store, YPos, 100);
    defaultInteger(store, Zoom, 50);
    defaultString(store, Location, "");
    defaultString(store, Reason, "");
    defaultInteger(store, Dpi, 180);
    // Without a module name the card cannot be reached at all.
    defaultNonEmptyString(store, TokenModule, kDefaultTokenModule);
    defaultInteger(store, LogArchives, kDefaultLogArchives);
}

void storeDefaults() { storeDefaults(Config::instance()); }

void Settings::load(Config& store) {
    using namespace SettingId;
    const Config::ReadBatch batch(store);  // every value from one reading of the file
    // The results of these reads are not checked: a value that cannot be read leaves its field as
    // initialised.
    store.GetString(PdfDir, pdfDir);
    store.GetString(PdfOutDir, pdfOutDir);
    store.GetString(ImgPath, signature.sigImgPath);
    store.GetString(XmlPath, signature.sigXMLPath);
    store.GetString(ImgDir, signature.sigImgDir);
    store.GetString(Reason, signature.reason);
    store.GetString(Location, signature.location);
    store.GetBoolean(Qualified, signature.isQualified);
    store.GetBoolean(Convert, signature.doConvert);
    store.GetBoolean(Visible, signature.isVisible);
    store.GetInteger(Dpi, signature.dpi);
    store.GetInteger(Zoom, signature.zoom);
    store.GetInteger(XPos, signature.xpos);
    store.GetInteger(YPos, signature.ypos);
    loadGeometry(store, WindowX, window.x);
    loadGeometry(store, WindowY, window.y);
    loadGeometry(store, WindowW, window.w);
    loadGeometry(store, WindowH, window.h);
    store.GetBoolean(FullScreen, window.maximized);
    store.GetBoolean(Logging, logging);
    store.GetBoolean(DebugOutputString, debugOutputString);
    store.GetBoolean(LogRotation, logRotation);
    store.GetBoolean(Verbose, verbose);
    store.GetString(TokenModule, tokenModule);
    store.GetInteger(LogArchives, logArchives);
    store.GetString(TsaUrl, signature.tsaUrl);
    store.GetString(TsaPolicy, signature.tsaPolicy);
    store.GetString(TsaUser, signature.tsaUser);
    store.GetBoolean(UseTimestamp, signature.useTimestamp);
    store.GetString(SignatureLevel, signature.level);
    store.GetBoolean(VerifyOnline, verification.online);
    store.GetBoolean(RequireRevocation, verification.requireRevocation);
    // Unreadable and empty slots are skipped, so gaps in File1 to File8 close up.
    std::vector<std::string> recent;
    for (std::size_t i = 0; i < kMaxRecentDocuments; ++i) {
        std::string path;
        if (store.GetString(recentId(i), path) && !path.empty()) recent.push_back(std::move(path));
    }
    // Read newest last so that rememberDocument keeps the order and drops doubles.
    recentDocuments.clear();
    // Tracing [x, y, x] read from File1 to File3: x, then y gives [y, x], then x gives [x, y], so
    // a double keeps its newest position.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) rememberDocument(*it);
    store.GetString(WindowLanguage, window.language);
}

// Writes the fields back without checking the results, including values storeDefaults never wrote;
// version is not among them.
void Settings::save(Config& store) const {
    using namespace SettingId;
    store.SetString(PdfDir, pdfDir);
    store.SetString(PdfOutDir, pdfOutDir);
    store.SetBoolean(DebugOutputString, debugOutputString);
    store.SetBoolean(Logging, logging);
    store.SetBoolean(LogRotation, logRotation);
    store.SetBoolean(Verbose, verbose);
    store.SetInteger(WindowX, window.x);
    store.SetInteger(WindowY, window.y);
    store.SetInteger(WindowW, window.w);
    store.SetInteger(WindowH, window.h);
    store.SetBoolean(FullScreen, window.maximized);
    store.SetBoolean(Convert, signature.doConvert);
    store.SetBoolean(Visible, signature.isVisible);
    store.SetBoolean(Qualified, signature.isQualified);
    store.SetString(Location, signature.location);
    store.SetString(Reason, signature.reason);
    store.SetInteger(Dpi, signature.dpi);
    store.SetInteger(Zoom, signature.zoom);
    store.SetInteger(XPos, signature.xpos);
    store.SetInteger(YPos, signature.ypos);
    store.SetString(ImgPath, signature.sigImgPath);
    store.SetString(XmlPath, signature.sigXMLPath);
    store.SetString(ImgDir, signature.sigImgDir);
    store.SetString(TokenModule, tokenModule);
    store.SetInteger(LogArchives, logArchives);
    store.SetString(TsaUrl, signature.tsaUrl);
    store.SetString(TsaPolicy, signature.tsaPolicy);
    store.SetString(TsaUser, signature.tsaUser);
    store.SetBoolean(UseTimestamp, signature.useTimestamp);
    store.SetString(SignatureLevel, signature.level);
    store.SetBoolean(VerifyOnline, verification.online);
    store.SetBoolean(RequireRevocation, verification.requireRevocation);
    for (std::size_t i = 0; i < kMaxRecentDocuments; ++i) {
        const std::int32_t id = recentId(i);
        // Slots past the list's length are removed, so a shorter list leaves no older paths
        // behind: with three documents File1 to File3 are set and File4 to File8 deleted.
        if (i < recentDocuments.size())
            store.SetString(id, recentDocuments[i]);
        else
            store.RemoveKey(id);
    }
    store.SetString(WindowLanguage, window.language);
}

void Settings::dump() const {
    // The rule is the log prefix followed by forty dashes; it opens and closes the dump.
    const std::string rule = "velorisPdf: " + std::string(40, '-');
    // An empty text after the label writes the heading line on its own.
    dumpLine("velorisPdf: Config dump", std::string());
    dumpLine("", rule);
    // Only the options listed here are logged; folders, logging switches, window geometry, the
    // module and the recent documents stay out of the dump.
    dumpLine("velorisPdf: window.maximized: ", window.maximized);
    dumpLine("velorisPdf: signature.isVisible:", signature.isVisible);
    dumpLine("velorisPdf: signature.isQualified:", signature.isQualified);
    dumpLine("velorisPdf: signature.doConvert:", signature.doConvert);
    dumpLine("velorisPdf: signature.location:", signature.location);
    dumpLine("velorisPdf: signature.reason:", signature.reason);
    dumpLine("velorisPdf: signature.dpi:", signature.dpi);
    dumpLine("velorisPdf: signature.zoom:", signature.zoom);
    dumpLine("velorisPdf: signature.xpos:", signature.xpos);
    dumpLine("velorisPdf: signature.ypos:", signature.ypos);
    dumpLine("velorisPdf: signature.sigXMLPath:", signature.sigXMLPath);
    dumpLine("velorisPdf: signature.sigImgPath:", signature.sigImgPath);
    dumpLine("velorisPdf: signature.sigImgDir:", signature.sigImgDir);
    // Only when set: without a timestamp server the dump stays as it was.
    if (!signature.tsaUrl.empty()) {
        dumpLine("velorisPdf: signature.tsaUrl:", signature.tsaUrl);
        dumpLine("velorisPdf: signature.tsaPolicy:", signature.tsaPolicy);
        dumpLine("velorisPdf: signature.tsaUser:", signature.tsaUser);
    }
    dumpLine("", rule);
}

}  // namespace Norvik
