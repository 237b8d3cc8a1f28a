#pragma once
// The user's choices between runs: logging switches, window placement, the
// folders last used, the signature options and the PKCS#11 module. Read from
// the configuration store at start, written back when the main window closes.

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik {

class Config;

// Store ids of the settings (the registration order is registerSettings').
namespace SettingId {
enum : std::int32_t {
    XmlPath = 0,
    ImgPath = 2,
    ImgDir = 4,
    PdfDir = 6,
    PdfOutDir = 8,
    Version = 14,
    Logging = 16,
    LogRotation = 18,
    DebugOutputString = 20,
    Verbose = 22,
    WindowX = 24,
    WindowY = 26,
    WindowW = 28,
    WindowH = 30,
    FullScreen = 32,
    Convert = 34,
    XPos = 36,
    YPos = 38,
    Qualified = 40,
    Zoom = 42,
    Visible = 44,
    Reason = 46,
    Location = 48,
    Dpi = 50,
    TokenModule = 52,
    LogArchives = 54,
    TsaUrl = 56,
    TsaPolicy = 58,
    TsaUser = 60,
    UseTimestamp = 62,
    VerifyOnline = 64,
    RequireRevocation = 66,
    RecentDocument = 68,  // the first of kMaxRecentDocuments, two ids apart
    WindowLanguage = 84,  // after the recent documents' ids
    SignatureLevel = 86,
};
}  // namespace SettingId

// Log archives kept beside the log when nothing else is configured.
inline constexpr std::int32_t kDefaultLogArchives = 20;

// The documents the Datei menu offers again, newest first.
inline constexpr std::size_t kMaxRecentDocuments = 8;

// The PKCS#11 module used when nothing else is configured.
inline constexpr const char* kDefaultTokenModule = "libvelorisp11.so";

struct WindowSettings {
    std::int32_t x = 50;
    std::int32_t y = 50;
    std::int32_t w = 1024;
    std::int32_t h = 768;
    bool maximized = false;
    // The window's language: "de", "en", or empty for the user's own.
    std::string language;
};

struct SignatureSettings {
    bool doConvert = false;
    bool isVisible = false;
    bool isQualified = true;
    std::string location;
    std::string reason;
    std::int32_t dpi = 180;
    std::int32_t zoom = 50;   // seal zoom in percent, 1 to 100
    std::int32_t xpos = 100;  // seal's left edge in percent of the page width
    std::int32_t ypos = 100;  // seal's top edge in percent of the page height
    std::string sigImgPath;
    std::string sigXMLPath;
    std::string sigImgDir;
    // RFC 3161 timestamp server; empty: signatures without a timestamp.
    // Its password is never stored here (the desktop's secret store, a file
    // or the environment holds it).
    std::string tsaUrl;
    std::string tsaPolicy;  // policy OID asked of the server; empty: its default
    std::string tsaUser;    // basic authentication; empty: none
    bool useTimestamp = true;  // the window's "Zeitstempel hinzufügen", when a server is set
    // The window's "Signaturniveau" with a timestamp: "B-T", "B-LT" or "B-LTA".
    std::string level = "B-T";
};

// How the window verifies the signatures of an open document (group
// "Verification" of the settings file; no dialog sets them yet).
struct VerificationSettings {
    bool online = false;             // "Online": ask OCSP responders and CRL addresses
    bool requireRevocation = false;  // "RequireRevocation": no status makes a signature unbestimmt
};

struct Settings {
    std::string version;  // set by the main window, not stored
    std::string pdfDir;
    std::string pdfOutDir;
    bool debugOutputString = true;
    bool logging = true;
    bool logRotation = true;
    bool verbose = true;
    std::int32_t logArchives = kDefaultLogArchives;  // archives kept beside the log; 0 keeps all
    WindowSettings window;
    SignatureSettings signature;
    VerificationSettings verification;
    std::string tokenModule = kDefaultTokenModule;
    std::vector<std::string> recentDocuments;  // newest first, at most kMaxRecentDocuments

    // Puts path first among the recent documents (once), dropping the oldest
    // beyond kMaxRecentDocuments.
    void rememberDocument(const std::string& path);

    // Reads every stored value into its field; a value that cannot be read
    // keeps the field as it is. Window position and size are taken only
    // when 0 or more (-1 is stored at first start).
    void load(Config& store);
    // Writes every field (version excepted); failures are skipped.
    void save(Config& store) const;
    // The "Config dump" lines at MESSAGE level.
    void dump() const;
};

// Initialises the store for "Veloris PDF" and registers every id.
void registerSettings(Config& store);
void registerSettings();  // on Config::instance()

// Writes the start values of everything that cannot be read yet.
void storeDefaults(Config& store);
void storeDefaults();  // on Config::instance()

}  // namespace Norvik
