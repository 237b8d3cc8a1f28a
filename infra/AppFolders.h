#pragma once
// Where the program's files live: the program folder, the user's and the
// all-users application-data folders, the temporary folder, and the log and
// product data folders below them.
//
// Linux form of the folders: the user's application-data folder is $APPDATA
// when set, else $XDG_DATA_HOME, else ~/.local/share; the all-users folder is
// the first entry of $XDG_DATA_DIRS, else /usr/share; the temporary folder is
// $TEMP, else $TMPDIR, else /tmp. Below the data folders the layout is
// "Norvik GmbH/<product>/<subfolder>".
//
// Threads: not locked; the process-wide object belongs to the thread that
// runs the start-up, the window and the shutdown. Work on other threads gets
// the paths it needs handed over.

#include <memory>
#include <string>

namespace Norvik {

class AppFolders {
public:
    enum BaseKind : int { UserFolder = 0, CommonFolder = 1, ModuleFolder = 2, TempFolder = 3 };

    struct Subfolder {
        int baseKind = UserFolder;
        std::string name;  // relative, e.g. "Log/"
    };

    // The process-wide object; its folders are computed from the environment
    // when it is created. close() destroys it (at exit, or in tests after
    // changing the environment).
    static AppFolders& instance();
    static void close();

    // Sets the product name and the log subfolder (base kind: user folder).
    // "\" in the subfolder is taken as a separator.
    void registerLogFolder(const std::string& productName, const std::string& subfolder);

    // The log folder, created with all missing parents; empty when no log
    // folder is registered. Creation failures are not reported: writing
    // there fails later.
    std::string logFolder() const;

    // The user's folder "Norvik GmbH/Veloris PDF" when the user's
    // application-data folder exists, else "Veloris PDF" relative to the
    // working folder; created when missing.
    std::string productDataFolder() const;

    // The folder of the running program, ending with "/".
    const std::string& moduleFolder() const { return moduleFolder_; }
    // The user's application-data folder joined with "Norvik GmbH".
    const std::string& userFolder() const { return userFolder_; }
    // The all-users application-data folder joined with "Norvik GmbH".
    const std::string& commonFolder() const { return commonFolder_; }
    const std::string& tempFolder() const { return tempFolder_; }
    const std::string& productName() const { return productName_; }

    // The folder of a base kind; any unknown kind means the temp folder.
    const std::string& baseFolder(int baseKind) const;

    AppFolders(const AppFolders&) = delete;
    AppFolders& operator=(const AppFolders&) = delete;
    ~AppFolders() = default;

private:
    AppFolders();

    std::string moduleFolder_;
    std::string userDataFolder_;  // without the maker folder
    std::string userFolder_;
    std::string commonFolder_;
    std::string tempFolder_;
    std::string productName_;
    Subfolder logEntry_;
    bool logRegistered_ = false;
};

}  // namespace Norvik
